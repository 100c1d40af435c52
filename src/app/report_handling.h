#pragma once
// What the window does when the update worker reports (MSG_UPDATE_CHANGED):
// every decision that follows from a published result is taken here, on the
// user-interface thread, from a copy of the worker's status.

#include <windows.h>

namespace varnholt {

struct LauncherApp;
struct UpdateStatus;

// Polls for the end of the run whose last report wanted an automatic apply
// while its thread was still returning.
constexpr UINT_PTR kApplyRetryTimerId = 2;
constexpr UINT kApplyRetryTimerMs = 50;

// Shown instead of a second restart for the same launcher release by the
// launcher that the first restart started.
constexpr wchar_t kStillStaleText[] = L"Could not update the launcher itself - get it from the website";

// Whether `status` asks this launcher to restart for the very executable whose
// restart started it: that restart would bring up the same file again, and
// again. A restart for another release is no repeat.
bool IsRepeatedRestart(const LauncherApp& app, const UpdateStatus& status);

// The main button pauses the downloads of an apply while they run, and
// resumes them once paused.
bool IsPauseOffered(const UpdateStatus& status);
bool IsResumeOffered(const UpdateStatus& status);

// PLAY starts the client as it stands: not while an update is offered, nor
// from the mix of two releases that an unfinished apply may have left (even
// when the check that would sort it out failed).
bool IsPlayOffered(const UpdateStatus& status);

// "Repair game files" is offered while no run is going on (nor paused) and
// the game has not been started.
bool IsRepairOffered(const LauncherApp& app, const UpdateStatus& status);

// The MSG_UPDATE_CHANGED handler: repaint, restart after a self-update (or
// the failure of a repeated restart), automatic apply,
// InstallPath after a good check, lastCheckTick and the launch that PLAY left
// pending.
void HandleUpdateReport(LauncherApp& app);

// WM_TIMER with kApplyRetryTimerId: decides the automatic apply again on the
// latest status, or keeps waiting while the run is still in progress.
void RetryAutomaticApply(LauncherApp& app);

}  // namespace varnholt
