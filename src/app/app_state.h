#pragma once
// The two messages that the worker threads post to the window. The blocks
// they share with it belong to their subsystems: UpdateWorker to the updater,
// NewsFeed to the news.

#include <windows.h>

namespace varnholt {

constexpr UINT MSG_UPDATE_CHANGED = WM_APP + 1;
constexpr UINT MSG_NEWS_CHANGED = WM_APP + 2;

}  // namespace varnholt
