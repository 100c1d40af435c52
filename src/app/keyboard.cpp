/*
 * Handles the keyboard for the window's drawn controls. app.focus holds the drawn focus, and the
 * settings panel counts as one stop whose real child windows hold the Windows focus. Tab moves
 * through focus_order, and LeavePanelByTab steps out of the panel at its ends. Enter and Space
 * press the focused item, and the scroll keys move the notes. Changes to the focus repaint the
 * window, and SetFocusItem and OnWindowFocus also announce them to accessibility. The focus cues
 * follow the system setting and WM_UPDATEUISTATE.
 */
#include "app/keyboard.h"

#include <vector>

#include "app/accessibility.h"
#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/window_content.h"

namespace varnholt {
namespace {

void Invalidate(const LauncherApp& app) {
    if (app.window) ::InvalidateRect(app.window, nullptr, FALSE);
}

// The settings panel's controls that Tab stops at, in Tab order (creation order).
std::vector<HWND> PanelTabStops(const LauncherApp& app) {
    // Empty while the panel is hidden. A control counts only when it is visible, a tab stop and
    // enabled.
    std::vector<HWND> stops;
    if (!app.settings.visible) return stops;
    for (HWND control : app.settings.controls) {
        const LONG style = ::GetWindowLongW(control, GWL_STYLE);
        if ((style & WS_VISIBLE) && (style & WS_TABSTOP) && !(style & WS_DISABLED)) stops.push_back(control);
    }
    return stops;
}

// The panel's control that holds `window`, if any (a list's parts are windows of their own).
HWND PanelControlOf(const LauncherApp& app, HWND window) {
    // Climbs from the child window up to the window that sits directly under app.window. Stops on
    // null or on app.window itself, and then accepts only one of the panel's own controls.
    while (window && app.window && window != app.window && ::GetParent(window) != app.window)
        window = ::GetParent(window);
    if (!window || window == app.window) return nullptr;
    for (HWND control : app.settings.controls)
        if (control == window) return control;
    return nullptr;
}

// Moves the keyboard focus to `item`: a drawn control, or the panel's first
// (or, going backwards, last) control.
void FocusStop(LauncherApp& app, FocusItem item, bool backwards) {
    // With no tab stop in the panel, nothing changes. Otherwise the Windows focus goes to a child
    // control while app.focus records the panel as a whole.
    if (item == FocusItem::Panel) {
        const std::vector<HWND> stops = PanelTabStops(app);
        if (stops.empty()) return;
        app.focus = FocusItem::Panel;
        ::SetFocus(backwards ? stops.back() : stops.front());
        Invalidate(app);
        return;
    }
    // Takes the Windows focus back from a panel control before marking the drawn item.
    if (::GetFocus() != app.window) ::SetFocus(app.window);
    SetFocusItem(app, item);
}

void OnTab(LauncherApp& app) {
    ShowFocusCues(app);
    const FocusFacts facts = CurrentFocusFacts(app);
    // GetKeyState sets the high bit while the key is down, which makes the SHORT negative.
    const bool backwards = ::GetKeyState(VK_SHIFT) < 0;
    // Settling first means that a stop left over from before the panel opened or closed steps from
    // where it now stands.
    FocusStop(app, NextFocus(SettleFocus(app.focus, facts), backwards, facts), backwards);
}

bool ScrollNotesByKey(LauncherApp& app, WPARAM key) {
    NewsScrollKey scroll;
    switch (key) {
    case VK_UP: scroll = NewsScrollKey::LineUp; break;
    case VK_DOWN: scroll = NewsScrollKey::LineDown; break;
    case VK_PRIOR: scroll = NewsScrollKey::PageUp; break;
    case VK_NEXT: scroll = NewsScrollKey::PageDown; break;
    case VK_HOME: scroll = NewsScrollKey::Top; break;
    case VK_END: scroll = NewsScrollKey::Bottom; break;
    default: return false;
    }
    // The notes are the only thing that scrolls: the keys reach them also
    // while nothing else has the focus.
    const FocusItem focus = SettleFocus(app.focus, CurrentFocusFacts(app));
    // The key still counts as handled when the panel is open or another control has the focus; it
    // just scrolls nothing.
    if (app.settings.visible || (focus != FocusItem::ReleaseNotes && focus != FocusItem::None)) return true;
    if (OnNewsKey(app.newsView, scroll)) {
        // Only the news area is repainted, at the current DPI scale.
        const NewsRect r = GetNewsRepaintRect(app.dpiScale);
        const RECT rect{r.left, r.top, r.right, r.bottom};
        ::InvalidateRect(app.window, &rect, FALSE);
    }
    return true;
}

}  // namespace

FocusFacts CurrentFocusFacts(const LauncherApp& app) {
    FocusFacts facts;
    facts.settingsOpen = app.settings.visible;
    // Dimming is judged from a status snapshot taken under the worker's lock.
    facts.mainButtonDimmed = IsMainButtonDimmed(app, CopyUpdateStatus(*app.update));
    facts.panelHasTabStop = !PanelTabStops(app).empty();
    return facts;
}

void SetFocusItem(LauncherApp& app, FocusItem item) {
    if (app.focus != item) {
        app.focus = item;
        Invalidate(app);
    }
    // Announce runs even when the item is unchanged, because it reports only the differences from
    // its last call.
    app.accessibility.Announce(app);
}

void ShowFocusCues(LauncherApp& app) {
    // Clearing UISF_HIDEFOCUS asks the system to show focus rectangles.
    if (app.window) ::SendMessageW(app.window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    // Where the system keeps no such state (Wine), the message changes nothing.
    if (app.focusCuesHidden) {
        app.focusCuesHidden = false;
        Invalidate(app);
    }
}

void InitialiseFocusCues(LauncherApp& app) {
    BOOL always = FALSE;
    // The cues start visible only when the query succeeds and the system shows keyboard cues at
    // all times.
    app.focusCuesHidden = !(::SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &always, 0) && always);
}

void OnUpdateUiState(LauncherApp& app, WPARAM wParam) {
    if (!(HIWORD(wParam) & UISF_HIDEFOCUS)) return;
    // Only UIS_SET and UIS_CLEAR change the flag; other actions, such as UIS_INITIALIZE, are
    // ignored by the test below.
    const bool hidden = LOWORD(wParam) == UIS_SET;
    if ((LOWORD(wParam) == UIS_SET || LOWORD(wParam) == UIS_CLEAR) && hidden != app.focusCuesHidden) {
        app.focusCuesHidden = hidden;
        Invalidate(app);
    }
}

// With no drawn control of its own to press, the focus (the notes, the window, the panel or the
// main button itself) presses the main button.
void PressFocusItem(LauncherApp& app, FocusItem item) {
    switch (item) {
    case FocusItem::Settings: PressControl(app, kHitSettings); break;
    case FocusItem::NewsLink: PressControl(app, kHitNewsLink); break;
    case FocusItem::Minimize: PressControl(app, kHitMinimize); break;
    case FocusItem::Close: PressControl(app, kHitClose); break;
    case FocusItem::SettingsClose: PressControl(app, kHitSettingsClose); break;
    case FocusItem::MainButton:
    case FocusItem::ReleaseNotes:
    case FocusItem::None:
    case FocusItem::Panel: PressControl(app, kHitMainButton); break;
    }
}

bool OnWindowKeyDown(LauncherApp& app, WPARAM key, LPARAM flags) {
    // A key held down repeats; a press is the first stroke only.
    const bool repeated = (flags & (1 << 30)) != 0;
    const FocusItem focus = SettleFocus(app.focus, CurrentFocusFacts(app));
    switch (key) {
    case VK_TAB:
        OnTab(app);
        return true;
    case VK_RETURN:
        if (!repeated) PressFocusItem(app, focus);
        return true;
    case VK_SPACE:
        // Unlike Enter, Space presses nothing while the window itself or the notes have the focus.
        if (!repeated && focus != FocusItem::None && focus != FocusItem::ReleaseNotes) PressFocusItem(app, focus);
        return true;
    default:
        return ScrollNotesByKey(app, key);
    }
}

bool LeavePanelByTab(LauncherApp& app, const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
    const HWND control = PanelControlOf(app, message.hwnd);
    const std::vector<HWND> stops = PanelTabStops(app);
    if (!control || stops.empty()) return false;
    const bool backwards = ::GetKeyState(VK_SHIFT) < 0;
    // Only the last stop going forwards, or the first going backwards, leaves the panel; otherwise
    // the message goes on as usual.
    if (control != (backwards ? stops.front() : stops.back())) return false;
    ShowFocusCues(app);
    // Panel sits first in the open order, so forwards reaches the settings cross and backwards
    // reaches Close.
    FocusStop(app, NextFocus(FocusItem::Panel, backwards, CurrentFocusFacts(app)), backwards);
    return true;
}

void OnWindowFocus(LauncherApp& app, bool gained, HWND other) {
    app.hasKeyboardFocus = gained;
    // When the focus goes to a panel control, the drawn focus becomes the panel, unless nothing
    // was focused before.
    if (!gained && PanelControlOf(app, other) && app.focus != FocusItem::None) app.focus = FocusItem::Panel;
    if (gained) app.focus = SettleFocus(app.focus, CurrentFocusFacts(app));
    Invalidate(app);
    app.accessibility.Announce(app);
}

bool OnWindowActivate(LauncherApp& app, WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        // On deactivation this remembers which panel control had the focus, or null if none did.
        app.panelFocus = PanelControlOf(app, ::GetFocus());
        return false;
    }
    // The remembered control gets the focus back only while the panel is open, the window is not
    // minimised and the control is still visible and enabled. The return value is true only when
    // the focus was placed here.
    if (!app.settings.visible || !app.panelFocus || ::IsIconic(app.window) || !::IsWindowVisible(app.panelFocus) ||
        !::IsWindowEnabled(app.panelFocus))
        return false;
    ::SetFocus(app.panelFocus);
    return true;
}

}  // namespace varnholt
