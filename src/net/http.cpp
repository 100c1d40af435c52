#include "net/http.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "net/http_request.h"
#include "util/paths.h"

namespace varnholt {
namespace {

constexpr wchar_t kUserAgent[] = L"VarnholtLauncher/1.0";
constexpr wchar_t kNoCacheHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr int kResolveTimeoutMs = 20000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 60000;
constexpr DWORD kMemoryChunk = 32768;
constexpr DWORD kFileChunk = 262144;

HttpResult Success() { return HttpResult{true, 200, {}}; }

// Announced Content-Length, or -1 when the response has none.
std::int64_t QueryContentLength(HINTERNET request) {
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX))
        return -1;
    return _wtoi64(text);
}

// A body that ends before its announced length was cut off. Wine's WinHTTP
// reports a connection closed early as a normal end of the body; counting the
// bytes makes that a failure everywhere instead of a short "success".
bool EndedEarly(std::uint64_t received, std::int64_t contentLength) {
    return contentLength >= 0 && received < static_cast<std::uint64_t>(contentLength);
}

enum class BodyEnd { Complete, ReadFailed, Stopped };

// Reads the response body in pieces of at most `chunkSize` bytes and hands
// each to `consume` (data, size) -> bool until the body ends or `consume`
// returns false. On ReadFailed, `code` holds the WinHTTP error.
template <typename Consume>
BodyEnd ReadBody(HINTERNET request, DWORD chunkSize, DWORD& code, Consume consume) {
    std::vector<char> chunk(chunkSize);
    for (;;) {
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request, &available)) {
            code = ::GetLastError();
            return BodyEnd::ReadFailed;
        }
        if (available == 0) return BodyEnd::Complete;
        DWORD read = 0;
        if (!::WinHttpReadData(request, chunk.data(), std::min(available, chunkSize), &read)) {
            code = ::GetLastError();
            return BodyEnd::ReadFailed;
        }
        if (read == 0) return BodyEnd::Complete;
        if (!consume(chunk.data(), read)) return BodyEnd::Stopped;
    }
}

}  // namespace

HttpResult MakeHttpError(const wchar_t* phrase, DWORD code) {
    HttpResult result;
    result.message = phrase;
    result.message += L": ";
    std::wstring text;
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE |
            FORMAT_MESSAGE_FROM_SYSTEM,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    unique_hlocal owner(buffer);
    if (length != 0 && buffer) {
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    }
    if (text.empty()) text = L"error " + std::to_wstring(code);
    result.message += text;
    return result;
}

HttpResult MakeStatusError(std::uint32_t status) {
    HttpResult result;
    result.status = status;
    result.message = status == 404 ? L"the server does not have that file (404)"
                                   : L"the server answered " + std::to_wstring(status);
    return result;
}

bool HttpOpenGet(const std::wstring& url, HttpConnection& connection, HttpResult& error) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
        error = MakeHttpError(L"bad URL", ::GetLastError());
        return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.dwExtraInfoLength != 0) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    connection.session.reset(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
    if (!connection.session) {
        error = MakeHttpError(L"could not start HTTP", ::GetLastError());
        return false;
    }
    ::WinHttpSetTimeouts(connection.session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs,
                         kReceiveTimeoutMs);

    connection.connection.reset(::WinHttpConnect(connection.session.get(), host.c_str(), parts.nPort, 0));
    if (!connection.connection) {
        error = MakeHttpError(L"could not reach the server", ::GetLastError());
        return false;
    }
    connection.request.reset(::WinHttpOpenRequest(connection.connection.get(), L"GET", path.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  secure ? WINHTTP_FLAG_SECURE : 0));
    if (!connection.request) {
        error = MakeHttpError(L"could not build the request", ::GetLastError());
        return false;
    }
    ::WinHttpAddRequestHeaders(connection.request.get(), kNoCacheHeaders, static_cast<DWORD>(-1),
                               WINHTTP_ADDREQ_FLAG_ADD);
    if (!::WinHttpSendRequest(connection.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              0, 0)) {
        // WinHttpConnect only makes a handle; the name lookup and the TCP
        // connect happen here, and those failures mean the server is out of reach.
        const DWORD code = ::GetLastError();
        const bool unreachable = code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED;
        error = MakeHttpError(unreachable ? L"could not reach the server" : L"could not send the request", code);
        return false;
    }
    if (!::WinHttpReceiveResponse(connection.request.get(), nullptr)) {
        error = MakeHttpError(L"no response from the server", ::GetLastError());
        return false;
    }
    return true;
}

bool CheckHttpStatus(const HttpConnection& connection, HttpResult& error) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(connection.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        error = MakeHttpError(L"could not read the response status", ::GetLastError());
        return false;
    }
    if (status != 200) {
        error = MakeStatusError(status);
        return false;
    }
    return true;
}

HttpResult HttpGetToMemory(const std::wstring& url, std::string& body) {
    HttpConnection connection;
    HttpResult result;
    if (!HttpOpenGet(url, connection, result) || !CheckHttpStatus(connection, result)) return result;

    const std::int64_t contentLength = QueryContentLength(connection.request.get());
    body.clear();
    DWORD code = 0;
    const BodyEnd end = ReadBody(connection.request.get(), kMemoryChunk, code, [&](const char* data, DWORD size) {
        if (body.size() + size > kHttpMemoryCap) return false;
        body.append(data, size);
        return true;
    });
    if (end == BodyEnd::ReadFailed) return MakeHttpError(L"the connection dropped", code);
    if (end == BodyEnd::Stopped) return HttpResult{false, 200, L"the response was larger than expected"};
    if (EndedEarly(body.size(), contentLength))
        return MakeHttpError(L"the connection dropped", ERROR_WINHTTP_CONNECTION_ERROR);
    return Success();
}

HttpResult HttpGetToFile(const std::wstring& url, const std::wstring& targetPath, DownloadProgressSink& sink) {
    HttpConnection connection;
    HttpResult result;
    if (!HttpOpenGet(url, connection, result) || !CheckHttpStatus(connection, result)) return result;
    const std::int64_t contentLength = QueryContentLength(connection.request.get());

    CreateParentDirs(targetPath);
    unique_hfile file(::CreateFileW(targetPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return MakeHttpError(L"could not write the file", ::GetLastError());

    result = Success();
    std::uint64_t received = 0;
    DWORD code = 0;
    const BodyEnd end = ReadBody(connection.request.get(), kFileChunk, code, [&](const char* data, DWORD size) {
        DWORD written = 0;
        if (!::WriteFile(file.get(), data, size, &written, nullptr) || written != size) {
            result = MakeHttpError(L"could not write to disk (is it full?)", ::GetLastError());
            return false;
        }
        received += size;
        if (!sink.OnBytes(received, contentLength)) {
            result = HttpResult{false, 200, L"cancelled"};
            return false;
        }
        return true;
    });
    if (end == BodyEnd::ReadFailed) result = MakeHttpError(L"the download stopped early", code);
    if (result.ok && EndedEarly(received, contentLength))
        result = MakeHttpError(L"the download stopped early", ERROR_WINHTTP_CONNECTION_ERROR);
    file.reset();
    if (!result.ok) ::DeleteFileW(targetPath.c_str());
    result.status = 200;
    return result;
}

}  // namespace varnholt
