#pragma once
// The window's keyboard: Tab and Shift+Tab through the drawn controls (and
// through the settings panel's, when it is open), Enter and Space to press,
// the notes' scroll keys, and the focus ring that Windows keeps hidden until
// the keyboard is used.

#include <windows.h>

#include "app/focus_order.h"

namespace varnholt {

struct LauncherApp;

// The facts that Tab decides on, as the window stands now.
FocusFacts CurrentFocusFacts(const LauncherApp& app);

// Gives the focus to a drawn control (None: the window itself), repaints
// the ring and tells screen readers.
void SetFocusItem(LauncherApp& app, FocusItem item);

// Shows the focus ring from now on, as any keyboard navigation does: the
// window's children share the state (WM_CHANGEUISTATE).
void ShowFocusCues(LauncherApp& app);

// The ring's state at creation: hidden, unless the player asked Windows to
// show keyboard cues always (SPI_GETKEYBOARDCUES).
void InitialiseFocusCues(LauncherApp& app);

// WM_UPDATEUISTATE: Windows (or a control's dialog keys) showed or hid the ring.
void OnUpdateUiState(LauncherApp& app, WPARAM wParam);

// WM_KEYDOWN of the window: true when the key was one of the window's.
bool OnWindowKeyDown(LauncherApp& app, WPARAM key, LPARAM flags);

// Presses a drawn control as a click or Enter would; the notes and the
// window itself press the main button, as a dialog's default button.
void PressFocusItem(LauncherApp& app, FocusItem item);

// A key message for a settings panel control: Tab from its last control (or
// Shift+Tab from its first) leaves the panel for the window's drawn
// controls. True when it did; other keys are the dialog keys' to handle.
bool LeavePanelByTab(LauncherApp& app, const MSG& message);

// WM_SETFOCUS and WM_KILLFOCUS of the window: the ring shows only while the
// window has the keyboard focus; a focus that went into the panel counts as
// the panel's, and comes back to SETTINGS when the panel closes.
void OnWindowFocus(LauncherApp& app, bool gained, HWND other);

// WM_ACTIVATE: the panel's control that had the focus gets it back when
// the window is activated again, as in a dialog. True when it did.
bool OnWindowActivate(LauncherApp& app, WPARAM wParam);

}  // namespace varnholt
