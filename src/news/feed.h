#pragma once
// The release-notes feed, shared between the news thread and the window.

#include <cstdint>
#include <string>
#include <vector>

#include "util/handles.h"

namespace varnholt {

enum class NewsBlockKind : std::int32_t { Heading = 0, BulletItem = 1, Paragraph = 2 };

struct NewsBlock {
    NewsBlockKind kind = NewsBlockKind::Paragraph;
    std::wstring text;  // never empty
};

struct NewsRelease {
    std::wstring version;
    std::wstring date;
    std::wstring title;
    std::vector<NewsBlock> blocks;
};

// The news thread's block. `releases` and `statusText` are guarded by `lock`;
// the thread posts MSG_NEWS_CHANGED after it stored either.
struct NewsFeed {
    CriticalSection lock;
    std::vector<NewsRelease> releases;
    std::wstring statusText;
    unique_handle thread;
    HWND notifyWindow = nullptr;
};

}  // namespace varnholt
