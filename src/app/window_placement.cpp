/*
 * Sizes and places the launcher window in screen pixels. SizedAt fits the scale to the work area
 * and builds a rectangle at the origin; CentreInWorkArea or KeepInWorkArea then moves it there.
 * The fit test and the final rectangle both go through ScaledLength, so they round alike.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cmath>

#include "app/window_layout.h"

namespace varnholt {
namespace {

bool Fits(float scale, const ScreenRect& area) {
    return ScaledLength(kLayoutWidth, scale) <= area.width() && ScaledLength(kLayoutHeight, scale) <= area.height();
}

WindowPlacement SizedAt(float wanted, const ScreenRect& workArea) {
    WindowPlacement placement;
    placement.scale = FitLayoutScale(wanted, workArea);
    placement.rect.right = ScaledLength(kLayoutWidth, placement.scale);
    placement.rect.bottom = ScaledLength(kLayoutHeight, placement.scale);
    return placement;
}

// Shifts the rectangle while keeping its width and height.
void MoveTo(ScreenRect& rect, int left, int top) {
    rect.right += left - rect.left;
    rect.bottom += top - rect.top;
    rect.left = left;
    rect.top = top;
}

}  // namespace

// Adding 0.5 before truncating rounds half up for non-negative values: 600 units at 1.25 give 750
// pixels.
int ScaledLength(int units, float scale) { return static_cast<int>(scale * static_cast<float>(units) + 0.5f); }

float FitLayoutScale(float wanted, const ScreenRect& workArea) {
    // An empty work area, or a wanted scale that already fits, returns the wanted scale unchanged.
    if (workArea.width() <= 0 || workArea.height() <= 0 || Fits(wanted, workArea)) return wanted;
    // Wanted 1.5 on a 1366 x 728 area: 1500 is too wide, and the minimum of 1.5, 1.366 and about
    // 1.2133 gives about 1213 x 728.
    float scale = std::min({wanted, static_cast<float>(workArea.width()) / kLayoutWidth,
                            static_cast<float>(workArea.height()) / kLayoutHeight});
    // Rounding may still give one pixel too many; step down to the next float.
    while (scale > 0.0f && !Fits(scale, workArea)) scale = std::nextafter(scale, 0.0f);
    return scale;
}

WindowPlacement CentreInWorkArea(float wanted, const ScreenRect& workArea) {
    // Integer halving puts an odd leftover pixel on the right and bottom.
    WindowPlacement placement = SizedAt(wanted, workArea);
    MoveTo(placement.rect, workArea.left + (workArea.width() - placement.rect.width()) / 2,
           workArea.top + (workArea.height() - placement.rect.height()) / 2);
    return placement;
}

// Work area 0 to 1920 wide and a window 1000 wide asked for at left 1500: min(1500, 920) gives
// 920, and max with 0 keeps 920.
WindowPlacement KeepInWorkArea(float wanted, int left, int top, const ScreenRect& workArea) {
    WindowPlacement placement = SizedAt(wanted, workArea);
    // Right and bottom first, so a window larger than an empty area keeps its
    // top-left corner inside it.
    left = std::max(std::min(left, workArea.right - placement.rect.width()), workArea.left);
    top = std::max(std::min(top, workArea.bottom - placement.rect.height()), workArea.top);
    MoveTo(placement.rect, left, top);
    return placement;
}

}  // namespace varnholt
