#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/http.h"
#include "net/http_request.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "util/handles.h"

using namespace varnholt;
using varnholt::testing::Exists;
using varnholt::testing::ReadBytes;
using varnholt::testing::TempFolder;
using varnholt::testing::TestServer;
using varnholt::testing::WriteBytes;

namespace {

constexpr std::uint32_t kDataSize = 600000;  // three file chunks and a bit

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
    }

    void SetUp() override { ASSERT_TRUE(TestServer::Available()) << "the test_server fixture did not start"; }

    std::wstring Target(const wchar_t* name) const { return targets_ / name; }

    TempFolder targets_;
};

TEST(HttpErrorText, PhraseFollowedBySystemTextOrCode) {
    // Wine has no message table for WinHTTP's own codes; Windows has.
    enum class Text { System, Fallback, Either };
    const struct {
        DWORD code;
        Text text;
    } cases[] = {{ERROR_FILE_NOT_FOUND, Text::System},
                 {ERROR_ACCESS_DENIED, Text::System},
                 {12029, Text::Either},
                 {0x3FFFFF00u, Text::Fallback}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const HttpResult result = MakeHttpError(L"could not reach the server", c.code);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, 0u);
        ExpectPhraseWithSystemText(result.message, L"could not reach the server");
        const std::wstring fallback = L"could not reach the server: error " + std::to_wstring(c.code);
        if (c.text == Text::System) {
            EXPECT_NE(result.message, fallback);
        } else if (c.text == Text::Fallback) {
            EXPECT_EQ(result.message, fallback);
        }
    }
}

TEST(HttpErrorText, SystemTextLosesItsLineEnd) {
    wchar_t* raw = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    unique_hlocal owner(raw);
    ASSERT_NE(raw, nullptr);
    std::wstring text = raw;
    ASSERT_EQ(text.back(), L'\n');
    while (text.back() == L'\n' || text.back() == L'\r') text.pop_back();
    EXPECT_EQ(MakeHttpError(L"could not write the file", ERROR_FILE_NOT_FOUND).message,
              L"could not write the file: " + text);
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
        {TestServer::HttpUrl(L"/net/empty.bin"), true, 200, L"", false, ""},
        {TestServer::HttpUrl(L"/net/cap.bin"), true, 200, L"", false, cap},
        {TestServer::HttpsUrl(L"/net/doc.json"), true, 200, L"", false, Json()},
        {TestServer::HttpUrl(L"/_fault/pad=1/net/cap.bin"), false, 200, L"the response was larger than expected",
         false, ""},
        {TestServer::HttpUrl(L"/net/missing.json"), false, 404, L"the server does not have that file (404)", false,
         ""},
        {TestServer::HttpUrl(L"/_fault/status=500/net/doc.json"), false, 500, L"the server answered 500", false, ""},
        {TestServer::HttpUrl(L"/_fault/drop=1000/net/data.bin"), false, 0, L"the connection dropped", true, ""},
        // Nothing listens on the discard port of the loopback address.
        {L"http://127.0.0.1:9/net/doc.json", false, 0, L"could not reach the server", true, ""},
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
        if (c.ok) {
            EXPECT_TRUE(body == c.body) << body.size() << " bytes";
        }
    }
}

TEST_F(HttpTransfer, UntrustedCertificateIsRefused) {
    std::string body;
    const HttpResult result = HttpGetToMemory(TestServer::UntrustedUrl(L"/net/doc.json"), body);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0u);
    ExpectPhraseWithSystemText(result.message, L"could not send the request");
    // Without the secure flag, the TLS port does not answer HTTP.
    const HttpResult plain = HttpGetToMemory(L"http" + TestServer::HttpsUrl(L"/net/doc.json").substr(5), body);
    EXPECT_FALSE(plain.ok);
}

// Handles made before a failing step stay in the connection for its owner to
// close; a URL that does not crack opens nothing at all.
TEST_F(HttpTransfer, OpeningKeepsTheHandlesItMade) {
    const struct {
        std::wstring url;
        bool ok;
        int handles;
        const wchar_t* phrase;
    } cases[] = {
        {L"not a URL", false, 0, L"bad URL"},
        {L"http://127.0.0.1:9/net/doc.json", false, 3, L"could not reach the server"},
        {TestServer::HttpUrl(L"/net/doc.json"), true, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        HttpConnection connection;
        HttpResult error{true, 123, L"untouched"};
        EXPECT_EQ(HttpOpenGet(c.url, connection, error), c.ok);
        EXPECT_EQ(bool(connection.session) + bool(connection.connection) + bool(connection.request), c.handles);
        if (c.phrase) {
            ExpectPhraseWithSystemText(error.message, c.phrase);
            EXPECT_EQ(error.status, 0u);
        } else {
            EXPECT_EQ(error.message, L"untouched");
        }
    }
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
        {TestServer::HttpUrl(L"/_fault/trickle=1/net/data.bin"), kDataSize},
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
        if (!c.goOn) {
            EXPECT_EQ(sink.calls.size(), 1u);
        }
    }
}

// The target is opened only after a 200, so a refused download leaves an
// earlier file of that name as it was.
TEST_F(HttpTransfer, ErrorStatusLeavesExistingTargetAlone) {
    const std::wstring target = Target(L"kept.bin");
    ASSERT_TRUE(WriteBytes(target, "old contents"));
    RecordingSink sink;
    EXPECT_EQ(HttpGetToFile(TestServer::HttpUrl(L"/net/missing.bin"), target, sink).status, 404u);
    EXPECT_EQ(ReadBytes(target), "old contents");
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
