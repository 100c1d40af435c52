#pragma once
// The main window's picture, drawn with GDI+ into an off-screen bitmap and
// copied to the screen in one step.

#include <windows.h>

#include <string>

#include "app/status_line.h"
#include "gfx/gdiplus_owners.h"
#include "util/handles.h"

namespace varnholt {

struct LauncherApp;

// The layers under everything that changes (photograph, footer ground with its
// fade and separator, emblem), drawn once for a scale and copied into every
// paint: scaling the photograph is most of a paint's cost. The progress frame
// and the main button's four images are drawn over changing parts, so they are
// kept apart, each resampled once to its size at that scale.
struct PaintBackground {
    unique_hgdiobj bitmap;  // null until the first paint
    unique_gp_image frame;  // each empty when it could not be made
    unique_gp_image playButton;
    unique_gp_image updateButton;
    unique_gp_image pauseButton;
    unique_gp_image resumeButton;
    float scale = 0.0f;
};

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

// The status line as painting lays it out over the progress track at the
// window's scale: its lines and their font size.
StatusLineFit LayoutStatusLine(const LauncherApp& app, const std::wstring& text);

// Lays the news out for the panel at the window's scale, measured as painting
// draws it. The window calls it when the notes or the scale change, so no
// paint has to.
void LayoutNewsPanel(LauncherApp& app);

}  // namespace varnholt
