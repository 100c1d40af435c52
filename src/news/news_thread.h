#pragma once
// Starting the one news thread of the process.

#include <windows.h>

#include "news/feed.h"

namespace varnholt {

// Sets where the block reports (`message` posted to `notifyWindow`) and starts
// RunNewsFetch on a thread that holds its own reference to the block, so a
// thread that outlives the 5 s wait at teardown never writes to freed memory.
// Does nothing once a thread was started. False when no thread runs.
bool StartNewsThread(const NewsFeedRef& feed, HWND notifyWindow, UINT message);

// The teardown's side: asks the thread to give up its retries, then waits up
// to `milliseconds` for it and closes its handle. False when it still runs
// (a request in flight; it keeps its block alive itself).
bool EndNewsThread(NewsFeed& feed, DWORD milliseconds);

}  // namespace varnholt
