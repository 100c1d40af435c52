/*
 * Runs the launcher's main window: it registers the borderless popup class, creates the window
 * centred in the primary monitor's work area at that monitor's DPI, and connects the update
 * worker, taskbar button, settings panel and news thread to it. Mouse positions are divided by the
 * DPI scale into layout units and tested against a fixed table of drawn controls. A press captures
 * the mouse and acts only if it is released over the same control. Worker threads post
 * MSG_UPDATE_CHANGED and MSG_NEWS_CHANGED, which repaint the window and announce to screen
 * readers. Every decision with an outside effect goes through app.actions.
 */
#include "app/main_window.h"

#include <windowsx.h>

#include <utility>

#include "app/accessibility.h"
#include "app/app_actions.h"
#include "app/keyboard.h"
#include "app/launcher_app.h"
#include "app/paint.h"
#include "app/report_handling.h"
#include "app/taskbar.h"
#include "app/window_placement.h"
#include "gfx/artwork.h"
#include "install/install_folder.h"
#include "news/feed.h"
#include "news/news_thread.h"
#include "news/news_view.h"
#include "settings/download_limit.h"
#include "settings/settings_panel.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"

namespace varnholt {
namespace {

// The icon resource given to the class, used for both the large and the small icon.
constexpr int kIconResourceId = 100;

// A drawn control's hit id with its rectangle in layout units, the units HitTest receives.
struct HitRect {
    std::int32_t id;
    LayoutRect rect;
};

// In test order; the first match wins.
constexpr HitRect kHitRects[] = {
    {kHitClose, kCloseButtonRect},       {kHitMinimize, kMinimizeButtonRect},
    {kHitSettings, kSettingsButtonRect}, {kHitMainButton, kMainButtonRect},
    {kHitNewsLink, kNewsLinkRect},       {kHitSettingsClose, kSettingsCloseRect},
};

// Passes FALSE because the window answers WM_ERASEBKGND itself, so no erase is asked for.
void InvalidateAll(HWND window) { ::InvalidateRect(window, nullptr, FALSE); }

bool SettingsOpen(const LauncherApp& app) { return app.settings.visible; }

// Posting lets the current handler return before WM_CLOSE sets the cancel flag and destroys the
// window.
void CloseWindowLater(HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); }

// Repaints only the notes' area, whose rectangle GetNewsRepaintRect derives from the current
// scale.
void InvalidateNews(const LauncherApp& app) {
    const NewsRect r = GetNewsRepaintRect(app.dpiScale);
    const RECT rect{r.left, r.top, r.right, r.bottom};
    ::InvalidateRect(app.window, &rect, FALSE);
}

// A hand over any drawn control and an arrow elsewhere; called when the hover changes and on each
// WM_SETCURSOR.
void SetHoverCursor(const LauncherApp& app) {
    ::SetCursor(::LoadCursorW(nullptr, app.hoverItem != kHitNone ? IDC_HAND : IDC_ARROW));
}

// While the scroll thumb is dragged, movement only scrolls the notes and the hover stays as it
// was; otherwise the control under the pointer becomes hoverItem, and a change repaints the whole
// window.
void OnMouseMove(LauncherApp& app, LPARAM lParam) {
    const POINT point = LayoutPointFromLParam(lParam, app.dpiScale);
    if (app.draggingThumb) {
        if (OnNewsThumbDrag(app.newsView, point.y, app.thumbGrabOffset)) InvalidateNews(app);
        return;
    }
    const std::int32_t id = HitTest(point.x, point.y, SettingsOpen(app));
    if (id != app.hoverItem) {
        app.hoverItem = id;
        SetHoverCursor(app);
        InvalidateAll(app.window);
    }
    // Re-armed on each move: a TME_LEAVE request ends once WM_MOUSELEAVE is posted.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, app.window, 0};
    ::TrackMouseEvent(&track);
}

// Drawn controls are tested first, so a control inside the caption strip is pressed rather than
// dragging the window. The capture makes the release arrive even when it happens outside the
// window.
void OnButtonDown(LauncherApp& app, LPARAM lParam) {
    const POINT point = LayoutPointFromLParam(lParam, app.dpiScale);
    app.pressedItem = HitTest(point.x, point.y, SettingsOpen(app));
    if (app.pressedItem != kHitNone) {
        ::SetCapture(app.window);
        InvalidateAll(app.window);
        return;
    }
    if (!SettingsOpen(app)) {
        // OnNewsButtonDown sets draggingThumb and thumbGrabOffset through its reference parameters
        // when the thumb is grabbed.
        const NewsPress press =
            OnNewsButtonDown(app.newsView, point.x, point.y, app.draggingThumb, app.thumbGrabOffset);
        if (press.repaint) InvalidateNews(app);
        if (press.onScrollBar) {
            ::SetCapture(app.window);
            return;
        }
    }
    // A press on nothing in the top kCaptionStripHeight layout units moves the window; lower
    // presses do nothing.
    if (point.y < kCaptionStripHeight) app.actions->DragWindow(app.window);
}

// Only a capture this window holds is released, so another window's capture is never taken from
// it.
void ReleaseOwnCapture(HWND window) {
    if (::GetCapture() == window) ::ReleaseCapture();
}

// ReleaseCapture sends WM_CAPTURECHANGED, whose handler calls ForgetMouseGesture; the drag flag
// and pressedItem are therefore cleared before the release, or that handler would see them still
// set and repaint for nothing.
void OnButtonUp(LauncherApp& app, LPARAM lParam) {
    if (app.draggingThumb) {
        app.draggingThumb = false;
        ReleaseOwnCapture(app.window);
        return;
    }
    const std::int32_t pressed = std::exchange(app.pressedItem, kHitNone);
    ReleaseOwnCapture(app.window);
    InvalidateAll(app.window);
    const POINT point = LayoutPointFromLParam(lParam, app.dpiScale);
    // A press on Close dragged off and released over Settings presses nothing: the release must
    // land on the same control.
    if (pressed != kHitNone && HitTest(point.x, point.y, SettingsOpen(app)) == pressed)
        OnClick(app, point.x, point.y);
    // Called after any release, so readers learn whatever state the click changed.
    app.accessibility.Announce(app);
}

// Alt+Tab, a message box or another window taking the mouse ends a press or
// a thumb drag: nothing follows a button that was released elsewhere.
void ForgetMouseGesture(LauncherApp& app) {
    // Returns early when nothing was pressed, avoiding a needless repaint.
    if (app.pressedItem == kHitNone && !app.draggingThumb) return;
    app.pressedItem = kHitNone;
    app.draggingThumb = false;
    InvalidateAll(app.window);
}

// Wheel positions come in screen coordinates, unlike button messages, so they are made
// client-relative before being scaled. The wheel is ignored while the settings panel is open.
void OnMouseWheel(LauncherApp& app, WPARAM wParam, LPARAM lParam) {
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(app.window, &screen);
    if (SettingsOpen(app)) return;
    if (OnNewsWheel(app.newsView, ToLayoutUnits(screen.x, app.dpiScale), ToLayoutUnits(screen.y, app.dpiScale),
                    GET_WHEEL_DELTA_WPARAM(wParam)))
        InvalidateNews(app);
}

// Falls back to the primary screen's full size when there is no monitor or its information cannot
// be read.
ScreenRect WorkAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !::GetMonitorInfoW(monitor, &info))
        return {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// The system suggests a rectangle for the new DPI on the monitor the window
// moved to; the window keeps its corner there but never leaves that
// monitor's work area, shrinking below the DPI's scale when it must.
void OnDpiChanged(LauncherApp& app, WPARAM wParam, LPARAM lParam) {
    // LOWORD(wParam) is the new horizontal DPI, so 144 gives a scale of 1.5; the monitor is the
    // one under the suggested rectangle's centre, or the nearest one.
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    const POINT centre{suggested->left + (suggested->right - suggested->left) / 2,
                       suggested->top + (suggested->bottom - suggested->top) / 2};
    const WindowPlacement placement =
        KeepInWorkArea(LOWORD(wParam) / 96.0f, suggested->left, suggested->top,
                       WorkAreaOf(::MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST)));
    // The placement's scale can be smaller than the DPI's when the window had to shrink to fit the
    // work area.
    app.dpiScale = placement.scale;
    SettingsPanel& panel = app.settings;
    const bool wasOpen = panel.visible;
    // Falls back to the window and instance when the panel holds none, so the controls can always
    // be recreated.
    const HWND parent = panel.parent ? panel.parent : app.window;
    const HINSTANCE instance = panel.instance ? panel.instance : app.instance;
    // The panel's controls are rebuilt at the new scale and reopened only if they were showing
    // before.
    DestroySettingsControls(panel);
    CreateSettingsControls(panel, parent, instance, app.dpiScale);
    if (wasOpen) OpenSettingsPanel(panel);
    LayoutNewsPanel(app);  // text measures a little differently at another scale
    const ScreenRect& r = placement.rect;
    ::SetWindowPos(app.window, nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateAll(app.window);
}

// Sent once the shell has made the window's taskbar button, and again after
// Explorer restarts: only then does the button take a progress.
UINT TaskbarButtonCreatedMessage() {
    // Registered once per process; a failed registration returns 0, which HandleMessage guards
    // against so WM_NULL is not taken for it.
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

// Either way the whole window repaints, because the drawn controls and hit rules depend on the
// panel.
void ToggleSettingsPanel(LauncherApp& app) {
    if (SettingsOpen(app)) CloseSettingsPanel(app.settings);
    else OpenSettingsPanel(app.settings);
    InvalidateAll(app.window);
}

// A borderless window still has the window menu (Alt+Space, the taskbar
// button's menu): it can be moved, minimised, restored and closed, but it
// has no size to change and nothing to maximise to.
void TrimWindowMenu(HWND window) {
    // FALSE gives the window's own copy of the menu, which may be changed.
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    if (!menu) return;
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
}

// High contrast turned on or off, or the system's colours changed.
void OnSystemColours(LauncherApp& app) {
    // Colours equal to the current ones cause no redraw; RDW_ALLCHILDREN repaints the panel's
    // controls in the new colours too.
    auto colours = app.readHighContrast();
    if (colours == app.highContrast) return;
    app.highContrast = colours;
    SetSettingsHighContrast(app.settings, colours);
    ::RedrawWindow(app.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT HandleMessage(LauncherApp& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Tested before the switch because this message's number is only known at run time.
    if (message != 0 && message == TaskbarButtonCreatedMessage()) {
        app.taskbar.ButtonCreated();
        return 0;
    }
    switch (message) {
    case WM_PAINT: {
        unique_hdc_paint dc(window);
        PaintWindow(app, window, dc.get());
        return 0;
    }
    // Claims the background as erased so nothing is cleared before WM_PAINT draws it.
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == kSweepTimerId) InvalidateAll(window);
        else if (wParam == kApplyRetryTimerId) RetryAutomaticApply(app);
        return 0;
    // Escape always closes; keys that OnWindowKeyDown does not take fall through to
    // DefWindowProcW.
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) CloseWindowLater(window);
        else if (!OnWindowKeyDown(app, wParam, lParam)) break;
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnWindowFocus(app, message == WM_SETFOCUS, reinterpret_cast<HWND>(wParam));
        return 0;
    // Returning 0 once a panel control has the focus back stops DefWindowProcW from giving the
    // focus to the window itself.
    case WM_ACTIVATE:
        if (OnWindowActivate(app, wParam)) return 0;
        break;
    case WM_UPDATEUISTATE:
        OnUpdateUiState(app, wParam);
        break;  // the default keeps the state for the panel's controls too
    case WM_GETOBJECT: {
        LRESULT answer = 0;
        if (app.accessibility.Answer(app, wParam, lParam, answer)) return answer;
        break;
    }
    case MSG_ACCESSIBLE_ACTION:
        // A modal dialog (the folder question, a message box) disables the
        // window: no press reaches it then, as no click would.
        if (const FocusItem item = FocusItemOf(static_cast<std::int32_t>(wParam));
            item != FocusItem::None && ::IsWindowEnabled(window))
            PressFocusItem(app, item);
        return 0;
    // Both break, so DefWindowProcW still sees the change.
    case WM_SETTINGCHANGE:
        if (wParam == SPI_SETHIGHCONTRAST) OnSystemColours(app);
        break;
    case WM_SYSCOLORCHANGE:
        OnSystemColours(app);
        break;
    // The cancel request is set before the window goes, so the workers can see it while the
    // process shuts down.
    case WM_CLOSE:
        app.update->cancelRequested.exchange(1);
        ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // A reader may hold the object after the window is gone.
        app.accessibility.Disconnect();
        ::PostQuitMessage(0);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(app, lParam);
        return 0;
    case WM_SETCURSOR:
        // The class cursor would turn the hand back into an arrow on every
        // move over a button.
        if (LOWORD(lParam) != HTCLIENT || reinterpret_cast<HWND>(wParam) != window) break;
        SetHoverCursor(app);
        return TRUE;
    // Armed by TrackMouseEvent in OnMouseMove; clears the hover once the pointer leaves.
    case WM_MOUSELEAVE:
        if (app.hoverItem != kHitNone) {
            app.hoverItem = kHitNone;
            InvalidateAll(window);
        }
        return 0;
    case WM_LBUTTONDOWN:
        OnButtonDown(app, lParam);
        return 0;
    case WM_LBUTTONUP:
        OnButtonUp(app, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // Our own SetCapture moves the capture to this same window.
        if (reinterpret_cast<HWND>(lParam) != window) ForgetMouseGesture(app);
        return 0;
    case WM_CANCELMODE:
        ForgetMouseGesture(app);
        break;  // the default releases the capture
    case WM_MOUSEWHEEL:
        OnMouseWheel(app, wParam, lParam);
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(app, wParam, lParam);
        return 0;
    // Commands the settings panel does not handle go to DefWindowProcW; closed reports that the
    // panel was closed, which needs a full repaint.
    case WM_COMMAND: {
        bool closed = false;
        if (!HandleSettingsCommand(app.settings, wParam, closed)) break;
        if (closed) InvalidateAll(window);
        app.accessibility.Announce(app);
        return 0;
    }
    case WM_HSCROLL:
        // Only messages from a scroll control carry a handle in lParam; a window scroll bar's
        // carry none and are left alone.
        if (!SettingsOpen(app) || !lParam) break;
        UpdateSliderLabels(app.settings);
        return 0;
    case WM_DRAWITEM:
        if (!DrawSettingsItem(app.settings, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) break;
        return 1;
    // Only combo boxes are measured, using the panel's own scale.
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item->CtlType != ODT_COMBOBOX) break;
        item->itemHeight = SettingsItemHeight(app.settings.scale);
        return 1;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
        const HBRUSH brush =
            ColorSettingsControl(app.settings, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        // A null brush leaves the control's default colours.
        if (!brush) break;
        return reinterpret_cast<LRESULT>(brush);
    }
    // The update worker posts this because CreateMainWindow gave it the window and the message.
    case MSG_UPDATE_CHANGED:
        HandleUpdateReport(app);
        app.accessibility.Announce(app);
        return 0;
    case MSG_NEWS_CHANGED:
        TakeNewsFeed(*app.news, app.newsView);
        // The panel is laid out again only when the new feed needs it.
        if (app.newsView.needsLayout) LayoutNewsPanel(app);
        InvalidateAll(window);
        app.accessibility.Announce(app);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Returns the first rectangle in kHitRects that contains the point, skipping the notes link while
// the panel is open and the panel's close button while it is shut; kHitNone when no rectangle
// matches.
std::int32_t HitTest(int x, int y, bool settingsOpen) {
    for (const HitRect& r : kHitRects) {
        if (!r.rect.Contains(x, y)) continue;
        if (r.id == kHitNewsLink && settingsOpen) continue;
        if (r.id == kHitSettingsClose && !settingsOpen) continue;
        return r.id;
    }
    return kHitNone;
}

// Adds 0.5 before truncating, so pixel 151 at scale 1.5 gives 100.67 + 0.5, which truncates to
// 101.
int ToLayoutUnits(int pixel, float dpiScale) { return static_cast<int>(pixel / dpiScale + 0.5f); }

POINT LayoutPointFromLParam(LPARAM lParam, float dpiScale) {
    return {ToLayoutUnits(GET_X_LPARAM(lParam), dpiScale), ToLayoutUnits(GET_Y_LPARAM(lParam), dpiScale)};
}

// WM_NCCREATE carries the LauncherApp given to CreateWindowExW; storing it in GWLP_USERDATA and
// setting app.window lets later messages reach HandleMessage. Messages before it go to
// DefWindowProcW because the stored pointer is still null.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* app = static_cast<LauncherApp*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        app->window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
    }
    auto* app = reinterpret_cast<LauncherApp*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!app) return ::DefWindowProcW(window, message, wParam, lParam);
    return HandleMessage(*app, window, message, wParam, lParam);
}

// The class is registered only when this instance has not registered it yet. The scale comes from
// the screen's horizontal DPI, so 120 gives 1.25, and the high-contrast colours and focus cues are
// set before the window exists so its first paint uses them.
HWND CreateLauncherWindow(LauncherApp& app, HINSTANCE instance) {
    app.instance = instance;
    WNDCLASSEXW windowClass{sizeof windowClass};
    if (!::GetClassInfoExW(instance, kWindowClassName, &windowClass)) {
        windowClass = WNDCLASSEXW{sizeof windowClass};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &MainWindowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResourceId));
        windowClass.hIconSm = windowClass.hIcon;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        if (!::RegisterClassExW(&windowClass)) return nullptr;
    }
    float wanted = 1.0f;
    {
        unique_hdc_window screen(nullptr);
        wanted = ::GetDeviceCaps(screen.get(), LOGPIXELSX) / 96.0f;
    }
    // The primary monitor, whose DPI the screen's device context reports.
    const WindowPlacement placement =
        CentreInWorkArea(wanted, WorkAreaOf(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
    app.dpiScale = placement.scale;
    const ScreenRect& r = placement.rect;
    app.highContrast = app.readHighContrast();
    SetSettingsHighContrast(app.settings, app.highContrast);
    InitialiseFocusCues(app);
    // WS_POPUP makes the window borderless; WS_SYSMENU and WS_MINIMIZEBOX keep the window menu and
    // minimising; WS_CLIPCHILDREN keeps the window's painting off the panel's controls.
    const HWND window = ::CreateWindowExW(WS_EX_APPWINDOW, kWindowClassName, kLauncherCaption,
                                          WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, r.left, r.top,
                                          r.width(), r.height(), nullptr, nullptr, instance, &app);
    if (window) TrimWindowMenu(window);
    return window;
}

// A relaunch starts with the folder confirmed and an update requested, since the launcher before
// it took those answers. Artwork failure reports and stops before any window exists. The worker
// learns the window and the stored download limit before the first run starts; the panel's
// callbacks hold app by reference.
bool CreateMainWindow(LauncherApp& app, HINSTANCE instance, bool relaunch) {
    app.instance = instance;
    app.autoApplyOnce = app.updateRequested = app.folderConfirmed = relaunch;
    if (!LoadArtwork(app.artwork, instance)) {
        ::MessageBoxW(nullptr,
                      L"The launcher's artwork could not be loaded. The file is probably damaged - download it "
                      L"again from the website.",
                      kLauncherCaption, MB_ICONERROR);
        return false;
    }
    const HWND window = CreateLauncherWindow(app, instance);
    if (!window) return false;
    app.update->notifyWindow = window;
    app.update->notifyMessage = MSG_UPDATE_CHANGED;
    app.taskbar.Attach(MakeSystemTaskbarButton(window));
    app.settings.downloadLimit = ReadDownloadLimit();
    app.update->downloadLimit.Set(DownloadLimitBytesPerSecond(app.settings.downloadLimit));
    app.settings.downloadLimitChosen = [&app](std::uint32_t limit) { OnDownloadLimitChosen(app, limit); };
    app.settings.repairChosen = [&app] { OnRepairChosen(app); };
    CreateSettingsControls(app.settings, window, instance, app.dpiScale);
    LayoutNewsPanel(app);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    StartNewsThread(app.news, window, MSG_NEWS_CHANGED);
    // The first run passes false, as the play path's fresh check does.
    app.actions->StartUpdateRun(app, false);
    return true;
}

// The hit is tested again at the release point, with the panel's current state.
void OnClick(LauncherApp& app, int x, int y) { PressControl(app, HitTest(x, y, SettingsOpen(app))); }

// Ids without a case, kHitNone included, do nothing.
void PressControl(LauncherApp& app, std::int32_t hitId) {
    switch (hitId) {
    case kHitClose:
        CloseWindowLater(app.window);
        break;
    case kHitMinimize:
        ::ShowWindow(app.window, SW_MINIMIZE);
        break;
    case kHitSettings:
        ToggleSettingsPanel(app);
        break;
    case kHitMainButton:
        OnMainButton(app);
        break;
    case kHitNewsLink:
        app.actions->OpenReleaseNotes(app.window);
        break;
    case kHitSettingsClose:
        CloseSettingsPanel(app.settings);
        InvalidateAll(app.window);
        break;
    }
}

// Pause or resume is taken first, then nothing happens while the game runs or a run is in
// progress, then a restart, then play, then the install path. Each path returns, so one press does
// one thing.
void OnMainButton(LauncherApp& app) {
    AppActions& actions = *app.actions;
    const UpdateStatus status = CopyUpdateStatus(*app.update);
    if (IsPauseOffered(status) || IsResumeOffered(status)) {
        // The apply that published this still runs: a later phase would
        // have replaced it.
        if (actions.IsUpdateRunInProgress(app)) {
            actions.PauseDownloads(app, IsPauseOffered(status));
            InvalidateAll(app.window);
        }
        return;
    }
    if (app.gameStarted || actions.IsUpdateRunInProgress(app)) return;
    if (status.restartNeeded) {
        // A repeated restart for the same release: the report on its way
        // shows the failure instead.
        if (IsRepeatedRestart(app, status)) return;
        // Also a retry after a failed restart; reports still queued must not
        // start another copy.
        app.restartStarted = true;
        actions.RestartLauncher(app, status.swappedLauncherSha256);
        return;
    }
    if (IsPlayOffered(status) && status.clientPresent) {
        // lastCheckTick 0 means no check yet; unsigned subtraction copes with the tick wrapping,
        // so 0xFFFFFF00 then 0x100 gives 512 ms.
        if (app.lastCheckTick != 0 && actions.TickCount() - app.lastCheckTick <= kFreshCheckMs) {
            // The window closes only when the game launched; a failure leaves it open.
            if (actions.LaunchGame(app)) CloseWindowLater(app.window);
        } else {
            // No recent check: one is started, and launchAfterCheck carries the player's wish to
            // play past it.
            app.launchAfterCheck = true;
            actions.StartUpdateRun(app, false);
            InvalidateAll(app.window);
        }
        return;
    }
    // The folder is asked for only while unconfirmed and only when the launcher's own folder is
    // not an installation; cancelling the dialog ends the press.
    if (!app.folderConfirmed && actions.IsNotInstallation(GetLauncherDir())) {
        std::wstring folder;
        bool desktopShortcut = true;
        if (!actions.PickInstallFolder(app.window, folder, desktopShortcut)) return;
        app.desktopShortcut = desktopShortcut;
        if (!SamePath(folder, GetLauncherDir())) {
            // The copy carries on in the new folder; this launcher knows the
            // player's answer, and the copy it made is there to point at.
            if (actions.RelocateLauncher(app, folder)) {
                actions.MakeShortcuts(folder, desktopShortcut);
                CloseWindowLater(app.window);
            }
            return;
        }
        // Installing in place confirms the folder, and caches may be written there from now on.
        app.folderConfirmed = true;
        actions.KeepCachesInLauncherFolder();
    }
    app.updateRequested = true;
    actions.StartUpdateRun(app, true);
    InvalidateAll(app.window);
}

// The worker gets the new limit at once, whether or not it could be stored for the next start; 0
// removes the limit.
void OnDownloadLimitChosen(LauncherApp& app, std::uint32_t megabytesPerSecond) {
    app.update->downloadLimit.Set(DownloadLimitBytesPerSecond(megabytesPerSecond));
    std::uint32_t code = 0;
    const bool stored = app.actions->StoreDownloadLimit(megabytesPerSecond, code);
    const std::wstring limit =
        megabytesPerSecond == 0 ? L"download limit removed" : L"download limit set to " + DownloadLimitText(megabytesPerSecond);
    if (stored) LogFormat(L"%ls; stored for the next start", limit.c_str());
    else LogFormat(L"%ls; not stored for the next start (system error %u)", limit.c_str(), code);
    InvalidateAll(app.window);
}

// Ignored while the game runs or any run is in progress, as the main button is.
void OnRepairChosen(LauncherApp& app) {
    if (app.gameStarted || app.actions->IsUpdateRunInProgress(app)) return;
    LogLine(L"repair asked for by the player");
    OfferRepair(app.settings, false);
    app.actions->StartRepairRun(app);
    InvalidateAll(app.window);
}

}  // namespace varnholt
