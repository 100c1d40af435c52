#pragma once
// The borderless main window: creation, the window procedure and the input
// rules. Positions are handled in 96-DPI layout units (1000 x 600).

#include <windows.h>

#include <cstdint>

#include "app/window_layout.h"

namespace varnholt {

struct LauncherApp;

constexpr const wchar_t* kWindowClassName = L"VarnholtLauncherWindow";
// PLAY starts the game at once within this time after the last run ended.
constexpr std::uint32_t kFreshCheckMs = 30000;

// The target under a point in layout units; the settings panel hides the news
// link and brings its own close cross.
std::int32_t HitTest(int x, int y, bool settingsOpen);

// A client pixel coordinate in layout units: rounded half up after dividing.
int ToLayoutUnits(int pixel, float dpiScale);
// The signed 16-bit client coordinates of a mouse message, in layout units.
POINT LayoutPointFromLParam(LPARAM lParam, float dpiScale);

// Registers the window class (once) and creates the window, hidden, with `app`
// attached; no artwork, controls or workers. Null on failure.
HWND CreateLauncherWindow(LauncherApp& app, HINSTANCE instance);

// Loads the artwork, creates and shows the window with its settings controls,
// and starts the news thread and the first check. False when no window could
// be made (a damaged artwork has been reported to the player).
bool CreateMainWindow(LauncherApp& app, HINSTANCE instance, bool relaunch);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The action of the target under a point in layout units.
void OnClick(LauncherApp& app, int x, int y);

// The action of a drawn control (a hit id), however it was pressed.
void PressControl(LauncherApp& app, std::int32_t hitId);

// The main button: pause or resume the downloads, restart, play, re-check
// then play, or install/update.
void OnMainButton(LauncherApp& app);

// The settings panel's launcher settings: a download limit picked (MB/s, 0:
// none) applies to the running downloads at once and is stored per user; a
// repair starts when no run is going on.
void OnDownloadLimitChosen(LauncherApp& app, std::uint32_t megabytesPerSecond);
void OnRepairChosen(LauncherApp& app);

}  // namespace varnholt
