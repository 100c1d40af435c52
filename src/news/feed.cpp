#include "news/feed.h"

#include "json/json.h"
#include "net/endpoints.h"
#include "net/signed_document.h"
#include "news/news_view.h"
#include "util/cache_folder.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {
namespace {

std::wstring TextOf(const JsonValue& value) {
    return value.kind == JsonKind::String ? Utf8ToUtf16(value.str) : std::wstring();
}

// Appends the blocks of one feed block while fewer than `room` were kept in
// the whole feed; returns the room left.
std::size_t AppendBlocks(const JsonValue& block, std::vector<NewsBlock>& blocks, std::size_t room) {
    const JsonValue& type = block.get("type");
    const std::string_view name = type.kind == JsonKind::String ? std::string_view(type.str) : std::string_view();
    if (name == "bullets") {
        // at() of anything but an array is the shared null: an empty text.
        const JsonValue& items = block.get("items");
        for (std::uint32_t i = 0; i < items.size() && room > 0; ++i) {
            std::wstring text = TextOf(items.at(i));
            if (text.empty()) continue;
            blocks.push_back({NewsBlockKind::BulletItem, std::move(text)});
            --room;
        }
        return room;
    }
    std::wstring text = TextOf(block.get("text"));
    if (text.empty() || room == 0) return room;
    blocks.push_back({name == "heading" ? NewsBlockKind::Heading : NewsBlockKind::Paragraph, std::move(text)});
    return room - 1;
}

// The feed and its signature. A feed that is not signed by the publisher
// counts as unavailable: whoever controls the web host must not be able to
// put words into the launcher.
HttpResult DownloadSignedFeed(const NewsFeed& feed, std::string& body) {
    const RetryPolicy retries = MakeRetryPolicy(feed.retryDelaysMs, [&feed] { return feed.stopRequested.load(); });
    HttpSession session;
    const Endpoints& endpoints = GetEndpoints();
    return GetSignedDocument(session, retries, endpoints.newsFeedUrl, L"release-notes.json",
                             endpoints.releasePublicKey, L"the release notes are not signed by the publisher", body);
}

void PostNewsChanged(const NewsFeed& feed) {
    if (feed.notifyWindow) ::PostMessageW(feed.notifyWindow, feed.notifyMessage, 0, 0);
}

}  // namespace

bool ReadNewsReleases(std::string_view bytes, std::vector<NewsRelease>& releases) {
    JsonValue root;
    if (!JsonParse(bytes, root)) return false;
    // get() of anything but an object is the shared null, so a root array
    // fails here too.
    const JsonValue& list = root.get("releases");
    if (list.kind != JsonKind::Array) return false;

    std::vector<NewsRelease> kept;
    std::size_t blockRoom = kMaxNewsBlocks;
    for (std::uint32_t i = 0; i < list.size() && kept.size() < kMaxNewsReleases; ++i) {
        const JsonValue& item = list.at(i);
        NewsRelease release;
        release.version = TextOf(item.get("version"));
        release.date = TextOf(item.get("date"));
        release.title = TextOf(item.get("title"));
        const JsonValue& blocks = item.get("blocks");
        if (blocks.kind == JsonKind::Array) {
            for (std::uint32_t j = 0; j < blocks.size() && blockRoom > 0; ++j)
                blockRoom = AppendBlocks(blocks.at(j), release.blocks, blockRoom);
        }
        if (!release.title.empty() || !release.blocks.empty()) kept.push_back(std::move(release));
    }
    if (kept.empty()) return false;
    releases = std::move(kept);
    return true;
}

bool ParseNewsFeed(NewsFeed& feed, std::string_view bytes) {
    std::vector<NewsRelease> releases;
    if (!ReadNewsReleases(bytes, releases)) return false;
    CsLock lock(feed.lock);
    feed.releases = std::move(releases);
    feed.statusText.clear();
    return true;
}

void RunNewsFetch(NewsFeed& feed) {
    const std::wstring cachePath = MakeCachePath(kNewsCacheName);
    bool shownFromCache = false;
    std::string cached;
    if (ReadWholeFile(cachePath, cached, kNewsCacheCap) && ParseNewsFeed(feed, cached)) {
        shownFromCache = true;
        PostNewsChanged(feed);
    }

    std::string body;
    const HttpResult result = DownloadSignedFeed(feed, body);
    if (result.ok && ParseNewsFeed(feed, body)) {
        // The cache holds exactly the downloaded bytes; a failed write is
        // ignored and the next start simply downloads again.
        if (CreateParentDirs(cachePath)) WriteWholeFile(cachePath, body);
    } else if (!shownFromCache) {
        CsLock lock(feed.lock);
        feed.statusText = result.ok ? L"The news feed could not be read." : L"News unavailable - " + result.message;
    }
    PostNewsChanged(feed);
}

void TakeNewsFeed(NewsFeed& feed, NewsView& view) {
    // One hold for both, so the two always come from the same report.
    std::wstring statusText;
    std::vector<NewsRelease> releases;
    {
        CsLock lock(feed.lock);
        statusText = feed.statusText;
        releases = feed.releases;
    }
    view.scrollOffset = 0;
    // The download usually brings what the cache showed: its lines stay.
    if (statusText == view.statusText && releases == view.releases) return;
    view.statusText = std::move(statusText);
    view.releases = std::move(releases);
    view.needsLayout = true;
}

}  // namespace varnholt
