#pragma once
// The window's copy of the release notes, its laid-out lines, the scroll bar
// and the mouse rules of the news panel. Pure arithmetic in layout units (96
// DPI), no Windows API.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "news/release.h"

namespace varnholt {

enum class NewsLineStyle : std::int32_t { Heading = 0, Meta = 1, Bullet = 2, Body = 3 };

struct NewsLine {
    NewsLineStyle style = NewsLineStyle::Body;
    std::wstring text;  // one line, drawn without further wrapping
    std::int32_t top = 0;  // from the top of the content
    std::int32_t height = 0;
    std::int32_t indent = 0;  // where the text starts, from the panel's left edge
    bool bullet = false;      // the first line of a bullet item: the bullet goes at the edge

    friend bool operator==(const NewsLine&, const NewsLine&) = default;
};

// Touched by the user-interface thread only.
struct NewsView {
    std::vector<NewsRelease> releases;
    std::wstring statusText;
    std::vector<NewsLine> lines;
    std::int32_t layoutWidth = 0;
    bool needsLayout = true;
    std::int32_t scrollOffset = 0;  // 0 .. max(0, contentHeight - viewHeight)
    std::int32_t contentHeight = 0;
    std::int32_t viewHeight = 0;
};

struct NewsRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(std::int32_t x, std::int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    friend bool operator==(const NewsRect&, const NewsRect&) = default;
};

// A bullet item's text stands this far in from the panel's edge, on every
// line; its first line has the bullet "•" at the edge.
constexpr std::int32_t kNewsBulletIndent = 14;
constexpr wchar_t kNewsBullet[] = L"\u2022";

// The news panel in the window; the scroll bar lies to its right.
constexpr NewsRect kNewsPanel{30, 174, 470, 406};

// Palette of the news text (ARGB).
constexpr std::uint32_t kNewsAccent = 0xFFF2D48A;
constexpr std::uint32_t kNewsMeta = 0xFFB08A6A;
constexpr std::uint32_t kNewsText = 0xFFE6DCCC;
constexpr std::uint32_t kNewsScrollTrack = 0x46FFFFFF;

// What the notes are drawn in: headings, version lines, text, the scroll
// bar's track and thumb. High contrast brings the system's colours.
struct NewsPalette {
    std::uint32_t heading = kNewsAccent;
    std::uint32_t meta = kNewsMeta;
    std::uint32_t text = kNewsText;
    std::uint32_t scrollTrack = kNewsScrollTrack;
    std::uint32_t scrollThumb = kNewsAccent;
};

constexpr std::int32_t kNewsScrollHitWidth = 16;
constexpr std::int32_t kNewsScrollBarGap = 6;
constexpr std::int32_t kNewsScrollBarWidth = 4;
constexpr std::int32_t kNewsMinThumb = 24;
constexpr std::int32_t kNewsWheelStep = 40;

// Hit areas (16 wide, from the panel's right edge) of the track and thumb.
struct NewsScrollBar {
    NewsRect track;
    NewsRect thumb;
};

// Nothing when the content fits the panel.
std::optional<NewsScrollBar> GetNewsScrollBar(const NewsView& view, const NewsRect& panel);

// Moves the content by `delta`, then clamps to the scrollable range.
void ScrollNewsBy(NewsView& view, std::int32_t delta);

// What a scroll invalidates, in window pixels: the panel and its scroll bar.
NewsRect GetNewsRepaintRect(float dpiScale);

// Mouse rules, at layout coordinates (pixels / dpiScale, rounded). The window
// applies the wheel and button-down rules only while the settings panel is
// closed.

// Wheel: true when the repaint region must be invalidated.
bool OnNewsWheel(NewsView& view, std::int32_t x, std::int32_t y, int wheelDelta);

struct NewsPress {
    bool onScrollBar = false;  // the press was the scroll bar's: capture the mouse
    bool repaint = false;      // invalidate the repaint region
};

// Left button down outside the window's buttons: a press on the thumb starts a
// drag (sets draggingThumb and thumbGrabOffset); a press elsewhere on the track
// pages by one panel height.
NewsPress OnNewsButtonDown(NewsView& view, std::int32_t x, std::int32_t y, bool& draggingThumb,
                           std::int32_t& thumbGrabOffset);

// Mouse move while dragging the thumb: true when the repaint region must be
// invalidated. (Button up simply clears draggingThumb and releases capture.)
bool OnNewsThumbDrag(NewsView& view, std::int32_t y, std::int32_t thumbGrabOffset);

// The keys that scroll the notes while they have the keyboard focus.
enum class NewsScrollKey : std::int32_t { LineUp, LineDown, PageUp, PageDown, Top, Bottom };

// An arrow moves half a wheel notch; a page keeps its last line in view.
constexpr std::int32_t kNewsKeyStep = 20;

// True when the view moved (the repaint region must be invalidated).
bool OnNewsKey(NewsView& view, NewsScrollKey key);

}  // namespace varnholt
