/*
 * Exercises the HTTP layer against a local test server: error texts built from a phrase and a
 * system message, whole-body downloads to memory and to files, ranged requests, sessions that
 * reuse connections and can be stopped, resumption of kept files, expected-size bounds, stall
 * timeouts and the rate limiter's pacing arithmetic. The HttpTransfer fixture writes the served
 * files once per suite under the server's root and fails each test when the server did not start.
 * Each test gets its own TempFolder for targets. A /_fault/ path prefix picks server misbehaviour
 * such as a forced status, a dropped, padded or shifted body, no length or slow pieces.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"
#include "net/http_request.h"
#include "net/http_session.h"
#include "net/recording_observer.h"
#include "support/temp_folder.h"
#include "support/test_server.h"
#include "util/handles.h"
#include "util/worker_thread.h"

using namespace varnholt;
using varnholt::testing::Exists;
using varnholt::testing::ReadBytes;
using varnholt::testing::RecordingObserver;
using varnholt::testing::TempFolder;
using varnholt::testing::TestServer;
using varnholt::testing::WriteBytes;

namespace {

constexpr std::uint32_t kDataSize = 600000;  // three file chunks and a bit

// Bytes that differ from chunk to chunk, so a lost or repeated chunk shows.
std::string Pattern(std::uint32_t size) {
    std::string bytes(size, '\0');
    // Byte i is (7i + i/4099) mod 256; for example i = 1 gives 7 and i = 4099 gives (28693 + 1) &
    // 0xFF = 22, so the extra term shifts the sequence every 4099 bytes and the 256-byte period of
    // 7i alone cannot hide a misplaced chunk.
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4099) & 0xFF);
    return bytes;
}

// The document served as doc.json; downloaded bodies are compared with it.
std::string Json() { return R"({"version":"1.2.3","files":[]})"; }

// "phrase: text" where the text is a system text or "error N", never empty.
void ExpectPhraseWithSystemText(const std::wstring& message, const std::wstring& phrase) {
    // rfind from position 0 matches only at the start, so this checks that the message begins with
    // the phrase and a colon and space.
    ASSERT_EQ(message.rfind(phrase + L": ", 0), 0u) << std::string(message.begin(), message.end());
    // Longer than the phrase plus its two separator characters means the text after it is not
    // empty.
    EXPECT_GT(message.size(), phrase.size() + 2);
    // Trailing line breaks from the system text must have been trimmed.
    EXPECT_NE(message.back(), L'\n');
    EXPECT_NE(message.back(), L'\r');
}

class RecordingSink : public DownloadProgressSink {
public:
    // goOn decides what every OnBytes call returns; false asks the transfer to stop at its first
    // progress report.
    explicit RecordingSink(bool goOn = true) : goOn_(goOn) {}
    bool OnBytes(std::uint64_t received, std::int64_t contentLength) override {
        // Each report is kept as bytes received so far and the announced length, which is -1 when
        // the server sent no Content-Length.
        calls.emplace_back(received, contentLength);
        return goOn_;
    }
    std::vector<std::pair<std::uint64_t, std::int64_t>> calls;

private:
    bool goOn_;
};

class HttpTransfer : public ::testing::Test {
protected:
    // Runs once for the suite; with no server it returns quietly and SetUp then fails every test
    // with a message.
    static void SetUpTestSuite() {
        if (!TestServer::Available()) return;
        const std::wstring folder = TestServer::RootFolder() + L"\\net";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        WriteBytes(folder + L"\\doc.json", Json());
        WriteBytes(folder + L"\\empty.bin", "");
        WriteBytes(folder + L"\\data.bin", Pattern(kDataSize));
        // Exactly kHttpMemoryCap bytes, the largest body MemoryOutcomes expects a memory download
        // to accept.
        WriteBytes(folder + L"\\cap.bin", std::string(kHttpMemoryCap, 'c'));
    }

    void SetUp() override { ASSERT_TRUE(TestServer::Available()) << "the test_server fixture did not start"; }

    // Joins the name onto this test's temporary folder.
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
        // Transport errors carry no HTTP status.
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
    // Takes ownership of the buffer FormatMessageW allocated before the assertion, so it is
    // released even when the test stops there.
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
    // Exactly the cap succeeds, while pad=1 on the same file, one byte over, fails with status 200
    // and no system text.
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
        // Prefilled so that a successful case proves the old contents are replaced, not appended
        // to.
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
        // Preset to values no outcome produces, so success proves error is left untouched and
        // failure proves its status is reset to 0.
        HttpResult error{true, 123, L"untouched"};
        EXPECT_EQ(HttpOpenGet(c.url, connection, error), c.ok);
        // Counts the opened handles: 0 when the URL does not crack, all 3 both when the server
        // cannot be reached and on success.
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
    // The body of /_headers is searched for header lines, so it carries back the request headers
    // as sent.
    ASSERT_TRUE(HttpGetToMemory(TestServer::HttpUrl(L"/_headers"), head).ok);
    EXPECT_NE(head.find("User-Agent: VarnholtLauncher/1.0\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-cache\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Pragma: no-cache\n"), std::string::npos) << head;
}

// What never changes under its address may come from a cache; documents
// and files without a digest in the address may not.
TEST_F(HttpTransfer, NoCacheHeadersOnlyWhereTheContentMayChange) {
    for (const bool cacheable : {false, true}) {
        SCOPED_TRACE(cacheable ? "cacheable" : "not cacheable");
        HttpSession session;
        FileDownload download;
        download.path = Target(L"head.txt");
        download.cacheable = cacheable;
        // Written to a file so the headers GetToFile chose are what comes back.
        ASSERT_TRUE(session.GetToFile(TestServer::HttpUrl(L"/_headers"), download).ok);
        const std::string head = ReadBytes(download.path);
        EXPECT_NE(head.find("User-Agent: VarnholtLauncher/1.0\n"), std::string::npos) << head;
        EXPECT_EQ(head.find("Cache-Control:") != std::string::npos, !cacheable) << head;
        EXPECT_EQ(head.find("Pragma:") != std::string::npos, !cacheable) << head;
    }
}

// A ranged request takes only the range it asked for, or a shorter one from
// its start; anything else is refused without reading on, with a phrase of
// its own, and only a cut-off body may pass by itself.
TEST_F(HttpTransfer, RangeOutcomes) {
    const std::string data = Pattern(kDataSize);
    struct Case {
        const wchar_t* name;
        const wchar_t* fault;
        std::uint64_t first, end;
        bool ok;
        std::uint32_t status;
        const wchar_t* message;  // the start of it
        bool transient;
        std::size_t delivered;   // bytes handed to the sink, from `first` on
    };
    // delivered follows from the range: 301000 - 1000 = 300000 bytes asked, shortrange=5000 gives
    // 295000, and drop=100000 cuts after 100000 bytes and marks the failure transient.
    const Case cases[] = {
        {L"the range asked for", L"", 1000, 301000, true, 206, L"", false, 300000},
        {L"a shorter range from its start", L"shortrange=5000", 1000, 301000, true, 206, L"", false, 295000},
        {L"the whole file instead", L"norange", 1000, 301000, false, 200,
         L"the server sent the whole file instead of the part asked for", false, 0},
        {L"bytes from elsewhere, announced right", L"shift=10", 1000, 2000, true, 206, L"", false, 1000},
        {L"a range past the end", L"", kDataSize + 10, kDataSize + 20, false, 416, L"the server answered 416", false, 0},
        {L"no such pack", L"status=404", 0, 10, false, 404, L"the server does not have that file (404)", false, 0},
        {L"a body cut off", L"drop=100000", 0, 300000, false, 206, L"the download stopped early", true, 100000},
        {L"a body longer than announced", L"pad=10", 0, 1000, false, 206, L"the response was larger than expected",
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        HttpSession session;
        std::string got;
        // An empty fault gives the plain path; otherwise, for example, "shift=10" becomes
        // "/_fault/shift=10" in front of "/net/data.bin".
        const std::wstring prefix = *c.fault ? std::wstring(L"/_fault/") + c.fault : L"";
        const HttpResult result = session.GetRange(TestServer::HttpUrl(prefix + L"/net/data.bin"), c.first, c.end,
                                                   [&](const std::uint8_t* bytes, std::size_t size) {
                                                       got.append(reinterpret_cast<const char*>(bytes), size);
                                                       return true;
                                                   });
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.status, c.status);
        // A prefix check: an empty expected message matches any message, so the success cases do
        // not constrain it.
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << std::string(result.message.begin(), result.message.end());
        EXPECT_EQ(result.transient, c.transient);
        EXPECT_EQ(got.size(), c.delivered);
        // Only unfaulted successes are compared with the pattern, since shift=10 delivers bytes
        // from elsewhere.
        if (c.ok && std::wstring(c.fault).empty()) {
            EXPECT_TRUE(got == data.substr(c.first, c.delivered));
        }
    }
    // A sink that stops the transfer.
    HttpSession session;
    // A sink returning false ends the transfer with "cancelled".
    const HttpResult stopped = session.GetRange(TestServer::HttpUrl(L"/net/data.bin"), 0, kDataSize,
                                                [](const std::uint8_t*, std::size_t) { return false; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.message, L"cancelled");
}

TEST_F(HttpTransfer, QueryIsPartOfTheRequestPath) {
    std::string body;
    ASSERT_TRUE(HttpGetToMemory(TestServer::HttpUrl(L"/net/doc.json?v=0123456789abcdef"), body).ok);
    ASSERT_TRUE(HttpGetToMemory(TestServer::HttpUrl(L"/net/doc.json"), body).ok);
    // The server's log lines for the path hold method, path with its query, and status; the last
    // two belong to the requests above.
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
        // Every case writes the same name, deleted at the end of each case so the next starts
        // without it.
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
            // Progress strictly grows, by at most 262144 bytes between reports, and always carries
            // the announced length, -1 without Content-Length.
            EXPECT_GT(received, previous);
            EXPECT_LE(received - previous, 262144u);
            EXPECT_EQ(announced, c.announced);
            previous = received;
        }
        // The last report equals the whole size.
        EXPECT_EQ(previous, kDataSize);
        ::DeleteFileW(target.c_str());
    }
}

TEST_F(HttpTransfer, EmptyBodyGivesEmptyFileAndNoProgress) {
    const std::wstring target = Target(L"empty.bin");
    RecordingSink sink;
    const HttpResult result = HttpGetToFile(TestServer::HttpUrl(L"/net/empty.bin"), target, sink);
    EXPECT_TRUE(result.ok);
    // A zero-byte body still creates the file but reports no progress.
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
        // The subfolder is created on demand; after each failure the file must not exist.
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
            // With goOn false the first report already stops it: one call, then "cancelled" with
            // the 200 already received.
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
    // Opening the target fails before any body bytes reach the sink.
    EXPECT_TRUE(sink.calls.empty());
}

// A run's requests share one session: one connection handle per server, and
// on the wire no more connections than requests in flight at once.
TEST_F(HttpTransfer, SessionSendsItsRequestsOnOneConnection) {
    HttpSession session;
    // Counted first, so the later checks measure only this test's connections on the wire.
    const std::size_t connectionsBefore = TestServer::ConnectionCount();
    std::string body;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(session.GetToMemory(TestServer::HttpUrl(L"/net/doc.json"), body).ok);
    FileDownload download;
    download.path = Target(L"session.bin");
    ASSERT_TRUE(session.GetToFile(TestServer::HttpUrl(L"/net/data.bin"), download).ok);
    // Six requests to one server opened one connection handle.
    EXPECT_EQ(session.connectionsOpened(), 1u);
    // Wine pools connections across sessions, so an earlier test's may serve these.
    EXPECT_LE(TestServer::ConnectionCount() - connectionsBefore, 1u);

    std::atomic<int> failures{0};
    // Four workers share the session, ten requests each, each with its own body string; failures
    // is atomic because they update it at once.
    RunInParallel(4, [&](unsigned) {
        std::string own;
        for (int i = 0; i < 10; ++i)
            if (!session.GetToMemory(TestServer::HttpUrl(L"/net/doc.json"), own).ok || own != Json()) ++failures;
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(session.connectionsOpened(), 1u);
    // At most one wire connection per concurrent worker.
    EXPECT_LE(TestServer::ConnectionCount() - connectionsBefore, 4u);

    ASSERT_TRUE(session.GetToMemory(TestServer::HttpsUrl(L"/net/doc.json"), body).ok);
    EXPECT_EQ(session.connectionsOpened(), 2u);  // another port, another server
}

// A kept beginning is continued with a Range request when the answer fits;
// otherwise the whole file comes again and the observer starts over.
TEST_F(HttpTransfer, ResumptionContinuesOrStartsOver) {
    const std::string whole = Pattern(kDataSize);
    // kept is written to the target first; start is where the observer must begin, and status
    // tells whether the Range was honoured (206) or the whole file came again (200).
    const struct {
        const char* name;
        std::wstring url;
        std::string kept;
        std::int64_t expectedSize;
        std::uint32_t status;
        std::uint64_t start;
    } cases[] = {
        {"range honoured", TestServer::HttpUrl(L"/net/data.bin"), whole.substr(0, 100000), kDataSize, 206, 100000},
        {"range ignored", TestServer::HttpUrl(L"/_fault/norange/net/data.bin"), whole.substr(0, 100000), kDataSize,
         200, 0},
        {"nothing left to ask for", TestServer::HttpUrl(L"/net/data.bin"), whole, kDataSize + 5, 200, 0},
        {"another total size", TestServer::HttpUrl(L"/net/data.bin"), whole.substr(0, 100000), kDataSize + 1, 200, 0},
        {"unknown size", TestServer::HttpUrl(L"/net/data.bin"), whole.substr(0, 7), -1, 206, 7},
    };
    // In "another total size" expectedSize is kDataSize + 1 while the server has kDataSize, so the
    // file comes whole from 0; with -1 the 7 kept bytes are continued from offset 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring target = Target(L"resumed.bin");
        ASSERT_TRUE(WriteBytes(target, c.kept));
        HttpSession session;
        RecordingObserver observer;
        RecordingSink sink;
        FileDownload download;
        download.path = target;
        // resumeFrom is the count of bytes in the target to keep and continue after.
        download.resumeFrom = c.kept.size();
        download.expectedSize = c.expectedSize;
        download.observer = &observer;
        download.progress = &sink;
        const HttpResult result = session.GetToFile(c.url, download);
        EXPECT_TRUE(result.ok) << std::string(result.message.begin(), result.message.end());
        EXPECT_EQ(result.status, c.status);
        // Exactly one start, at the resume offset or at 0 when starting over, and the observer
        // sees only bytes from there on.
        EXPECT_EQ(observer.starts, std::vector<std::uint64_t>{c.start});
        EXPECT_TRUE(observer.bytes == whole.substr(c.start));
        EXPECT_TRUE(ReadBytes(target) == whole);
        ASSERT_FALSE(sink.calls.empty());
        EXPECT_EQ(sink.calls.back().first, kDataSize);  // progress counts the kept bytes too
    }
}

// The manifest's size bounds the file: more stops at once, less without a
// Content-Length counts as cut off (and may keep what came for a resumption).
TEST_F(HttpTransfer, ExpectedSizeBoundsTheFile) {
    const struct {
        const char* name;
        std::wstring url;
        bool keepPartial;
        std::wstring message;  // the phrase; with system text when transient
        bool transient;
        std::int64_t fileSize;  // -1: no file afterwards
    } cases[] = {
        {"announced longer", TestServer::HttpUrl(L"/_fault/pad=10/net/data.bin"), true,
         L"the response was larger than expected", false, -1},
        {"longer without length", TestServer::HttpUrl(L"/_fault/nolength,pad=10/net/data.bin"), false,
         L"the response was larger than expected", false, -1},
        {"cut off without length", TestServer::HttpUrl(L"/_fault/nolength,drop=300000/net/data.bin"), false,
         L"the download stopped early", true, -1},
        {"cut off, kept", TestServer::HttpUrl(L"/_fault/drop=300000/net/data.bin"), true,
         L"the download stopped early", true, 300000},
    };
    // Only the transient cut-off with keepPartial set leaves a file, holding the 300000 bytes that
    // arrived; overlong bodies are removed even with keepPartial.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring target = Target(L"bounded.bin");
        ::DeleteFileW(target.c_str());
        HttpSession session;
        RecordingObserver observer;
        FileDownload download;
        download.path = target;
        download.expectedSize = kDataSize;
        download.keepPartial = c.keepPartial;
        download.observer = &observer;
        const HttpResult result = session.GetToFile(c.url, download);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.transient, c.transient);
        if (c.transient) {
            ExpectPhraseWithSystemText(result.message, c.message);
        } else {
            EXPECT_EQ(result.message, c.message);
        }
        // The observer never gets more than the expected size, even from padded bodies.
        EXPECT_LE(observer.bytes.size(), kDataSize);
        if (c.fileSize < 0) {
            EXPECT_FALSE(Exists(target));
        } else {
            EXPECT_EQ(ReadBytes(target).size(), static_cast<std::size_t>(c.fileSize));
        }
    }
}

// Whatever the server does, every wait ends: shortened here so each case
// ends in about a second.
TEST_F(HttpTransfer, StalledServersEndTheRequest) {
    // A silent server runs into receiveResponseMs after 1000 ms. The trickle sends 250 bytes a
    // second, below stallBytes per stallMs (1024 per 1000 ms), while each 400 ms gap stays under
    // receiveMs.
    HttpTimeouts timeouts;
    timeouts.receiveMs = 3000;
    timeouts.receiveResponseMs = 1000;
    timeouts.stallMs = 1000;
    timeouts.stallBytes = 1024;
    const std::wstring silent = TestServer::HttpUrl(L"/_fault/nohead/net/data.bin");
    // 100 bytes every 400 ms: never a receive timeout, far below 1 KiB a second.
    const std::wstring trickle = TestServer::HttpUrl(L"/_fault/trickle=400,piece=100/net/data.bin");
    // The same stall ends a document with "the connection dropped" and a file with "the download
    // stopped early".
    const struct {
        const char* name;
        bool toFile;
        std::wstring url;
        const wchar_t* phrase;
    } cases[] = {
        {"document, no head", false, silent, L"no response from the server"},
        {"document, trickle", false, trickle, L"the connection dropped"},
        {"file, no head", true, silent, L"no response from the server"},
        {"file, trickle", true, trickle, L"the download stopped early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpSession session(timeouts);
        HttpResult result;
        if (c.toFile) {
            FileDownload download;
            download.path = Target(L"stalled.bin");
            result = session.GetToFile(c.url, download);
            EXPECT_FALSE(Exists(download.path));
        } else {
            std::string body;
            result = session.GetToMemory(c.url, body);
        }
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.transient);
        ExpectPhraseWithSystemText(result.message, c.phrase);
        // The failure keeps a nonzero code alongside the phrase.
        EXPECT_NE(result.code, 0u);
    }
}

// Which failures a retry may cure: the server busy, the connection lost.
TEST_F(HttpTransfer, TransientFailures) {
    const struct {
        std::wstring url;
        bool transient;
    } cases[] = {
        {TestServer::HttpUrl(L"/_fault/status=503/net/doc.json"), true},
        {TestServer::HttpUrl(L"/_fault/status=429/net/doc.json"), true},
        {TestServer::HttpUrl(L"/_fault/drop=1000/net/data.bin"), true},
        {L"http://127.0.0.1:9/net/doc.json", true},
        {TestServer::HttpUrl(L"/net/missing.json"), false},
        {TestServer::HttpUrl(L"/_fault/status=403/net/doc.json"), false},
        {TestServer::HttpUrl(L"/_fault/pad=1/net/cap.bin"), false},
        {TestServer::UntrustedUrl(L"/net/doc.json"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        std::string body;
        const HttpResult result = HttpGetToMemory(c.url, body);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.transient, c.transient);
    }
}

// A body larger than one buffer is written on the writer thread; the
// observer still sees every byte in order.
TEST_F(HttpTransfer, ObserverSeesTheBodyInOrder) {
    HttpSession session;
    RecordingObserver observer;
    FileDownload download;
    download.path = Target(L"observed.bin");
    download.observer = &observer;
    ASSERT_TRUE(session.GetToFile(TestServer::HttpUrl(L"/net/data.bin"), download).ok);
    // One start, at 0, for a fresh download.
    EXPECT_EQ(observer.starts, std::vector<std::uint64_t>{0});
    EXPECT_TRUE(observer.bytes == Pattern(kDataSize));
    EXPECT_TRUE(ReadBytes(download.path) == Pattern(kDataSize));
}

}  // namespace

namespace varnholt {
namespace {

// The pacing on a clock the test keeps: slots follow the rate, a reader that
// fell behind catches up for a moment only, and a new rate starts afresh.
TEST(RateLimitPacing, SlotsFollowTheRateAndItsChanges) {
    // Reserve(now, bytes) returns the wait in ms before reading those bytes; rates are in bytes
    // per second.
    RateLimit limit;
    limit.Set(1000);  // bytes per second: 100 bytes take 100 ms
    const struct {
        double now;
        std::uint32_t rate;  // set before the reservation
        double wait;
    } steps[] = {
        {0.0, 1000, 0.0},     {0.0, 1000, 100.0},   {0.0, 1000, 200.0},   // three reads at once queue up
        {1000.0, 1000, 0.0},  {1000.0, 1000, 50.0},                       // 700 ms behind: 50 ms of catching up
        {1000.0, 2000, 0.0},  {1000.0, 2000, 50.0},                       // a new rate does not inherit the queue
        {1000.0, 0, 0.0},     {1000.0, 0, 0.0},                           // no limit: never a wait
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.now << " ms at " << step.rate);
        // Set runs before every reservation; setting the same rate again keeps the queue, as the
        // 100 and 200 ms waits show.
        limit.Set(step.rate);
        EXPECT_DOUBLE_EQ(limit.Reserve(step.now, 100), step.wait);
    }
}

TEST(RateLimitPacing, ReadsShrinkToATwentiethOfASecondWhileLimited) {
    RateLimit limit;
    // Without a limit the requested size is returned unchanged.
    EXPECT_EQ(limit.ReadSize(262144), 262144u);
    limit.Set(1048576);
    // 1048576 / 20 = 52428.8, truncated to 52428.
    EXPECT_EQ(limit.ReadSize(262144), 52428u);
    // A request already below a twentieth of the rate is left as it is.
    EXPECT_EQ(limit.ReadSize(8192), 8192u);
    limit.Set(10000);
    // 10000 / 20 = 500 bytes, raised to 4096.
    EXPECT_EQ(limit.ReadSize(262144), 4096u);  // never smaller than a page
}

}  // namespace
}  // namespace varnholt

// A stopped session ends a transfer at its next piece with "cancelled",
// keeping what it wrote for a resumption, refuses new requests without
// sending them, and after closing its connections works again.
TEST_F(HttpTransfer, StoppedSessionEndsItsTransfersUntilItsConnectionsClose) {
    HttpSession session;
    // Stops the session from inside its first progress report: received_ starts at 0, so only the
    // first call stops it, and later calls just record the running total.
    class StopAtFirstPiece : public DownloadProgressSink {
    public:
        explicit StopAtFirstPiece(HttpSession& session) : session_(session) {}
        bool OnBytes(std::uint64_t received, std::int64_t) override {
            if (received_ == 0) session_.StopTransfers();
            received_ = received;
            return true;  // the session's stop alone ends it
        }
        std::uint64_t received_ = 0;

    private:
        HttpSession& session_;
    } sink(session);
    FileDownload download;
    download.path = Target(L"stopped.bin");
    download.keepPartial = true;
    download.progress = &sink;
    // trickle=20,piece=8192 sends 8192 bytes every 20 ms, so the stop lands well before the end.
    HttpResult result = session.GetToFile(TestServer::HttpUrl(L"/_fault/trickle=20,piece=8192/net/data.bin"), download);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.transient);
    EXPECT_EQ(result.message, L"cancelled");
    // The 200 already received stays in the result, and a stop is not transient.
    EXPECT_EQ(result.status, 200u);
    const std::string kept = ReadBytes(download.path);
    // The kept file holds exactly the bytes last reported to the sink: some, but not the whole
    // body.
    EXPECT_EQ(kept.size(), sink.received_);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), kDataSize);

    // Counted first to show that the next request never reaches the server.
    const std::size_t requestsBefore = TestServer::RequestLogLines().size();
    std::string body;
    result = session.GetToMemory(TestServer::HttpUrl(L"/net/doc.json?stopped"), body);
    EXPECT_EQ(result.message, L"cancelled");
    // Refused before sending, so there is no status.
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(TestServer::RequestLogLines().size(), requestsBefore);

    // Closing the connections clears the stop and the connection count, and the same session then
    // succeeds again.
    session.CloseConnections();
    EXPECT_EQ(session.connectionsOpened(), 0u);
    EXPECT_TRUE(session.GetToMemory(TestServer::HttpUrl(L"/net/doc.json"), body).ok);
    EXPECT_EQ(body, Json());
}
