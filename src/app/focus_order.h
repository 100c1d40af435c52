#pragma once
// Which of the window's drawn controls has the keyboard focus, and where Tab
// takes it: plain data, no Windows API. The settings panel's controls are
// real windows that move the focus among themselves; here they are one stop.

#include <cstdint>
#include <span>

namespace varnholt {

enum class FocusItem : std::int32_t {
    None = 0,  // the window itself: Enter presses the main button
    MainButton,
    Settings,
    ReleaseNotes,
    NewsLink,
    Minimize,
    Close,
    SettingsClose,  // the panel's cross
    Panel,          // the settings panel's own controls
};

struct FocusFacts {
    bool settingsOpen = false;
    bool mainButtonDimmed = false;  // a check runs, or the game was started
    bool panelHasTabStop = true;    // some control of the open panel takes the focus
};

// Every stop in Tab order, available or not: with the panel closed the main
// button, SETTINGS, the release notes, the website link, minimise and close;
// with it open the panel's controls and its cross first, then the window's.
std::span<const FocusItem> FocusOrder(bool settingsOpen);

// Whether Tab may stop there now: it is shown and not dimmed.
bool IsFocusable(FocusItem item, const FocusFacts& facts);

// The next stop from `from` (backwards for Shift+Tab), round the end, past
// what cannot take the focus; from None (or a stop not shown) the first or
// the last. None when nothing can take it.
FocusItem NextFocus(FocusItem from, bool backwards, const FocusFacts& facts);

// Where a remembered focus stands once the panel opened or closed: the
// panel's stops fall back to SETTINGS, which opened it; the notes and the
// link, hidden behind the panel, to the window itself.
FocusItem SettleFocus(FocusItem item, const FocusFacts& facts);

}  // namespace varnholt
