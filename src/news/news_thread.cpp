/*
 * Starts the feed block's news thread at most once and stops it with a bounded wait.
 */
#include "news/news_thread.h"

#include "util/worker_thread.h"

namespace varnholt {

bool StartNewsThread(const NewsFeedRef& feed, HWND notifyWindow, UINT message) {
    if (!feed) return false;
    // A running thread keeps its first notify window and message.
    if (feed->thread) return true;
    feed->notifyWindow = notifyWindow;
    feed->notifyMessage = message;
    feed->thread = StartWorkerThread(feed, &RunNewsFetch);
    return static_cast<bool>(feed->thread);
}

bool EndNewsThread(NewsFeed& feed, DWORD milliseconds) {
    feed.stopRequested = true;
    return EndWorkerThread(feed.thread, milliseconds);
}

}  // namespace varnholt
