#pragma once
// Where the window's parts sit, in 96-DPI layout units (1000 x 600). Hit-testing
// and painting read the same rectangles, so what is drawn is what is hit.

#include <cstdint>

namespace varnholt {

// The drawn controls as the mouse finds them.
enum HitId : std::int32_t {
    kHitNone = 0,
    kHitClose = 1,
    kHitMinimize = 2,
    kHitSettings = 3,
    kHitMainButton = 4,
    kHitNewsLink = 5,
    kHitSettingsClose = 6,
};

struct LayoutRect {
    int left, top, right, bottom;  // right and bottom lie just outside

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr int centreX() const { return (left + right) / 2; }
    constexpr int centreY() const { return (top + bottom) / 2; }
    constexpr bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

constexpr int kLayoutWidth = 1000;
constexpr int kLayoutHeight = 600;
// Below this y the window can be dragged wherever no button is hit.
constexpr int kCaptionStripHeight = 46;

constexpr LayoutRect kCloseButtonRect{956, 10, 990, 36};
constexpr LayoutRect kMinimizeButtonRect{918, 10, 952, 36};
constexpr LayoutRect kSettingsButtonRect{24, 470, 156, 508};
constexpr LayoutRect kMainButtonRect{740, 466, 980, 576};
constexpr LayoutRect kNewsLinkRect{30, 412, 280, 430};
constexpr LayoutRect kSettingsCloseRect{680, 144, 702, 166};

// The photograph, the footer below it and the emblem over its corner.
constexpr LayoutRect kHeaderRect{0, 0, kLayoutWidth, 444};
constexpr LayoutRect kFooterRect{0, 444, kLayoutWidth, kLayoutHeight};
constexpr LayoutRect kEmblemRect{30, 22, 142, 134};

// The rounded pane behind the news, and the wider one behind the settings.
constexpr LayoutRect kNewsPaneRect{14, 132, 494, 438};
constexpr LayoutRect kSettingsPaneRect{14, 132, 714, 438};

// The progress frame image along the bottom.
constexpr LayoutRect kProgressFrameRect{176, 468, 716, 585};

}  // namespace varnholt
