#include <windows.h>

#include <gtest/gtest.h>

#include "app/launcher_app.h"
#include "app/launcher_window_test.h"
#include "app/main_window.h"
#include "app/report_handling.h"
#include "util/paths.h"

using namespace varnholt;
using varnholt::testing::LauncherWindowTest;
using varnholt::testing::TakeClosePost;

namespace {

using P = UpdatePhase;

class ReportTest : public LauncherWindowTest {
protected:
    void Publish(UpdatePhase phase, bool updateAvailable, bool clientPresent, bool launcherOnly = false,
                 bool restartNeeded = false) {
        CsLock lock(app.update->lock);
        UpdateStatus& s = app.update->status;
        s.phase = phase;
        s.updateAvailable = updateAvailable;
        s.clientPresent = clientPresent;
        s.launcherOnly = launcherOnly;
        s.restartNeeded = restartNeeded;
    }
    // Pumps the window's messages until the apply-retry timer fires once.
    bool DispatchRetryTimer(DWORD timeoutMs) {
        const DWORD start = ::GetTickCount();
        MSG msg;
        while (::GetTickCount() - start < timeoutMs) {
            if (::PeekMessageW(&msg, app.window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
                if (msg.wParam != kApplyRetryTimerId) continue;
                ::DispatchMessageW(&msg);
                return true;
            }
            ::Sleep(5);
        }
        return false;
    }
};

struct ReportCase {
    const char* name;
    UpdatePhase phase;
    bool updateAvailable, clientPresent, launcherOnly, restartNeeded;
    bool autoApplyOnce, updateRequested, gameStarted, launchAfterCheck;
    bool launchResult;
    const char* expectedLog;
    bool expectClose, expectTick;
    bool autoApplyOnceAfter, updateRequestedAfter, launchAfterCheckAfter;
};

// clang-format off
const ReportCase kReportCases[] = {
    // name                                      phase          upd    client only   restart once   req    game   after  launch log                close  tick   once   req    after
    {"restart after a self-update",              P::Finished,   false, true,  false, true,  false, false, false, true,  true,  "restart",          false, false, false, false, true},
    {"progress only repaints",                   P::Downloading,false, true,  false, false, true,  true,  false, true,  true,  "",                 false, false, true,  true,  true},
    {"hashing progress only repaints",           P::CheckingFiles,true,true,  true,  false, false, false, false, false, true,  "",                 false, false, false, false, false},
    {"up to date with client remembers folder",  P::Finished,   false, true,  false, false, false, false, false, false, true,  "remember",         false, true,  false, false, false},
    {"up to date without client",                P::Finished,   false, false, false, false, false, false, false, false, true,  "",                 false, true,  false, false, false},
    {"relaunch applies the first update",        P::Finished,   true,  false, false, false, true,  true,  false, false, true,  "apply",            false, true,  false, true,  false},
    {"launcher only applies by itself",          P::Finished,   true,  true,  true,  false, false, false, false, false, true,  "apply",            false, true,  false, true,  false},
    {"launcher only after an apply waits",       P::Finished,   true,  true,  true,  false, false, true,  false, false, true,  "",                 false, true,  false, true,  false},
    {"plain update waits for a click",           P::Finished,   true,  true,  false, false, false, false, false, false, true,  "",                 false, true,  false, false, false},
    {"started game blocks automatic apply",      P::Finished,   true,  true,  true,  false, true,  true,  true,  false, true,  "",                 false, true,  true,  true,  false},
    {"failed recheck launches installed game",   P::Failed,     false, true,  false, false, false, false, false, true,  true,  "launch",           true,  true,  false, false, false},
    {"failed recheck without client",            P::Failed,     false, false, false, false, false, false, false, true,  true,  "",                 false, true,  false, false, false},
    {"recheck finding an update does not launch",P::Finished,   true,  true,  false, false, false, false, false, true,  true,  "",                 false, true,  false, false, false},
    {"fresh recheck launches",                   P::Finished,   false, true,  false, false, false, false, false, true,  true,  "remember launch",  true,  true,  false, false, false},
    {"failed launch keeps the launcher open",    P::Finished,   false, true,  false, false, false, false, false, true,  false, "remember launch",  false, true,  false, false, false},
    {"started game blocks the pending launch",   P::Finished,   false, true,  false, false, false, false, true,  true,  true,  "remember",         false, true,  false, false, true},
};
// clang-format on

}  // namespace

TEST_F(ReportTest, DecisionsForEachReport) {
    for (const ReportCase& c : kReportCases) {
        SCOPED_TRACE(c.name);
        actions.log.clear();
        actions.launchResult = c.launchResult;
        app.autoApplyOnce = c.autoApplyOnce;
        app.updateRequested = c.updateRequested;
        app.gameStarted = c.gameStarted;
        app.launchAfterCheck = c.launchAfterCheck;
        app.lastCheckTick = 0;
        app.restartStarted = false;
        app.shortcutsMade = true;  // ShortcutsFollowTheFirstGoodCheck covers them
        Publish(c.phase, c.updateAvailable, c.clientPresent, c.launcherOnly, c.restartNeeded);

        HandleUpdateReport(app);

        EXPECT_EQ(actions.log, c.expectedLog);
        EXPECT_EQ(TakeClosePost(app.window), c.expectClose);
        EXPECT_EQ(app.lastCheckTick, c.expectTick ? actions.tick : 0u);
        EXPECT_EQ(app.autoApplyOnce, c.autoApplyOnceAfter);
        EXPECT_EQ(app.updateRequested, c.updateRequestedAfter);
        EXPECT_EQ(app.launchAfterCheck, c.launchAfterCheckAfter);
    }
}

// "Repair game files" is offered only while no run is going on: not during a
// check or a download, not while paused, not before a restart, not once the
// game started.
TEST_F(ReportTest, RepairIsOfferedOnlyWhileNoRunGoesOn) {
    const struct {
        UpdatePhase phase;
        bool restartNeeded, gameStarted, offered;
    } cases[] = {
        {P::Finished, false, false, true},      {P::Failed, false, false, true},
        {P::CheckingForUpdates, false, false, false}, {P::CheckingFiles, false, false, false},
        {P::Downloading, false, false, false},  {P::Paused, false, false, false},
        {P::Finished, true, false, false},      {P::Finished, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        app.gameStarted = c.gameStarted;
        app.restartStarted = true;  // no restart is started here
        app.settings.repairOffered = !c.offered;
        Publish(c.phase, false, true, false, c.restartNeeded);
        HandleUpdateReport(app);
        EXPECT_EQ(app.settings.repairOffered, c.offered);
    }
}

// A launcher started with "--relaunch" applies the update of its first check
// without a click, and never again in the same process.
TEST_F(ReportTest, RelaunchAppliesOnlyOnce) {
    app.autoApplyOnce = app.updateRequested = true;
    Publish(P::Finished, true, false);
    HandleUpdateReport(app);
    Publish(P::Finished, true, true);
    HandleUpdateReport(app);
    EXPECT_EQ(actions.log, "apply");
}

// Progress reports still queued when the self-update finished see the same
// status: only the first of them restarts the launcher.
TEST_F(ReportTest, RestartsOnceForSeveralReports) {
    Publish(P::Finished, false, true, false, true);
    HandleUpdateReport(app);
    HandleUpdateReport(app);
    EXPECT_EQ(actions.log, "restart");
}

TEST_F(ReportTest, LauncherOnlyUpdateStartsOncePerProcess) {
    Publish(P::Finished, true, true, true);
    HandleUpdateReport(app);
    HandleUpdateReport(app);
    EXPECT_EQ(actions.log, "apply");
}

// The Finished report is posted while its thread is still returning: the run
// still counts as in progress. The apply must follow once it has ended, and
// only once.
TEST_F(ReportTest, AutomaticApplyWaitsForTheReportingThread) {
    app.autoApplyOnce = app.updateRequested = true;
    actions.busyAnswers = 3;
    Publish(P::Finished, true, false);
    HandleUpdateReport(app);
    EXPECT_EQ(actions.log, "");
    EXPECT_TRUE(app.autoApplyOnce);

    for (int i = 0; i < 3 && actions.log.empty(); ++i) ASSERT_TRUE(DispatchRetryTimer(2000));
    EXPECT_EQ(actions.log, "apply");
    EXPECT_FALSE(app.autoApplyOnce);
    EXPECT_FALSE(DispatchRetryTimer(300)) << "the retry timer must stop after the apply";
}

// While waiting, the situation may change: a later report of another kind,
// or a started game, cancels the automatic apply.
TEST_F(ReportTest, AutomaticApplyRetryDecidesOnTheLatestStatus) {
    app.autoApplyOnce = app.updateRequested = true;
    actions.busyAnswers = 1;
    Publish(P::Finished, true, false);
    HandleUpdateReport(app);
    app.gameStarted = true;
    ASSERT_TRUE(DispatchRetryTimer(2000));
    EXPECT_EQ(actions.log, "");

    app.gameStarted = false;
    actions.busyAnswers = 1;
    HandleUpdateReport(app);
    Publish(P::Failed, false, false);
    ASSERT_TRUE(DispatchRetryTimer(2000));
    EXPECT_EQ(actions.log, "");
}

// The launcher that a restart after a self-update started is asked to
// restart again. For the very executable it was started for, that would loop:
// the run is reported as failed instead, once for all queued reports, and the
// main button does not restart either. A newer release, or a start that named
// no release, restarts as ever and passes the new digest on.
TEST_F(ReportTest, OnlyARestartForTheSameReleaseIsRefused) {
    const std::string first(64, 'a'), newer(64, 'b');
    const struct {
        const char* name;
        std::string startedFor, swapped;
        bool restarts;
    } cases[] = {
        {"the same release again", first, first, false},
        {"a newer release", first, newer, true},
        {"started without a digest", "", first, true},
        {"a report without a digest", first, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.restartedForLauncherSha256 = c.startedFor;
        const auto publishRestart = [&] {
            Publish(P::Finished, false, true, false, true);
            CsLock lock(app.update->lock);
            app.update->status.swappedLauncherSha256 = c.swapped;
            app.update->status.statusText = L"The launcher was updated and needs to restart";
        };

        // The button may see the report before the window has handled it.
        publishRestart();
        actions.log.clear();
        app.restartStarted = false;
        OnMainButton(app);
        EXPECT_EQ(actions.log, c.restarts ? "restart" : "");

        actions.log.clear();
        actions.restartSha256.clear();
        app.restartStarted = false;
        app.lastCheckTick = 0;
        HandleUpdateReport(app);
        HandleUpdateReport(app);
        EXPECT_FALSE(TakeClosePost(app.window));
        const UpdateStatus status = CopyUpdateStatus(*app.update);
        if (c.restarts) {
            EXPECT_EQ(actions.log, "restart");
            EXPECT_EQ(actions.restartSha256, c.swapped);
            EXPECT_TRUE(status.restartNeeded);
            continue;
        }
        EXPECT_EQ(actions.log, "");
        EXPECT_EQ(status.phase, P::Failed);
        EXPECT_EQ(status.statusText, kStillStaleText);
        EXPECT_FALSE(status.restartNeeded);
        EXPECT_EQ(app.lastCheckTick, actions.tick);
    }
}

// The first good check in an installation puts the shortcuts right, with the
// desktop answer this launcher got from the player (none: only an existing
// desktop shortcut is kept right); later checks only keep the registration
// current. Checks that find an update or no client make no shortcuts.
TEST_F(ReportTest, ShortcutsFollowTheFirstGoodCheck) {
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "desktop asked for" : "no desktop answer");
        actions.log.clear();
        app.shortcutsMade = false;
        app.desktopShortcut = desktop;
        Publish(P::Finished, true, true);
        HandleUpdateReport(app);
        Publish(P::Finished, false, false);
        HandleUpdateReport(app);
        EXPECT_EQ(actions.log, "");

        Publish(P::Finished, false, true);
        HandleUpdateReport(app);
        HandleUpdateReport(app);
        EXPECT_EQ(actions.log, "remember shortcuts remember");
        EXPECT_EQ(actions.shortcutsFolder, GetLauncherDir());
        EXPECT_EQ(actions.shortcutsOnDesktop, desktop);
    }
}
