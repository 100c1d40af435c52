#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/http.h"
#include "news/feed.h"
#include "news/news_thread.h"
#include "news/news_view.h"
#include "support/signature_fixtures.h"
#include "support/temp_folder.h"
#include "support/test_endpoints.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/worker_thread.h"

using namespace varnholt;

namespace {
// The message the fetch posts; the window chooses it, here the test does.
constexpr UINT kNewsMessage = WM_APP + 2;
}  // namespace
using varnholt::testing::TestServer;

namespace {

constexpr auto H = NewsBlockKind::Heading;
constexpr auto B = NewsBlockKind::BulletItem;
constexpr auto P = NewsBlockKind::Paragraph;

std::string NumberedReleases(int count) {
    std::string out = "{\"releases\":[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        out.append("{\"title\":\"R").append(std::to_string(i)).append("\"}");
    }
    return out + "]}";
}

// A feed padded with trailing spaces to exactly `size` bytes.
std::string Padded(std::string feed, std::size_t size) {
    feed.resize(size, ' ');
    return feed;
}

NewsRelease Titled(std::wstring title, std::vector<NewsBlock> blocks = {}) {
    return NewsRelease{L"", L"", std::move(title), std::move(blocks)};
}

}  // namespace

TEST(ParseNewsFeed, FlattensOrRejectsFeeds) {
    const struct {
        const char* name;
        std::string json;
        bool accepted;
        std::vector<NewsRelease> releases;
    } cases[] = {
        {"full release",
         R"({"releases":[{"version":"1.0.7","date":"12 Dec","title":"Frost","blocks":[
             {"type":"heading","text":"New"},{"type":"bullets","items":["a","b"]},{"type":"paragraph","text":"p"}]}]})",
         true, {{L"1.0.7", L"12 Dec", L"Frost", {{H, L"New"}, {B, L"a"}, {B, L"b"}, {P, L"p"}}}}},
        {"bullets skip empty and non-strings",
         R"({"releases":[{"blocks":[{"type":"bullets","items":["a","",3,null,["x"],"b"]}]}]})", true,
         {Titled(L"", {{B, L"a"}, {B, L"b"}})}},
        {"types compared exactly",
         R"({"releases":[{"blocks":[{"type":"Heading","text":"cap"},{"type":"paragraph","text":"par"},
             {"type":7,"text":"num"},{"text":"none"},{"type":"heading ","text":"space"}]}]})", true,
         {Titled(L"", {{P, L"cap"}, {P, L"par"}, {P, L"num"}, {P, L"none"}, {P, L"space"}})}},
        {"empty or missing text, non-array items and non-object blocks yield nothing",
         R"({"releases":[{"title":"t","blocks":[{"type":"heading","text":""},{"type":"heading"},
             {"type":"x","text":5},{"text":""},{"type":"bullets","items":{"a":"x"}},"loose",[1]]}]})", true,
         {Titled(L"t")}},
        {"items on a heading, text on bullets are ignored",
         R"({"releases":[{"blocks":[{"type":"heading","text":"h","items":["i"]},
             {"type":"bullets","text":"t","items":["b"]}]}]})", true, {Titled(L"", {{H, L"h"}, {B, L"b"}})}},
        {"non-string fields read as empty",
         R"({"releases":[{"version":1,"date":null,"title":{"a":1},"blocks":[{"text":"x"}]}]})", true,
         {Titled(L"", {{P, L"x"}})}},
        {"blocks not an array, release kept for its title",
         R"({"releases":[{"title":"t","blocks":{"type":"heading","text":"h"}}]})", true, {Titled(L"t")}},
        {"UTF-8 becomes UTF-16", "{\"releases\":[{\"title\":\"Sch\xC3\xB6n \xE2\x80\xA2\"}]}", true,
         {Titled(L"Sch\u00F6n \u2022")}},
        {"empty releases", R"({"releases":[]})", false, {}},
        {"only version and date",
         R"({"releases":[{"version":"1","date":"d"},{"blocks":[{"type":"heading"}]},5,"x"]})", false, {}},
        {"releases not an array", R"({"releases":{"title":"t"}})", false, {}},
        {"no releases member", R"({"notes":[]})", false, {}},
        {"root is an array", R"([{"releases":[{"title":"t"}]}])", false, {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"releases\":[{\"title\":\"t\"}]}", false, {}},
        {"not JSON", "<html>", false, {}},
        {"empty bytes", "", false, {}},
    };
    for (const auto& c : cases) {
        NewsFeed feed;
        feed.releases = {Titled(L"before")};
        feed.statusText = L"old status";
        EXPECT_EQ(ParseNewsFeed(feed, c.json), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(feed.releases, c.releases) << c.name;
            EXPECT_EQ(feed.statusText, L"") << c.name;
        } else {
            EXPECT_EQ(feed.releases, std::vector<NewsRelease>{Titled(L"before")}) << c.name;
            EXPECT_EQ(feed.statusText, L"old status") << c.name;
        }
    }
}

TEST(ParseNewsFeed, KeepsTheFirstEightNonEmptyReleases) {
    // Twelve releases, two of them empty and among the first eight.
    std::string json = "{\"releases\":[";
    for (int i = 0; i < 12; ++i) {
        if (i) json += ',';
        if (i == 1 || i == 4) json += "{\"version\":\"v\",\"date\":\"d\"}";
        else json.append("{\"title\":\"R").append(std::to_string(i)).append("\"}");
    }
    json += "]}";
    NewsFeed feed;
    ASSERT_TRUE(ParseNewsFeed(feed, json));
    std::vector<std::wstring> titles;
    for (const NewsRelease& r : feed.releases) titles.push_back(r.title);
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"R0", L"R2", L"R3", L"R5", L"R6", L"R7", L"R8", L"R9"}));

    ASSERT_TRUE(ParseNewsFeed(feed, NumberedReleases(3)));
    EXPECT_EQ(feed.releases.size(), 3u);
}

TEST(TakeNewsFeed, CopiesTheBlockAndStartsFromTheTop) {
    NewsFeed feed;
    feed.releases = {Titled(L"t")};
    feed.statusText = L"";
    NewsView view;
    view.needsLayout = false;
    view.scrollOffset = 120;
    TakeNewsFeed(feed, view);
    EXPECT_EQ(view.releases, feed.releases);
    EXPECT_EQ(view.statusText, L"");
    EXPECT_TRUE(view.needsLayout);
    EXPECT_EQ(view.scrollOffset, 0);
}

// Blocks beyond what the panel could ever show are not kept: a 4 MiB feed
// may hold hundreds of thousands of bullets. Releases still count, with the
// blocks that fit before the limit.
TEST(ParseNewsFeed, KeepsNoMoreBlocksThanThePanelCanShow) {
    const auto items = [](int count) {
        std::string list;
        for (int i = 0; i < count; ++i) list += (i ? ",\"i" : "\"i") + std::to_string(i) + "\"";
        return list;
    };
    const std::string json = "{\"releases\":[{\"title\":\"A\",\"blocks\":[{\"type\":\"bullets\",\"items\":[" +
                             items(1500) + "]}]},{\"title\":\"B\",\"blocks\":[{\"type\":\"heading\",\"text\":\"h\"}," +
                             "{\"type\":\"bullets\",\"items\":[" + items(1000) + "]},{\"text\":\"p\"}]}," +
                             "{\"title\":\"C\",\"blocks\":[{\"text\":\"late\"}]}]}";
    NewsFeed feed;
    ASSERT_TRUE(ParseNewsFeed(feed, json));
    ASSERT_EQ(feed.releases.size(), 3u);
    EXPECT_EQ(feed.releases[0].blocks.size(), 1500u);
    ASSERT_EQ(feed.releases[1].blocks.size(), kMaxNewsBlocks - 1500);
    EXPECT_EQ(feed.releases[1].blocks[0], (NewsBlock{H, L"h"}));
    EXPECT_EQ(feed.releases[1].blocks.back(), (NewsBlock{B, L"i" + std::to_wstring(kMaxNewsBlocks - 1502)}));
    EXPECT_EQ(feed.releases[2].title, L"C") << "a title alone still makes a release";
    EXPECT_TRUE(feed.releases[2].blocks.empty());
}

// The download usually repeats what the cache showed: the laid-out lines
// stay, only the scroll position returns to the top.
TEST(TakeNewsFeed, TheSameNotesKeepTheirLayout) {
    NewsFeed feed;
    feed.releases = {Titled(L"t", {{P, L"text"}})};
    NewsView view;
    TakeNewsFeed(feed, view);
    view.lines = {NewsLine{NewsLineStyle::Heading, L"laid out", 0, 18}};
    view.needsLayout = false;
    view.scrollOffset = 40;

    TakeNewsFeed(feed, view);
    EXPECT_FALSE(view.needsLayout);
    EXPECT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.scrollOffset, 0);

    feed.statusText = L"changed";
    TakeNewsFeed(feed, view);
    EXPECT_TRUE(view.needsLayout);
    EXPECT_EQ(view.statusText, L"changed");
}

// RunNewsFetch against the local test server, with the cache file beside this
// test executable (where the launcher keeps it beside itself).
class NewsFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestServer::Available()) << "the test_server fixture is not running";
        window_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        feed_->notifyWindow = window_;
        feed_->notifyMessage = kNewsMessage;
        // What is tested is that the waits happen, not how long they are.
        for (std::uint32_t& delay : feed_->retryDelaysMs) delay = 10;
        cachePath_ = MakeLauncherPath(kNewsCacheName);
        ::DeleteFileW(cachePath_.c_str());
    }
    void TearDown() override {
        ::DeleteFileW(cachePath_.c_str());
        if (window_) ::DestroyWindow(window_);
        RequireSignatures("");
    }

    // The build's publisher key for the rest of the test; empty: unsigned.
    static void RequireSignatures(const std::string& keyHex) {
        Endpoints endpoints = GetEndpoints();
        endpoints.releasePublicKey = keyHex.empty() ? std::string() : varnholt::testing::FromHex(keyHex);
        OverrideEndpointsForTesting(endpoints);
    }
    // Serves `signature` beside the feed that Serve(name, ...) wrote.
    static void ServeSignature(const std::string& name, const std::string& signature) {
        const std::wstring folder = TestServer::RootFolder() + L"\\news-" + std::wstring(name.begin(), name.end());
        ASSERT_TRUE(varnholt::testing::WriteBytes(folder + L"\\release-notes.json.sig", signature));
    }

    // Serves `body` as <root>\news-<name>\release-notes.json and points the
    // feed address at it, behind the given fault prefix (e.g. "/_fault/status=404").
    void Serve(const std::string& name, const std::string& body, const std::wstring& faults = L"") {
        const std::wstring folder = TestServer::RootFolder() + L"\\news-" + std::wstring(name.begin(), name.end());
        ::CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(varnholt::testing::WriteBytes(folder + L"\\release-notes.json", body));
        PointFeedAt(faults + L"/news-" + std::wstring(name.begin(), name.end()) + L"/release-notes.json");
    }
    void PointFeedAt(const std::wstring& path) {
        Endpoints endpoints = GetEndpoints();
        endpoints.newsFeedUrl = TestServer::HttpUrl(path);
        OverrideEndpointsForTesting(endpoints);
    }
    void WriteCache(const std::string& bytes) { ASSERT_TRUE(varnholt::testing::WriteBytes(cachePath_, bytes)); }
    std::string ReadCache() const {
        return varnholt::testing::Exists(cachePath_) ? varnholt::testing::ReadBytes(cachePath_) : "<no cache>";
    }
    int PostedMessages() {
        int count = 0;
        MSG msg;
        while (::PeekMessageW(&msg, window_, kNewsMessage, kNewsMessage, PM_REMOVE)) {
            EXPECT_EQ(msg.wParam, 0u);
            EXPECT_EQ(msg.lParam, 0);
            ++count;
        }
        return count;
    }
    std::vector<std::wstring> Titles() {
        CsLock lock(feed_->lock);
        std::vector<std::wstring> titles;
        for (const NewsRelease& r : feed_->releases) titles.push_back(r.title);
        return titles;
    }
    // As at a new start: nothing shown yet.
    void ForgetReleases() {
        CsLock lock(feed_->lock);
        feed_->releases.clear();
        feed_->statusText.clear();
    }
    std::wstring Status() {
        CsLock lock(feed_->lock);
        return feed_->statusText;
    }

    NewsFeedRef feed_ = std::make_shared<NewsFeed>();
    HWND window_ = nullptr;
    std::wstring cachePath_;
};

TEST_F(NewsFetchTest, DownloadReplacesTheCachedNotesAndStoresTheExactBytes) {
    // Whitespace and unknown members must survive into the cache unchanged.
    const std::string served = "{ \"releases\" : [ {\"title\":\"Fresh\", \"extra\": [1,2]} ],\n\t\"x\":1 }\r\n";
    WriteCache(NumberedReleases(2));
    Serve("fresh", served);
    RunNewsFetch(*feed_);
    EXPECT_EQ(Titles(), std::vector<std::wstring>{L"Fresh"});
    EXPECT_EQ(Status(), L"");
    EXPECT_EQ(ReadCache(), served);
    EXPECT_EQ(PostedMessages(), 2);  // after the cache, and at the end
}

TEST_F(NewsFetchTest, WithoutCacheADownloadPostsOnce) {
    Serve("nocache", NumberedReleases(1));
    RunNewsFetch(*feed_);
    EXPECT_EQ(Titles(), std::vector<std::wstring>{L"R0"});
    EXPECT_EQ(ReadCache(), NumberedReleases(1));
    EXPECT_EQ(PostedMessages(), 1);
}

TEST_F(NewsFetchTest, FailuresAfterTheCacheKeepTheCachedNotes) {
    const struct {
        const char* name;
        std::string cache;
        std::string body;
        std::wstring faults;
    } cases[] = {
        {"status500", NumberedReleases(3), NumberedReleases(1), L"/_fault/status=500"},
        {"unreadable", NumberedReleases(3), "{\"releases\":[]}", L""},
        {"truncated", NumberedReleases(3), NumberedReleases(5), L"/_fault/drop=10"},
        {"cacheatcap", Padded(NumberedReleases(3), kNewsCacheCap), NumberedReleases(1), L"/_fault/status=503"},
    };
    for (const auto& c : cases) {
        WriteCache(c.cache);
        Serve(c.name, c.body, c.faults);
        RunNewsFetch(*feed_);
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"R0", L"R1", L"R2"})) << c.name;
        EXPECT_EQ(Status(), L"") << c.name;
        EXPECT_TRUE(ReadCache() == c.cache) << c.name;
        EXPECT_EQ(PostedMessages(), 2) << c.name;
    }
}

TEST_F(NewsFetchTest, WithoutUsableCacheFailuresLeaveTheExactStatusTexts) {
    const struct {
        const char* name;
        std::string cache;  // empty: no cache file
        std::string body;
        std::wstring faults;
        std::wstring status;
    } cases[] = {
        {"missing", "", NumberedReleases(1), L"/_fault/status=404",
         L"News unavailable - the server does not have that file (404)"},
        {"damaged", "this cache is damaged", NumberedReleases(1), L"/_fault/status=404",
         L"News unavailable - the server does not have that file (404)"},
        {"overcap", Padded(NumberedReleases(3), kNewsCacheCap + 1), NumberedReleases(1), L"/_fault/status=404",
         L"News unavailable - the server does not have that file (404)"},
        {"oversized", "", NumberedReleases(1), L"/_fault/pad=4194304",
         L"News unavailable - the response was larger than expected"},
        {"unreadable", "", "{\"releases\":[{\"version\":\"1\"}]}", L"", L"The news feed could not be read."},
        {"notjson", "", "<html>busy</html>", L"", L"The news feed could not be read."},
    };
    for (const auto& c : cases) {
        ::DeleteFileW(cachePath_.c_str());
        if (!c.cache.empty()) WriteCache(c.cache);
        Serve(c.name, c.body, c.faults);
        RunNewsFetch(*feed_);
        EXPECT_TRUE(Titles().empty()) << c.name;
        EXPECT_EQ(Status(), c.status) << c.name;
        EXPECT_TRUE(ReadCache() == (c.cache.empty() ? "<no cache>" : c.cache)) << c.name;
        EXPECT_EQ(PostedMessages(), 1) << c.name;
    }
}

TEST_F(NewsFetchTest, UnreachableServerReportsTheTransportPhrase) {
    // Port 9 (discard) on this machine: nothing listens there.
    Endpoints endpoints = GetEndpoints();
    endpoints.newsFeedUrl = L"http://127.0.0.1:9/release-notes.json";
    OverrideEndpointsForTesting(endpoints);
    std::string body;
    const HttpResult direct = HttpGetToMemory(endpoints.newsFeedUrl, body);
    ASSERT_FALSE(direct.ok);
    RunNewsFetch(*feed_);
    EXPECT_EQ(Status(), L"News unavailable - " + direct.message);
    EXPECT_EQ(Status().rfind(L"News unavailable - could not reach the server", 0), 0u) << Status().c_str();
}

// The thread outlives its 5 s wait (shortened here): the owner lets go of the
// block, and the thread finishes its slow download on a block it still owns.
TEST_F(NewsFetchTest, LateThreadKeepsItsBlockAlive) {
    const std::string served = NumberedReleases(300);  // about 4.5 KiB: two trickled pieces
    Serve("late", served, L"/_fault/trickle=700");
    std::weak_ptr<NewsFeed> watch = feed_;
    ASSERT_TRUE(StartNewsThread(feed_, window_, kNewsMessage));
    EXPECT_TRUE(StartNewsThread(feed_, window_, kNewsMessage));  // a second start starts nothing
    unique_handle thread(::OpenThread(SYNCHRONIZE, FALSE, ::GetThreadId(feed_->thread.get())));
    ASSERT_TRUE(thread);

    EXPECT_FALSE(EndWorkerThread(feed_->thread, 50));  // the teardown gives up waiting
    feed_.reset();                                      // and the application object goes
    EXPECT_FALSE(watch.expired());

    ASSERT_EQ(::WaitForSingleObject(thread.get(), 20000), WAIT_OBJECT_0);
    varnholt::testing::WaitUntil([&] { return watch.expired(); }, 5000);
    EXPECT_TRUE(watch.expired());   // freed by the thread itself
    EXPECT_EQ(ReadCache(), served);  // and it did finish its work
    EXPECT_EQ(PostedMessages(), 1);
}

// A feed that fails the way a retry may mend is asked for again, and a
// closing window ends those retries at once: teardown's wait is not spent on
// them. Here the waits are long and the server stays busy.
TEST_F(NewsFetchTest, ClosingEndsTheRetriesAtOnce) {
    for (std::uint32_t& delay : feed_->retryDelaysMs) delay = 30000;
    Serve("closing", NumberedReleases(1), L"/_fault/status=503");
    const std::size_t requestsBefore = TestServer::RequestLogLines().size();
    ASSERT_TRUE(StartNewsThread(feed_, window_, kNewsMessage));
    ASSERT_TRUE(varnholt::testing::WaitUntil(
        [&] { return TestServer::RequestLogLines().size() > requestsBefore; }, 10000));
    ::Sleep(200);  // well into the first wait
    EXPECT_TRUE(EndNewsThread(*feed_, 5000));
    EXPECT_EQ(Status(), L"News unavailable - the server answered 503");
    EXPECT_EQ(TestServer::RequestsSince(requestsBefore, "/news-closing/").size(), 1u);
}

// The feed is retried as the update's files are: a busy server or a dropped
// connection is asked again; a missing feed is not.
TEST_F(NewsFetchTest, TransientFailuresAreRetried) {
    const std::wstring key = L",key=" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount());
    const struct {
        const char* name;
        std::wstring faults;
        std::vector<std::wstring> titles;
        std::size_t requests;
    } cases[] = {
        {"busytwice", L"/_fault/busy=2" + key, {L"R0"}, 3},
        {"droppedonce", L"/_fault/dropfirst=10" + key, {L"R0"}, 2},
        {"notfound", L"/_fault/status=404", {}, 1},
    };
    for (const auto& c : cases) {
        ForgetReleases();
        ::DeleteFileW(cachePath_.c_str());
        const std::size_t requestsBefore = TestServer::RequestLogLines().size();
        Serve(c.name, NumberedReleases(1), c.faults);
        RunNewsFetch(*feed_);
        EXPECT_EQ(Titles(), c.titles) << c.name;
        EXPECT_EQ(TestServer::RequestsSince(requestsBefore, std::string("/news-") + c.name + "/").size(), c.requests)
            << c.name;
    }
}

// With the publisher's key built in, only a feed signed by it is shown and
// cached; anything else counts as unavailable and the cached notes stay.
TEST_F(NewsFetchTest, OnlyAFeedSignedByThePublisherIsShownAndCached) {
    using namespace varnholt::testing;
    RequireSignatures(kFixtureKeyHex);
    Serve("signed", kSignedFeed);
    ServeSignature("signed", kSignedFeedSignature);
    RunNewsFetch(*feed_);
    EXPECT_EQ(Titles(), std::vector<std::wstring>{L"Signed notes"});
    EXPECT_EQ(ReadCache(), kSignedFeed);
    EXPECT_EQ(PostedMessages(), 1);

    std::string tampered = kSignedFeed;
    tampered.replace(tampered.find("Signed notes"), 12, "Forged notes");
    std::string truncated = kSignedFeedSignature.substr(0, 40);
    const struct {
        const char* name;
        std::string body;
        const std::string* signature;  // null: no .sig file
    } refused[] = {
        {"tampered", tampered, &kSignedFeedSignature},
        {"unsigned", kSignedFeed, nullptr},
        {"truncated", kSignedFeed, &truncated},
        {"othersig", kSignedFeed, &kOtherFeedSignature},
    };
    for (const auto& c : refused) {
        WriteCache(NumberedReleases(3));
        Serve(c.name, c.body);
        if (c.signature) ServeSignature(c.name, *c.signature);
        RunNewsFetch(*feed_);
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"R0", L"R1", L"R2"})) << c.name;
        EXPECT_EQ(ReadCache(), NumberedReleases(3)) << c.name;
        EXPECT_EQ(PostedMessages(), 2) << c.name;
    }

    // Without a cache, the reason shows in the panel: "not signed" only for a
    // signature that arrived and does not verify; one that could not be
    // fetched keeps the transfer's phrase, and is retried like the feed.
    const struct {
        const char* name;
        std::string body;
        const std::string* signature;  // null: no .sig file
        std::wstring faults;
        std::wstring status;  // empty: the signed notes are shown
    } withoutCache[] = {
        {"nocache-tampered", tampered, &kSignedFeedSignature, L"",
         L"News unavailable - the release notes are not signed by the publisher"},
        {"nocache-unsigned", kSignedFeed, nullptr, L"",
         L"News unavailable - the server does not have that file (404)"},
        {"nocache-sigbusy", kSignedFeed, &kSignedFeedSignature, L"/_fault/only=.sig,status=503",
         L"News unavailable - the server answered 503"},
        {"nocache-sigbusy-twice", kSignedFeed, &kSignedFeedSignature,
         L"/_fault/only=.sig,busy=2,key=" + std::to_wstring(::GetTickCount()), L""},
    };
    for (const auto& c : withoutCache) {
        ForgetReleases();
        ::DeleteFileW(cachePath_.c_str());
        const std::size_t requestsBefore = TestServer::RequestLogLines().size();
        Serve(c.name, c.body, c.faults);
        if (c.signature) ServeSignature(c.name, *c.signature);
        RunNewsFetch(*feed_);
        EXPECT_EQ(Status(), c.status) << c.name;
        EXPECT_EQ(Titles().empty(), !c.status.empty()) << c.name;
        EXPECT_EQ(ReadCache(), c.status.empty() ? kSignedFeed : "<no cache>") << c.name;
        const std::size_t signatureRequests =
            TestServer::RequestsSince(requestsBefore, std::string(c.name) + "/release-notes.json.sig").size();
        EXPECT_EQ(signatureRequests, c.faults.empty() ? 1u : c.status.empty() ? 3u : 4u) << c.name;
    }

    // Signed by someone else: the same.
    ForgetReleases();
    ::DeleteFileW(cachePath_.c_str());
    RequireSignatures(kOtherKeyHex);
    Serve("otherkey", kSignedFeed);
    ServeSignature("otherkey", kSignedFeedSignature);
    RunNewsFetch(*feed_);
    EXPECT_TRUE(Titles().empty());
    EXPECT_EQ(ReadCache(), "<no cache>");
}
