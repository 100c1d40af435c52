#pragma once
// Starting the one news thread of the process.

#include <windows.h>

#include "app/app_state.h"

namespace varnholt {

// Sets the block's notifyWindow and starts RunNewsFetch on a thread that holds
// its own reference to the block, so a thread that outlives the 5 s wait at
// teardown never writes to freed memory. Does nothing once a thread was
// started. False when no thread runs.
bool StartNewsThread(const NewsFeedRef& feed, HWND notifyWindow);

}  // namespace varnholt
