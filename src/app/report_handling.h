#pragma once
// What the window does when the update worker reports (MSG_UPDATE_CHANGED):
// every decision that follows from a published result is taken here, on the
// user-interface thread, from a copy of the worker's status.

#include <windows.h>

namespace varnholt {

struct LauncherApp;

// Polls for the end of the run whose last report wanted an automatic apply
// while its thread was still returning.
constexpr UINT_PTR kApplyRetryTimerId = 2;
constexpr UINT kApplyRetryTimerMs = 50;

// Shown instead of a second restart by a launcher that was itself started by
// the restart after a self-update.
constexpr wchar_t kStillStaleText[] = L"Could not update the launcher itself - get it from the website";

// The MSG_UPDATE_CHANGED handler: repaint, restart after a self-update (or
// the failure in a launcher that such a restart started), automatic apply,
// InstallPath after a good check, lastCheckTick and the launch that PLAY left
// pending.
void HandleUpdateReport(LauncherApp& app);

// WM_TIMER with kApplyRetryTimerId: decides the automatic apply again on the
// latest status, or keeps waiting while the run is still in progress.
void RetryAutomaticApply(LauncherApp& app);

}  // namespace varnholt
