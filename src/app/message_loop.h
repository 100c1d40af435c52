#pragma once
// The launcher's message loop and its teardown.

#include <windows.h>

namespace varnholt {

struct LauncherApp;

constexpr DWORD kWorkerWaitMs = 5000;

// While the settings panel is open, Escape closes only the panel and Tab and
// the arrow keys move between its controls; Tab from its last control goes on
// to the window's drawn ones. True when `message` was consumed and must not
// be dispatched.
bool PreTranslateLauncherMessage(LauncherApp& app, MSG& message);

// Runs until WM_QUIT; returns its wParam (0 when GetMessageW failed).
int RunMessageLoop(LauncherApp& app);

// Destroys the settings controls, waits for the news thread, cancels and
// waits for the update thread, then releases the artwork. False when a worker
// outlived its wait: it still holds its own block, but the process must end
// without running static destructors under it.
bool EndLauncherApp(LauncherApp& app, DWORD waitMs = kWorkerWaitMs);

}  // namespace varnholt
