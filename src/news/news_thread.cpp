#include "news/news_thread.h"

namespace varnholt {

bool StartNewsThread(const NewsFeedRef& feed, HWND notifyWindow) {
    if (!feed) return false;
    if (feed->thread) return true;
    feed->notifyWindow = notifyWindow;
    feed->thread = StartWorkerThread(feed, &RunNewsFetch);
    return static_cast<bool>(feed->thread);
}

}  // namespace varnholt
