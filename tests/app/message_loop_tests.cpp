#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/launcher_app.h"
#include "app/launcher_window_test.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "util/worker_thread.h"

using namespace varnholt;

using MessageLoopWindow = varnholt::testing::LauncherWindowTest;

// Escape with the settings panel open closes only the panel; the second one
// closes the launcher, which ends the loop with exit code 0.
TEST_F(MessageLoopWindow, EscapeClosesThePanelThenTheLauncher) {
    CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
    OpenSettingsPanel(app.settings);
    ASSERT_TRUE(app.settings.visible);

    ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_TRUE(PreTranslateLauncherMessage(app, msg));
    EXPECT_FALSE(app.settings.visible);
    EXPECT_TRUE(::IsWindow(window));

    ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(RunMessageLoop(app), 0);
    EXPECT_FALSE(::IsWindow(window));
    EndLauncherApp(app, 0);
}

// Tab moves the focus from one of the panel's controls to the next, and the
// key is not dispatched again.
TEST_F(MessageLoopWindow, TabMovesBetweenThePanelControls) {
    ::ShowWindow(window, SW_SHOW);
    CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
    OpenSettingsPanel(app.settings);
    HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE);
    ASSERT_NE(first, nullptr);
    ::SetFocus(first);
    ASSERT_EQ(::GetFocus(), first);

    MSG tab{first, WM_KEYDOWN, VK_TAB, 0};
    EXPECT_TRUE(PreTranslateLauncherMessage(app, tab));
    EXPECT_NE(::GetFocus(), first);
    EXPECT_TRUE(::IsChild(window, ::GetFocus()));

    CloseSettingsPanel(app.settings);
    EXPECT_FALSE(PreTranslateLauncherMessage(app, tab)) << "with the panel closed every key is dispatched";
    EndLauncherApp(app, 0);
}

// A click on "Repair game files" leaves the focus on the button, which the
// repair then disables; Escape from the keyboard still closes the panel.
TEST_F(MessageLoopWindow, EscapeClosesThePanelAfterARepair) {
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
    OpenSettingsPanel(app.settings);
    OfferRepair(app.settings, true);
    const HWND repair = ::GetDlgItem(window, kIdRepair);
    ::SetFocus(repair);
    ASSERT_EQ(::GetFocus(), repair);
    OnRepairChosen(app);
    ASSERT_EQ(actions.log, "repair");
    ASSERT_FALSE(::IsWindowEnabled(repair));

    // As the keyboard sends it: to the window that holds the focus, if any.
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_ESCAPE;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(::SendInput(2, keys, sizeof(INPUT)), 2u);
    const DWORD until = ::GetTickCount() + 2000;
    MSG msg;
    while (app.settings.visible && static_cast<LONG>(until - ::GetTickCount()) > 0) {
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::Sleep(10);
            continue;
        }
        if (PreTranslateLauncherMessage(app, msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    EXPECT_FALSE(app.settings.visible);
    EXPECT_TRUE(::IsWindow(window));
    EndLauncherApp(app, 0);
}

namespace {

HANDLE gNewsRelease = nullptr;
std::atomic<bool> gNewsTouched{false};

void SlowNewsWorker(NewsFeed& feed) {
    ::WaitForSingleObject(gNewsRelease, INFINITE);
    CsLock lock(feed.lock);
    feed.statusText = L"late but safe";
    gNewsTouched = true;
}

void CancellableUpdateWorker(UpdateWorker& worker) {
    while (!IsCancelRequested(worker)) ::Sleep(5);
}

}  // namespace

// Teardown cancels a running update and waits for it; a news thread that
// outlives its wait is abandoned but still finds its block alive.
TEST(MessageLoop, TeardownEndsOrAbandonsTheWorkers) {
    unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gNewsRelease = release.get();
    std::weak_ptr<NewsFeed> news;
    {
        auto app = std::make_unique<LauncherApp>();
        news = app->news;
        app->update->thread = StartWorkerThread(app->update, &CancellableUpdateWorker);
        app->news->thread = StartWorkerThread(app->news, &SlowNewsWorker);
        ASSERT_TRUE(app->update->thread && app->news->thread);
        EXPECT_FALSE(EndLauncherApp(*app, 200));
        EXPECT_EQ(app->update->cancelRequested.load(), 1);
        EXPECT_FALSE(app->update->thread);
    }
    EXPECT_FALSE(news.expired()) << "the abandoned thread keeps its block";
    ::SetEvent(release.get());
    for (int i = 0; i < 400 && !news.expired(); ++i) ::Sleep(5);
    EXPECT_TRUE(gNewsTouched);
    EXPECT_TRUE(news.expired());
}

TEST(MessageLoop, TeardownWithoutWorkers) {
    LauncherApp app;
    EXPECT_TRUE(EndLauncherApp(app, 0));
}
