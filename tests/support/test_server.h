#pragma once
// The local download server started by the ctest fixture "test_server"
// (tools/testserver). It runs natively; these helpers read the ports it
// listens on and translate its folders into paths that Wine programs can open.
// Each test writes its own sub-folder under RootFolder() so tests never clash.

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::testing {

class TestServer {
public:
    // True when the fixture's server wrote its ports file.
    static bool Available() { return Ports().http != 0; }

    // http://127.0.0.1:P + path
    static std::wstring HttpUrl(std::wstring_view path) {
        return L"http://127.0.0.1:" + std::to_wstring(Ports().http) + std::wstring(path);
    }
    // https://localhost:P + path, with a certificate of the trusted test CA.
    static std::wstring HttpsUrl(std::wstring_view path) {
        return L"https://localhost:" + std::to_wstring(Ports().https) + std::wstring(path);
    }
    // https://localhost:P + path, with a self-signed certificate nobody trusts.
    static std::wstring UntrustedUrl(std::wstring_view path) {
        return L"https://localhost:" + std::to_wstring(Ports().untrusted) + std::wstring(path);
    }

    // The served folder as a Windows path (Z:\...), without a trailing backslash.
    static std::wstring RootFolder() { return WinePath(HarnessDir() + "/www"); }
    static std::wstring RequestLogPath() { return WinePath(StateDir() + "/requests.log"); }

    // Every line of the request log so far: "METHOD PATH-WITH-QUERY STATUS".
    static std::vector<std::string> RequestLogLines() {
        std::vector<std::string> lines;
        std::ifstream in(StateDir() + "/requests.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Connections the server accepted so far, one line each (connections.log).
    static std::size_t ConnectionCount() {
        std::size_t count = 0;
        std::ifstream in(StateDir() + "/connections.log");
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }

    // Log lines whose path contains `fragment` (a test's own folder, say).
    static std::vector<std::string> RequestsFor(std::string_view fragment) { return RequestsSince(0, fragment); }

    // The same among the lines after the first `start`: the log outlives a
    // test run, so a test counts from the size it had before.
    static std::vector<std::string> RequestsSince(std::size_t start, std::string_view fragment) {
        std::vector<std::string> lines = RequestLogLines();
        std::vector<std::string> matching;
        for (std::size_t i = start; i < lines.size(); ++i)
            if (lines[i].find(fragment) != std::string::npos) matching.push_back(std::move(lines[i]));
        return matching;
    }

private:
    struct PortSet {
        int http = 0;
        int https = 0;
        int untrusted = 0;
    };

    static std::string HarnessDir() { return std::string(VARNHOLT_BINARY_DIR) + "/harness"; }
    static std::string StateDir() { return HarnessDir() + "/server"; }

    // Read on every call: the fixture may have restarted the server.
    static PortSet Ports() {
        PortSet ports;
        std::ifstream in(StateDir() + "/ports");
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = line.substr(0, equals);
            const int value = std::atoi(line.c_str() + equals + 1);
            if (name == "http") ports.http = value;
            else if (name == "https") ports.https = value;
            else if (name == "untrusted") ports.untrusted = value;
        }
        return ports;
    }

    // A Linux path /x/y is Z:\x\y under Wine.
    static std::wstring WinePath(const std::string& linuxPath) {
        std::wstring path = L"Z:";
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, linuxPath.data(), static_cast<int>(linuxPath.size()),
                                                 nullptr, 0);
        std::wstring converted(static_cast<size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, linuxPath.data(), static_cast<int>(linuxPath.size()), converted.data(),
                              length);
        for (wchar_t& c : converted)
            if (c == L'/') c = L'\\';
        return path + converted;
    }
};

}  // namespace varnholt::testing
