#pragma once
// The release-notes feed, shared between the news thread and the window.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "news/news_layout.h"
#include "net/retry.h"
#include "news/release.h"
#include "util/handles.h"

namespace varnholt {

struct NewsView;

// The news thread's block. `releases` and `statusText` are guarded by `lock`;
// the thread posts `notifyMessage` to `notifyWindow` after it stored either.
struct NewsFeed {
    CriticalSection lock;
    std::vector<NewsRelease> releases;
    std::wstring statusText;
    unique_handle thread;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;
    // The waits before the download's retries (set before the thread starts).
    std::uint32_t retryDelaysMs[kMaxRetries] = {1000, 2000, 4000};
    // Set by the teardown: no further retry, and a retry's wait ends at once,
    // so the notes never keep the launcher from closing.
    std::atomic<bool> stopRequested{false};
};

// The thread holds its own reference, so it may outlive the window's wait.
using NewsFeedRef = std::shared_ptr<NewsFeed>;

constexpr std::size_t kMaxNewsReleases = 8;
// Every block takes at least one line, and the panel shows at most
// kMaxNewsLines: blocks beyond that would never be seen, so the feed keeps no
// more (a 4 MiB feed can hold hundreds of thousands of items).
constexpr std::size_t kMaxNewsBlocks = kMaxNewsLines;
constexpr std::uint32_t kNewsCacheCap = 8388608;

// Flattens feed bytes into at most eight non-empty releases with at most
// kMaxNewsBlocks blocks between them. False (and `releases` untouched) when
// the bytes are not a feed or hold no release.
bool ReadNewsReleases(std::string_view bytes, std::vector<NewsRelease>& releases);

// Installs the releases of `bytes` in the block and clears its status text;
// false, changing nothing, when ReadNewsReleases rejects them.
bool ParseNewsFeed(NewsFeed& feed, std::string_view bytes);

// The news thread's whole run: the cache first, then the download (the feed
// and its signature, each retried as the update's files are), the new cache
// and the final report. Posts its message once or twice.
void RunNewsFetch(NewsFeed& feed);

// The news report on the window's side: copies the status text and the
// releases (under one short hold of the lock) into the view, asks for a new
// layout when they changed and scrolls back to the top. The caller lays the
// view out and invalidates the window.
void TakeNewsFeed(NewsFeed& feed, NewsView& view);

}  // namespace varnholt
