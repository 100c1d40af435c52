#pragma once
// The main window's picture, drawn with GDI+ into an off-screen bitmap and
// copied to the screen in one step.

#include <windows.h>

namespace varnholt {

struct LauncherApp;

// Drives the indeterminate progress sweep: armed while a paint drew it.
constexpr UINT_PTR kSweepTimerId = 1;
constexpr UINT kSweepTimerMs = 60;

// WM_PAINT's drawing step: paints the client area into an off-screen bitmap,
// copies it to `target`, then arms or kills the sweep timer of `window`.
void PaintWindow(LauncherApp& app, HWND window, HDC target);

// Draws the whole picture into any device context; every pixel of the scaled
// 1000 x 600 layout is covered. Returns true when it drew the indeterminate
// sweep, so the caller knows to keep the animation timer running.
bool PaintContent(LauncherApp& app, HDC target);

}  // namespace varnholt
