#include "app/report_handling.h"

#include "app/app_actions.h"
#include "app/launcher_app.h"
#include "util/log.h"
#include "util/paths.h"

namespace varnholt {
namespace {

bool WantsAutomaticApply(const LauncherApp& app, const UpdateStatus& status) {
    return (status.launcherOnly && !app.updateRequested) || app.autoApplyOnce;
}

// A Finished report is posted before its thread has returned, so the run can
// still count as in progress here. Instead of dropping the apply, poll until
// the thread is gone and decide again on the status as it is then.
void AutomaticApply(LauncherApp& app, const UpdateStatus& status) {
    if (app.gameStarted || !WantsAutomaticApply(app, status)) return;
    if (app.actions->IsUpdateRunInProgress(app)) {
        if (app.window) ::SetTimer(app.window, kApplyRetryTimerId, kApplyRetryTimerMs, nullptr);
        return;
    }
    app.updateRequested = app.updateRequested || status.launcherOnly;
    app.autoApplyOnce = false;
    app.actions->StartUpdateRun(app, true);
}

// The executable that the restart brought up was replaced by the same release
// once more: restarting again would loop. The run is reported as failed
// instead; the rest of the release is in place.
UpdateStatus FailRepeatedRestart(UpdateWorker& worker) {
    LogLine(L"the launcher still needs the release it was restarted for: not restarting again");
    CsLock lock(worker.lock);
    worker.status.restartNeeded = false;
    worker.status.phase = UpdatePhase::Failed;
    worker.status.statusText = kStillStaleText;
    worker.status.progress = -1.0;
    return worker.status;
}

// Every good check keeps the registration current; the first one in a
// process also puts the shortcuts right (a shortcut that is right stays as it is).
void RecordInstallation(LauncherApp& app) {
    app.actions->RememberInstallFolder();
    if (app.shortcutsMade) return;
    app.shortcutsMade = true;
    app.actions->MakeShortcuts(GetLauncherDir(), app.desktopShortcut);
}

bool RunEnded(UpdatePhase phase) { return phase == UpdatePhase::Finished || phase == UpdatePhase::Failed; }

}  // namespace

bool IsPauseOffered(const UpdateStatus& status) { return status.phase == UpdatePhase::Downloading; }

bool IsResumeOffered(const UpdateStatus& status) { return status.phase == UpdatePhase::Paused; }

bool IsPlayOffered(const UpdateStatus& status) { return !status.updateAvailable && !status.unfinishedApply; }

bool IsRepairOffered(const LauncherApp& app, const UpdateStatus& status) {
    return !app.gameStarted && !status.restartNeeded &&
           (status.phase == UpdatePhase::Idle || RunEnded(status.phase));
}

bool IsRepeatedRestart(const LauncherApp& app, const UpdateStatus& status) {
    return status.restartNeeded && !app.restartedForLauncherSha256.empty() &&
           status.swappedLauncherSha256 == app.restartedForLauncherSha256;
}

void HandleUpdateReport(LauncherApp& app) {
    if (app.window) ::InvalidateRect(app.window, nullptr, FALSE);
    UpdateStatus status = TakeUpdateReport(*app.update);

    if (IsRepeatedRestart(app, status)) status = FailRepeatedRestart(*app.update);
    app.taskbar.Show(status, app.update->applyMode, app.actions->TickCount(), app.window && ::IsIconic(app.window));
    OfferRepair(app.settings, IsRepairOffered(app, status));
    if (status.restartNeeded) {
        if (!app.restartStarted) {
            app.restartStarted = true;
            app.actions->RestartLauncher(app, status.swappedLauncherSha256);
        }
        return;
    }
    if (status.phase == UpdatePhase::Finished) {
        if (status.updateAvailable) AutomaticApply(app, status);
        else if (status.clientPresent) RecordInstallation(app);
    }
    if (RunEnded(status.phase)) app.lastCheckTick = app.actions->TickCount();

    if (app.launchAfterCheck && !app.gameStarted && RunEnded(status.phase)) {
        app.launchAfterCheck = false;
        const bool foundUpdate = status.updateAvailable && status.phase == UpdatePhase::Finished;
        if (!foundUpdate && IsPlayOffered(status) && status.clientPresent && app.actions->LaunchGame(app))
            ::PostMessageW(app.window, WM_CLOSE, 0, 0);
    }
}

void RetryAutomaticApply(LauncherApp& app) {
    if (app.window) ::KillTimer(app.window, kApplyRetryTimerId);
    const UpdateStatus status = CopyUpdateStatus(*app.update);
    if (status.phase == UpdatePhase::Finished && status.updateAvailable && !status.restartNeeded)
        AutomaticApply(app, status);
}

}  // namespace varnholt
