#pragma once
// Where the window goes on a monitor: at the largest scale, up to the one the
// monitor's DPI asks for, at which the whole 1000 x 600 layout fits the
// monitor's work area, and always inside that area. Pure arithmetic in screen
// pixels, no Windows API.

namespace varnholt {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    friend constexpr bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct WindowPlacement {
    float scale = 1.0f;  // pixels per layout unit
    ScreenRect rect;     // the window, in screen pixels
};

// Pixels of a length in layout units at `scale`, rounded half up.
int ScaledLength(int units, float scale);

// The largest scale not above `wanted` at which the scaled layout fits the
// work area; `wanted` itself when the area is empty.
float FitLayoutScale(float wanted, const ScreenRect& workArea);

// The window at the fitted scale, centred in the work area.
WindowPlacement CentreInWorkArea(float wanted, const ScreenRect& workArea);

// The window at the fitted scale with its top-left corner at (left, top), moved
// only as far as it takes to lie inside the work area.
WindowPlacement KeepInWorkArea(float wanted, int left, int top, const ScreenRect& workArea);

}  // namespace varnholt
