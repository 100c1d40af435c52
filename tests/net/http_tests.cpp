#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/http.h"
#include "net/http_request.h"
#include "support/test_server.h"
#include "util/handles.h"

using namespace varnholt;
using varnholt::testing::TestServer;

namespace {

constexpr std::uint32_t kDataSize = 600000;  // three file chunks and a bit

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string ReadBytes(const std::wstring& path) {
    std::string bytes;
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read != 0) bytes.append(buffer, read);
    return bytes;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Bytes that differ from chunk to chunk, so a lost or repeated chunk shows.
std::string Pattern(std::uint32_t size) {
    std::string bytes(size, '\0');
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4099) & 0xFF);
    return bytes;
}

std::string Json() { return R"({"version":"1.2.3","files":[]})"; }

// "phrase: text" where the text is a system text or "error N", never empty.
void ExpectPhraseWithSystemText(const std::wstring& message, const std::wstring& phrase) {
    ASSERT_EQ(message.rfind(phrase + L": ", 0), 0u) << std::string(message.begin(), message.end());
    EXPECT_GT(message.size(), phrase.size() + 2);
    EXPECT_NE(message.back(), L'\n');
    EXPECT_NE(message.back(), L'\r');
}

class RecordingSink : public DownloadProgressSink {
public:
    explicit RecordingSink(bool goOn = true) : goOn_(goOn) {}
    bool OnBytes(std::uint64_t received, std::int64_t contentLength) override {
        calls.emplace_back(received, contentLength);
        return goOn_;
    }
    std::vector<std::pair<std::uint64_t, std::int64_t>> calls;

private:
    bool goOn_;
};

class HttpTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestServer::Available()) return;
        const std::wstring folder = TestServer::RootFolder() + L"\\net";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        WriteBytes(folder + L"\\doc.json", Json());
        WriteBytes(folder + L"\\empty.bin", "");
        WriteBytes(folder + L"\\data.bin", Pattern(kDataSize));
        WriteBytes(folder + L"\\cap.bin", std::string(kHttpMemoryCap, 'c'));

        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        targets_ = std::wstring(temp) + L"varnholt-net-tests-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(targets_.c_str(), nullptr);
    }

    void SetUp() override {
        if (!TestServer::Available()) GTEST_SKIP() << "the test server is not running";
    }

    static std::wstring Target(const wchar_t* name) { return targets_ + L"\\" + name; }

    static inline std::wstring targets_;
};

TEST(HttpErrorText, PhraseFollowedBySystemTextOrCode) {
    // Wine has no message table for WinHTTP's own codes; Windows has.
    const struct {
        DWORD code;
        bool systemTextExpected;
    } cases[] = {{ERROR_FILE_NOT_FOUND, true}, {ERROR_ACCESS_DENIED, true}, {12029, false}, {0x3FFFFF00u, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const HttpResult result = MakeHttpError(L"could not reach the server", c.code);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, 0u);
        ExpectPhraseWithSystemText(result.message, L"could not reach the server");
        const std::wstring fallback = L"could not reach the server: error " + std::to_wstring(c.code);
        if (c.systemTextExpected) EXPECT_NE(result.message, fallback);
        if (c.code == 0x3FFFFF00u) EXPECT_EQ(result.message, fallback);
    }
}

TEST(HttpErrorText, StatusTexts) {
    const struct {
        std::uint32_t status;
        const wchar_t* message;
    } cases[] = {{404, L"the server does not have that file (404)"},
                 {500, L"the server answered 500"},
                 {301, L"the server answered 301"}};
    for (const auto& c : cases) {
        const HttpResult result = MakeStatusError(c.status);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(HttpTransfer, MemoryOutcomes) {
    const std::string cap(kHttpMemoryCap, 'c');
    const struct {
        std::wstring url;
        bool ok;
        std::uint32_t status;
        std::wstring message;  // exact, or the phrase before ": " when systemText
        bool systemText;
        std::string body;  // checked on success
    } cases[] = {
        {TestServer::HttpUrl(L"/net/doc.json"), true, 200, L"", false, Json()},
        {TestServer::HttpUrl(L"/_fault/nolength/net/doc.json"), true, 200, L"", false, Json()},
        {TestServer::HttpUrl(L"/_fault/trickle=5/net/doc.json"), true, 200, L"", false, Json()},
        {TestServer::HttpUrl(L"/net/empty.bin"), true, 200, L"", false, ""},
        {TestServer::HttpUrl(L"/net/cap.bin"), true, 200, L"", false, cap},
        {TestServer::HttpsUrl(L"/net/doc.json"), true, 200, L"", false, Json()},
        {TestServer::HttpUrl(L"/_fault/pad=1/net/cap.bin"), false, 200, L"the response was larger than expected",
         false, ""},
        {TestServer::HttpUrl(L"/net/missing.json"), false, 404, L"the server does not have that file (404)", false,
         ""},
        {TestServer::HttpUrl(L"/_fault/status=500/net/doc.json"), false, 500, L"the server answered 500", false, ""},
        {TestServer::HttpUrl(L"/_fault/drop=1000/net/data.bin"), false, 0, L"the connection dropped", true, ""},
        {L"not a URL", false, 0, L"bad URL", true, ""},
        {L"ftp://127.0.0.1/net/doc.json", false, 0, L"bad URL", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        std::string body = "left from before";
        const HttpResult result = HttpGetToMemory(c.url, body);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.status, c.status);
        if (c.systemText) {
            ExpectPhraseWithSystemText(result.message, c.message);
        } else {
            EXPECT_EQ(result.message, c.message);
        }
        if (c.ok) EXPECT_TRUE(body == c.body) << body.size() << " bytes";
    }
}

// Nothing listens on the discard port of the loopback address.
TEST_F(HttpTransfer, ClosedPortCannotBeReached) {
    std::string body;
    const HttpResult result = HttpGetToMemory(L"http://127.0.0.1:9/net/doc.json", body);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0u);
    ExpectPhraseWithSystemText(result.message, L"could not reach the server");
}

TEST_F(HttpTransfer, UntrustedCertificateIsRefused) {
    std::string body;
    const HttpResult result = HttpGetToMemory(TestServer::UntrustedUrl(L"/net/doc.json"), body);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0u);
    ExpectPhraseWithSystemText(result.message, L"could not send the request");
    // Plain HTTP to the TLS port is no success either.
    const HttpResult plain = HttpGetToMemory(
        L"http://localhost:" + TestServer::HttpsUrl(L"").substr(std::wstring(L"https://localhost:").size()) +
            L"/net/doc.json",
        body);
    EXPECT_FALSE(plain.ok);
}

TEST_F(HttpTransfer, SendsUserAgentAndNoCacheHeaders) {
    std::string head;
    ASSERT_TRUE(HttpGetToMemory(TestServer::HttpUrl(L"/_headers"), head).ok);
    EXPECT_NE(head.find("User-Agent: VarnholtLauncher/1.0\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-cache\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Pragma: no-cache\n"), std::string::npos) << head;
}

TEST_F(HttpTransfer, QueryIsPartOfTheRequestPath) {
    std::string body;
    ASSERT_TRUE(HttpGetToMemory(TestServer::HttpUrl(L"/net/doc.json?v=0123456789abcdef"), body).ok);
    ASSERT_TRUE(HttpGetToMemory(TestServer::HttpUrl(L"/net/doc.json"), body).ok);
    const auto lines = TestServer::RequestsFor("/net/doc.json");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "GET /net/doc.json?v=0123456789abcdef 200");
    EXPECT_EQ(lines.back(), "GET /net/doc.json 200");
}

TEST_F(HttpTransfer, FileArrivesWholeWithProgress) {
    const struct {
        std::wstring url;
        std::int64_t announced;
    } cases[] = {
        {TestServer::HttpUrl(L"/net/data.bin?v=1"), kDataSize},
        {TestServer::HttpsUrl(L"/net/data.bin"), kDataSize},
        {TestServer::HttpUrl(L"/_fault/nolength/net/data.bin"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        const std::wstring target = Target(L"data.bin");
        RecordingSink sink;
        const HttpResult result = HttpGetToFile(c.url, target, sink);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.status, 200u);
        EXPECT_EQ(result.message, L"");
        EXPECT_TRUE(ReadBytes(target) == Pattern(kDataSize));
        ASSERT_FALSE(sink.calls.empty());
        std::uint64_t previous = 0;
        for (const auto& [received, announced] : sink.calls) {
            EXPECT_GT(received, previous);
            EXPECT_LE(received - previous, 262144u);
            EXPECT_EQ(announced, c.announced);
            previous = received;
        }
        EXPECT_EQ(previous, kDataSize);
        ::DeleteFileW(target.c_str());
    }
}

TEST_F(HttpTransfer, EmptyBodyGivesEmptyFileAndNoProgress) {
    const std::wstring target = Target(L"empty.bin");
    RecordingSink sink;
    const HttpResult result = HttpGetToFile(TestServer::HttpUrl(L"/net/empty.bin"), target, sink);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(Exists(target));
    EXPECT_EQ(ReadBytes(target), "");
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(HttpTransfer, FailedFileLeavesNoFile) {
    const struct {
        std::wstring url;
        bool goOn;
        std::uint32_t status;
        std::wstring message;
        bool systemText;
    } cases[] = {
        {TestServer::HttpUrl(L"/net/missing.bin"), true, 404, L"the server does not have that file (404)", false},
        {TestServer::HttpUrl(L"/_fault/status=503/net/data.bin"), true, 503, L"the server answered 503", false},
        {TestServer::HttpUrl(L"/_fault/drop=300000/net/data.bin"), true, 200, L"the download stopped early", true},
        {TestServer::HttpUrl(L"/net/data.bin"), false, 200, L"cancelled", false},
        {TestServer::UntrustedUrl(L"/net/data.bin"), true, 0, L"could not send the request", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        const std::wstring target = Target(L"failed\\data.bin");
        RecordingSink sink(c.goOn);
        const HttpResult result = HttpGetToFile(c.url, target, sink);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status);
        if (c.systemText) {
            ExpectPhraseWithSystemText(result.message, c.message);
        } else {
            EXPECT_EQ(result.message, c.message);
        }
        EXPECT_FALSE(Exists(target));
        if (!c.goOn) EXPECT_EQ(sink.calls.size(), 1u);
    }
}

TEST_F(HttpTransfer, TargetFoldersAreCreated) {
    const std::wstring target = Target(L"one\\two\\three\\doc.json");
    RecordingSink sink;
    ASSERT_TRUE(HttpGetToFile(TestServer::HttpUrl(L"/net/doc.json"), target, sink).ok);
    EXPECT_EQ(ReadBytes(target), Json());
}

TEST_F(HttpTransfer, TargetThatCannotBeCreated) {
    // The target names an existing folder.
    const std::wstring target = Target(L"folder");
    ::CreateDirectoryW(target.c_str(), nullptr);
    RecordingSink sink;
    const HttpResult result = HttpGetToFile(TestServer::HttpUrl(L"/net/doc.json"), target, sink);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0u);
    ExpectPhraseWithSystemText(result.message, L"could not write the file");
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
