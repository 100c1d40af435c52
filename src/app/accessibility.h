#pragma once
// Microsoft Active Accessibility for the window's drawn controls: the object
// that WM_GETOBJECT hands to screen readers (and, through its bridge, to UI
// Automation), and the events that tell them what changed.

#include <windows.h>

#include <wrl/client.h>

#include <vector>

#include "app/accessible_tree.h"
#include "util/handles.h"

namespace varnholt {

struct LauncherApp;
class WindowAccessible;

// A private message that the accessible object posts for a default action:
// the press happens in the window's own loop, not inside a reader's call,
// which may come from another process and must not wait on a dialog.
constexpr UINT MSG_ACCESSIBLE_ACTION = WM_APP + 3;

// Owns the window's one accessible object. Readers may keep their reference
// after the window is gone: Disconnect (on WM_DESTROY) leaves the object
// alive but answering every call with CO_E_OBJNOTCONNECTED.
class WindowAccessibility {
public:
    WindowAccessibility();
    WindowAccessibility(const WindowAccessibility&) = delete;
    WindowAccessibility& operator=(const WindowAccessibility&) = delete;
    ~WindowAccessibility();

    // WM_GETOBJECT: the reference for OBJID_CLIENT; false for any other
    // object, which DefWindowProc answers.
    bool Answer(LauncherApp& app, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Raises NotifyWinEvent for what changed since the last call: a name, a
    // value, a state, the focus.
    void Announce(LauncherApp& app);

    void Disconnect();

private:
    ComScope com_;  // first: COM stays up on this thread while the object is handed out
    Microsoft::WRL::ComPtr<WindowAccessible> object_;
    std::vector<AccessibleElement> told_;
};

}  // namespace varnholt
