#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/launcher_app.h"
#include "app/launcher_window_test.h"
#include "app/main_window.h"
#include "app/window_content.h"
#include "app/placement_checks.h"
#include "app/window_placement.h"
#include "support/test_paths.h"
#include "support/test_window.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/paths.h"

using namespace varnholt;
using varnholt::testing::LauncherWindowTest;
using varnholt::testing::TakeClosePost;

namespace {

struct HitCase {
    int x, y;
    bool settingsOpen;
    std::int32_t expected;
};

// Both bounds of every target are inside; one unit beyond is not.
const HitCase kHitCases[] = {
    {956, 10, false, kHitClose},         {989, 35, false, kHitClose},
    {990, 20, false, kHitNone},          {956, 36, false, kHitNone},
    {918, 10, false, kHitMinimize},      {951, 35, false, kHitMinimize},
    {952, 20, false, kHitNone},          {917, 20, false, kHitNone},
    {24, 470, false, kHitSettings},      {155, 507, false, kHitSettings},
    {23, 480, false, kHitNone},          {100, 508, false, kHitNone},
    {740, 466, false, kHitMainButton},   {979, 575, false, kHitMainButton},
    {739, 500, false, kHitNone},         {800, 576, false, kHitNone},
    {30, 412, false, kHitNewsLink},      {279, 429, false, kHitNewsLink},
    {30, 412, true, kHitNone},           {280, 420, false, kHitNone},
    {680, 144, true, kHitSettingsClose}, {701, 165, true, kHitSettingsClose},
    {690, 150, false, kHitNone},         {702, 150, true, kHitNone},
    {956, 10, true, kHitClose},          {24, 470, true, kHitSettings},
    {500, 20, false, kHitNone},          {-5, -5, false, kHitNone},
};

}  // namespace

TEST(HitTest, TargetsAndTheirBounds) {
    for (const HitCase& c : kHitCases) {
        EXPECT_EQ(HitTest(c.x, c.y, c.settingsOpen), c.expected)
            << "at " << c.x << "," << c.y << (c.settingsOpen ? " with the panel open" : "");
    }
}

TEST(HitTest, PixelsBecomeRoundedUnits) {
    struct {
        int pixel;
        float scale;
        int units;
    } cases[] = {{1450, 1.5f, 967}, {30, 1.5f, 20}, {1, 1.5f, 1}, {0, 1.5f, 0}, {999, 1.0f, 999}, {1499, 1.5f, 999},
                 {1000, 1.25f, 800}, {1001, 1.25f, 801}};
    for (const auto& c : cases) EXPECT_EQ(ToLayoutUnits(c.pixel, c.scale), c.units) << c.pixel << " at " << c.scale;

    // Mouse coordinates are signed 16-bit: a captured point left of the window
    // is negative, not 65000-something.
    const POINT p = LayoutPointFromLParam(MAKELPARAM(-30, 45), 1.5f);
    EXPECT_LT(p.x, 0);
    EXPECT_EQ(p.y, 30);
}

namespace {

// A hidden launcher window with recorded actions: no artwork, no controls
// shown, no workers.
class WindowTest : public LauncherWindowTest {
protected:
    void Down(int x, int y) { ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    void Up(int x, int y) { ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    void SetStatus(bool updateAvailable, bool clientPresent, bool restartNeeded) {
        CsLock lock(app.update->lock);
        app.update->status.updateAvailable = updateAvailable;
        app.update->status.clientPresent = clientPresent;
        app.update->status.restartNeeded = restartNeeded;
    }
};

}  // namespace

TEST_F(WindowTest, SizedFromTheScreenDpi) {
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, static_cast<int>(app.dpiScale * 1000 + 0.5f));
    EXPECT_EQ(r.bottom - r.top, static_cast<int>(app.dpiScale * 600 + 0.5f));
    EXPECT_EQ(app.window, window);
}

TEST_F(WindowTest, CloseButtonAt144Dpi) {
    app.dpiScale = 1.5f;
    Down(1450, 30);
    EXPECT_EQ(app.pressedItem, kHitClose);
    EXPECT_EQ(::GetCapture(), window);
    Up(1450, 30);
    EXPECT_EQ(app.pressedItem, kHitNone);
    EXPECT_NE(::GetCapture(), window);
    EXPECT_TRUE(TakeClosePost(window));
}

TEST_F(WindowTest, SamePixelAt96DpiMissesTheButton) {
    app.dpiScale = 1.0f;
    Click(1450, 30);
    EXPECT_FALSE(TakeClosePost(window));
    Click(967, 20);
    EXPECT_TRUE(TakeClosePost(window));
}

// A press dragged from its target and released on another does nothing.
TEST_F(WindowTest, PressDraggedOffItsTargetDoesNothing) {
    app.dpiScale = 1.0f;
    SetStatus(false, true, false);
    app.lastCheckTick = actions.tick;
    Down(930, 20);  // minimise
    Up(970, 20);    // close
    Down(970, 20);  // close
    Up(800, 500);   // main button
    Down(800, 500);  // main button
    Up(500, 300);    // nothing
    EXPECT_FALSE(TakeClosePost(window));
    EXPECT_FALSE(::IsIconic(window));
    EXPECT_EQ(actions.log, "");
    EXPECT_EQ(app.pressedItem, kHitNone);
}

TEST_F(WindowTest, CaptionStripEndsAtUnit46) {
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        app.dpiScale = scale;
        actions.log.clear();
        Down(static_cast<int>(500 * scale), static_cast<int>(45 * scale));
        EXPECT_EQ(actions.log, "drag");
        Up(static_cast<int>(500 * scale), static_cast<int>(45 * scale));
        actions.log.clear();
        Down(static_cast<int>(500 * scale), static_cast<int>(46 * scale));
        EXPECT_EQ(actions.log, "");
        Up(static_cast<int>(500 * scale), static_cast<int>(46 * scale));
        // A button inside the strip is a button, not a drag handle.
        Down(static_cast<int>(970 * scale), static_cast<int>(20 * scale));
        EXPECT_EQ(actions.log, "");
        Up(0, 300);
    }
}

TEST_F(WindowTest, NewsLinkOpensTheReleaseNotes) {
    app.dpiScale = 1.0f;
    Click(100, 420);
    EXPECT_EQ(actions.log, "notes");
    app.settings.visible = true;  // the panel covers the link
    Click(100, 420);
    app.settings.visible = false;
    EXPECT_EQ(actions.log, "notes");
}

TEST_F(WindowTest, SettingsButtonAndCrossOpenAndClose) {
    app.dpiScale = 1.0f;
    CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
    Click(90, 488);
    EXPECT_TRUE(app.settings.visible);
    Click(90, 488);
    EXPECT_FALSE(app.settings.visible);
    Click(690, 150);  // the cross exists only while the panel is open
    EXPECT_FALSE(app.settings.visible);
    Click(90, 488);
    Click(690, 150);
    EXPECT_FALSE(app.settings.visible);
    DestroySettingsControls(app.settings);
}

TEST_F(WindowTest, HoverFollowsTheMouse) {
    app.dpiScale = 1.0f;
    ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(800, 500));
    EXPECT_EQ(app.hoverItem, kHitMainButton);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(500, 300));
    EXPECT_EQ(app.hoverItem, kHitNone);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(930, 20));
    EXPECT_EQ(app.hoverItem, kHitMinimize);
    ::SendMessageW(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(app.hoverItem, kHitNone);
}

// Over a button the hand stays when the system asks for the cursor again.
TEST_F(WindowTest, HandCursorStaysOverAButton) {
    const LPARAM clientMove = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(800, 500));
    EXPECT_TRUE(::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), clientMove));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(500, 300));
    EXPECT_TRUE(::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), clientMove));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
}

namespace {

// The work area of the monitor that holds `window`.
ScreenRect WorkAreaOfWindow(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

ScreenRect WindowRectOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// The window as it stands, judged against the work area of its monitor.
void ExpectLargestInside(HWND window, float scale, float wanted) {
    varnholt::testing::ExpectLargestInside(WorkAreaOfWindow(window), WindowRectOf(window), scale, wanted);
}

}  // namespace

// Opening: the screen's DPI, shrunk where the primary work area is smaller.
TEST_F(WindowTest, OpensInsideThePrimaryWorkArea) {
    const unique_hdc_window screen(nullptr);
    ASSERT_NE(screen.get(), nullptr);
    const float wanted = ::GetDeviceCaps(screen.get(), LOGPIXELSX) / 96.0f;
    ExpectLargestInside(window, app.dpiScale, wanted);
}

// Moving to a monitor of another DPI: the new scale (no larger than fits),
// the system's suggested corner kept where the window fits there, and the
// settings controls made again at the new size, still open.
TEST_F(WindowTest, DpiChangeRescalesWindowAndPanel) {
    CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
    OpenSettingsPanel(app.settings);
    ASSERT_TRUE(app.settings.visible);
    const ScreenRect work = WorkAreaOfWindow(window);

    const struct {
        const char* name;
        WORD dpi;
        RECT suggested;
    } cases[] = {
        {"to 144 DPI", 144, {work.left + 10, work.top + 20, work.left + 1510, work.top + 920}},
        {"back to 96 DPI", 96, {work.left + 10, work.top + 20, work.left + 1010, work.top + 620}},
        {"to 120 DPI hanging off the top left", 120, {work.left - 300, work.top - 200, work.left + 950,
                                                       work.top + 550}},
        {"to 192 DPI", 192, {work.left, work.top, work.left + 2000, work.top + 1200}},
    };
    int cornersKept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RECT suggested = c.suggested;
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));

        const float wanted = c.dpi / 96.0f;
        EXPECT_FLOAT_EQ(app.settings.scale, app.dpiScale);
        ExpectLargestInside(window, app.dpiScale, wanted);
        const ScreenRect now = WindowRectOf(window);
        if (app.dpiScale == wanted && suggested.left >= work.left && suggested.top >= work.top &&
            suggested.right <= work.right && suggested.bottom <= work.bottom) {
            EXPECT_EQ(now.left, suggested.left);
            EXPECT_EQ(now.top, suggested.top);
            ++cornersKept;
        }
        EXPECT_TRUE(app.settings.visible);
        ASSERT_FALSE(app.settings.controls.empty());
        EXPECT_TRUE(::IsWindow(app.settings.controls[0]));
    }
    // The 96 DPI suggestion fits any work area of 1010 x 620 or more.
    EXPECT_GT(cornersKept, 0) << "no case checked that the suggested corner is kept";
    DestroySettingsControls(app.settings);
}

TEST_F(WindowTest, CloseRequestCancelsTheUpdateRun) {
    const auto update = app.update;
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(update->cancelRequested.load(), 1);
    MSG msg;
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(WindowTest, EscapeClosesTheLauncher) {
    ::SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(TakeClosePost(window));
    ::SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(TakeClosePost(window));
}

namespace {

std::wstring LauncherDirSpelledDifferently() {
    std::wstring dir = GetLauncherDir();
    for (wchar_t& c : dir) c = static_cast<wchar_t>(std::towupper(c));
    return dir + L"\\";
}

struct ButtonCase {
    const char* name;
    bool restartNeeded, updateAvailable, clientPresent;
    std::uint32_t lastCheckTick, tick;
    int busy;
    bool gameStarted, folderConfirmed, notInstallation, pickResult;
    const wchar_t* picked;  // null: the launcher folder, spelled differently
    bool relocateResult, launchResult;
    const char* expectedLog;
    bool expectClose, launchAfterCheck, updateRequested, folderConfirmedAfter;
};

constexpr std::uint32_t kNow = 1000000;
const wchar_t* const kOtherFolder = L"C:\\Games\\Varnholt";

// clang-format off
const ButtonCase kButtonCases[] = {
    // name                               restart upd    client last          tick        busy game   conf   notInst pick  picked        reloc launch log                   close  after  req    conf
    {"run in progress",                   false, true,  true,  0,            kNow,       1,   false, false, false, true,  nullptr,      true, true,  "",                   false, false, false, false},
    {"game already started",              false, false, true,  kNow,         kNow,       0,   true,  false, false, true,  nullptr,      true, true,  "",                   false, false, false, false},
    {"restart after a self-update",       true,  true,  true,  kNow,         kNow,       0,   false, false, true,  true,  nullptr,      true, true,  "restart",            false, false, false, false},
    {"play within 30 s",                  false, false, true,  kNow - 30000, kNow,       0,   false, false, false, true,  nullptr,      true, true,  "launch",             true,  false, false, false},
    {"play across the tick wrap",         false, false, true,  0xFFFFF000u,  0x1000,     0,   false, false, false, true,  nullptr,      true, true,  "launch",             true,  false, false, false},
    {"play with a failing launch",        false, false, true,  kNow,         kNow,       0,   false, false, false, true,  nullptr,      true, false, "launch",             false, false, false, false},
    {"play after 30 s re-checks",         false, false, true,  kNow - 30001, kNow,       0,   false, false, false, true,  nullptr,      true, true,  "check",              false, true,  false, false},
    {"play without any check re-checks",  false, false, true,  0,            kNow,       0,   false, false, false, true,  nullptr,      true, true,  "check",              false, true,  false, false},
    {"update in an installation",         false, true,  true,  kNow,         kNow,       0,   false, false, false, true,  nullptr,      true, true,  "apply",              false, false, true,  false},
    {"missing client installs",           false, false, false, kNow,         kNow,       0,   false, false, false, true,  nullptr,      true, true,  "apply",              false, false, true,  false},
    {"folder question cancelled",         false, true,  false, kNow,         kNow,       0,   false, false, true,  false, nullptr,      true, true,  "pick",               false, false, false, false},
    {"launcher folder chosen again",      false, true,  false, kNow,         kNow,       0,   false, false, true,  true,  nullptr,      true, true,  "pick caches apply",  false, false, true,  true},
    {"another folder relocates",          false, true,  false, kNow,         kNow,       0,   false, false, true,  true,  kOtherFolder, true, true,  "pick relocate shortcuts", true, false, false, false},
    {"failed relocation stays",           false, true,  false, kNow,         kNow,       0,   false, false, true,  true,  kOtherFolder, false,true,  "pick relocate",      false, false, false, false},
    {"confirmed folder asks no more",     false, true,  false, kNow,         kNow,       0,   false, true,  true,  true,  kOtherFolder, true, true,  "apply",              false, false, true,  true},
};
// clang-format on

}  // namespace

TEST_F(WindowTest, MainButtonDecisions) {
    for (const ButtonCase& c : kButtonCases) {
        SCOPED_TRACE(c.name);
        actions.log.clear();
        actions.tick = c.tick;
        actions.busyAnswers = c.busy;
        actions.notInstallation = c.notInstallation;
        actions.pickResult = c.pickResult;
        actions.pickedFolder = c.picked ? c.picked : LauncherDirSpelledDifferently();
        actions.relocateResult = c.relocateResult;
        actions.launchResult = c.launchResult;
        app.lastCheckTick = c.lastCheckTick;
        app.gameStarted = c.gameStarted;
        app.folderConfirmed = c.folderConfirmed;
        app.launchAfterCheck = false;
        app.updateRequested = false;
        SetStatus(c.updateAvailable, c.clientPresent, c.restartNeeded);

        OnMainButton(app);

        EXPECT_EQ(actions.log, c.expectedLog);
        EXPECT_EQ(TakeClosePost(window), c.expectClose);
        EXPECT_EQ(app.launchAfterCheck, c.launchAfterCheck);
        EXPECT_EQ(app.updateRequested, c.updateRequested);
        EXPECT_EQ(app.folderConfirmed, c.folderConfirmedAfter);
    }
}

// While an apply downloads the main button pauses it, and once paused resumes
// it; a report of a run that has ended meanwhile leaves the press alone.
TEST_F(WindowTest, MainButtonPausesAndResumesTheDownloads) {
    const struct {
        UpdatePhase phase;
        int busy;
        const char* expectedLog;
    } cases[] = {
        {UpdatePhase::Downloading, 1, "pause"},
        {UpdatePhase::Paused, 1, "resume"},
        {UpdatePhase::Downloading, 0, ""},
        {UpdatePhase::Paused, 0, ""},
        {UpdatePhase::CheckingFiles, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        actions.log.clear();
        actions.busyAnswers = c.busy;
        SetStatus(true, true, false);
        app.update->status.phase = c.phase;
        OnMainButton(app);
        EXPECT_EQ(actions.log, c.expectedLog);
        EXPECT_FALSE(app.updateRequested);
    }
}

// A limit picked in the panel reaches the running downloads at once and is
// stored (a failed store is logged, the limit applies all the same); the
// repair starts only when no run is going on, and its button goes dim.
TEST_F(WindowTest, DownloadLimitAndRepairFromTheSettingsPanel) {
    const std::wstring logPath = varnholt::testing::TestLogPath("app-window-tests.log");
    ::DeleteFileW(logPath.c_str());
    RedirectLogForTesting(logPath, 1u << 20);
    OnDownloadLimitChosen(app, 5);
    EXPECT_EQ(app.update->downloadLimit.Get(), 5u * 1048576u);
    EXPECT_EQ(actions.storedLimit, 5u);
    actions.storeResult = false;
    OnDownloadLimitChosen(app, 0);
    EXPECT_EQ(app.update->downloadLimit.Get(), 0u);
    const std::vector<std::string> lines = varnholt::testing::LogLinesSince(logPath, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] download limit set to 5 MB/s; stored for the next start"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] download limit removed; not stored for the next start (system error 5)"), std::string::npos)
        << lines[1];

    actions.log.clear();
    actions.busyAnswers = 1;
    OnRepairChosen(app);
    EXPECT_EQ(actions.log, "");
    app.settings.repairOffered = true;
    OnRepairChosen(app);
    EXPECT_EQ(actions.log, "repair");
    EXPECT_FALSE(app.settings.repairOffered);
}

// The desktop answer of the folder question reaches the shortcuts: at once
// for the copy made elsewhere, at the first good check when the launcher's own
// folder was chosen.
TEST_F(WindowTest, DesktopAnswerReachesTheShortcuts) {
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "box ticked" : "box unticked");
        actions.notInstallation = true;
        actions.pickedDesktopShortcut = desktop;
        actions.pickedFolder = kOtherFolder;
        actions.log.clear();
        app.folderConfirmed = false;
        SetStatus(true, false, false);
        OnMainButton(app);
        EXPECT_EQ(actions.log, "pick relocate shortcuts");
        EXPECT_EQ(actions.shortcutsFolder, kOtherFolder);
        EXPECT_EQ(actions.shortcutsOnDesktop, desktop);
        EXPECT_TRUE(TakeClosePost(window));

        actions.pickedFolder = LauncherDirSpelledDifferently();
        actions.shortcutsOnDesktop = !desktop;
        actions.log.clear();
        app.shortcutsMade = false;
        OnMainButton(app);
        EXPECT_EQ(actions.log, "pick caches apply");
        SetStatus(false, true, false);
        {
            CsLock lock(app.update->lock);
            app.update->status.phase = UpdatePhase::Finished;
        }
        ::SendMessageW(window, MSG_UPDATE_CHANGED, 0, 0);
        EXPECT_EQ(actions.log, "pick caches apply remember shortcuts");
        EXPECT_EQ(actions.shortcutsOnDesktop, desktop);
    }
}

// PLAY on a stale check runs a check first and starts the game when it ends;
// the started game then makes the button inert.
TEST_F(WindowTest, StalePlayLaunchesAfterTheRecheck) {
    SetStatus(false, true, false);
    OnMainButton(app);
    EXPECT_EQ(actions.log, "check");
    {
        CsLock lock(app.update->lock);
        app.update->status.phase = UpdatePhase::Finished;
    }
    ::SendMessageW(window, MSG_UPDATE_CHANGED, 0, 0);
    EXPECT_EQ(actions.log, "check remember shortcuts launch");
    EXPECT_TRUE(TakeClosePost(window));
    EXPECT_TRUE(app.gameStarted);
    OnMainButton(app);
    EXPECT_EQ(actions.log, "check remember shortcuts launch");
}

// An apply that did not finish may have left two releases mixed: a failed
// check (no server, an older release refused) leaves the button at UPDATE,
// which applies, and never starts the game, pressed or pending.
TEST_F(WindowTest, AnUnfinishedApplyIsNeverPlayed) {
    SetStatus(false, true, false);
    {
        CsLock lock(app.update->lock);
        app.update->status.unfinishedApply = true;
        app.update->status.phase = UpdatePhase::Failed;
    }
    EXPECT_EQ(MainButtonLookOf(CopyUpdateStatus(*app.update)), MainButtonLook::Update);
    actions.tick = kNow;
    app.lastCheckTick = kNow;
    OnMainButton(app);
    EXPECT_EQ(actions.log, "apply");
    EXPECT_FALSE(TakeClosePost(window));

    actions.log.clear();
    app.launchAfterCheck = true;
    ::SendMessageW(window, MSG_UPDATE_CHANGED, 0, 0);
    EXPECT_EQ(actions.log, "");
    EXPECT_FALSE(app.gameStarted);
    EXPECT_FALSE(TakeClosePost(window));
}

// The button's restart counts for the reports still queued behind it; after a
// restart that failed, the button tries again.
TEST_F(WindowTest, ButtonRestartIsNotRepeatedByAQueuedReport) {
    SetStatus(false, true, true);
    OnMainButton(app);
    ::SendMessageW(window, MSG_UPDATE_CHANGED, 0, 0);
    EXPECT_EQ(actions.log, "restart");
    OnMainButton(app);
    EXPECT_EQ(actions.log, "restart restart");
}

// Losing the mouse in the middle of a gesture (Alt+Tab, a message box, another
// window taking the capture) ends it: the button is no longer drawn pressed,
// the thumb no longer follows the mouse, and the release does nothing.
TEST_F(WindowTest, LostCaptureEndsThePressAndTheThumbDrag) {
    app.dpiScale = 1.0f;
    SetStatus(false, true, false);
    app.lastCheckTick = actions.tick;
    app.newsView.contentHeight = 2000;  // a scroll bar with its thumb at the top
    app.newsView.viewHeight = 232;
    app.newsView.needsLayout = false;

    const varnholt::testing::ScopedWindowClass otherClass(L"VarnholtCaptureThief", &::DefWindowProcW);
    ASSERT_TRUE(otherClass);
    const varnholt::testing::unique_hwnd other(::CreateWindowExW(0, otherClass.name(), L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                                       nullptr, otherClass.instance(), nullptr));
    ASSERT_TRUE(other);

    const struct {
        const char* name;
        POINT press;
        bool cancelMode;  // else another window takes the capture
    } cases[] = {
        {"main button, capture taken", {800, 500}, false},
        {"main button, cancel mode", {800, 500}, true},
        {"thumb, capture taken", {478, 180}, false},
        {"thumb, cancel mode", {478, 180}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        actions.log.clear();
        app.newsView.scrollOffset = 0;
        Down(c.press.x, c.press.y);
        ASSERT_EQ(::GetCapture(), window);
        ASSERT_TRUE(app.pressedItem == kHitMainButton || app.draggingThumb);

        if (c.cancelMode) ::SendMessageW(window, WM_CANCELMODE, 0, 0);
        else ::SetCapture(other.get());
        EXPECT_EQ(app.pressedItem, kHitNone);
        EXPECT_FALSE(app.draggingThumb);
        EXPECT_NE(::GetCapture(), window);

        ::SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.press.x, c.press.y + 150));
        EXPECT_EQ(app.newsView.scrollOffset, 0) << "the thumb stays where it was";
        Up(c.press.x, c.press.y);
        EXPECT_EQ(actions.log, "") << "the release after the loss is no click";
        EXPECT_FALSE(TakeClosePost(window));
        ::ReleaseCapture();
    }
}

// Our own capture, taken again on a second press, ends nothing.
TEST_F(WindowTest, CaptureMovingToTheWindowItselfKeepsThePress) {
    app.dpiScale = 1.0f;
    Down(800, 500);
    ::SendMessageW(window, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    EXPECT_EQ(app.pressedItem, kHitMainButton);
    Up(500, 300);
}

// The window lays the notes out when they arrive, not when it paints, and
// only when they changed: the cache and the download usually agree.
TEST_F(WindowTest, NewsAreLaidOutWhenTheyArrive) {
    {
        CsLock lock(app.news->lock);
        app.news->releases = {NewsRelease{L"1.0", L"", L"Title", {{NewsBlockKind::Paragraph, L"Text"}}}};
    }
    ::SendMessageW(window, MSG_NEWS_CHANGED, 0, 0);
    EXPECT_FALSE(app.newsView.needsLayout);
    EXPECT_EQ(app.newsView.layoutWidth, 440);
    ASSERT_EQ(app.newsView.lines.size(), 3u);  // title, version, paragraph
    EXPECT_EQ(app.newsView.lines[0].text, L"Title");

    app.newsView.lines[0].text = L"kept";  // a new layout would undo this
    app.newsView.scrollOffset = 10;
    ::SendMessageW(window, MSG_NEWS_CHANGED, 0, 0);
    EXPECT_EQ(app.newsView.lines[0].text, L"kept");
    EXPECT_EQ(app.newsView.scrollOffset, 0);
}
