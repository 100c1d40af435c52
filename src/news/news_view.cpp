/*
 * Scroll arithmetic of the news panel. The scroll bar's track and thumb are derived from the
 * content height and the scroll offset. Wheel, track press, thumb drag and key input all move
 * scrollOffset, either through ScrollNewsBy or by a direct set followed by ClampScroll. The input
 * rules take the fixed kNewsPanel, 232 units high, as the visible area.
 */
#include "news/news_view.h"

#include <algorithm>

namespace varnholt {
namespace {

// Upper bound first, lower bound second: when the content is shorter than viewHeight the first
// step goes negative and the second lifts it to 0.
void ClampScroll(NewsView& view) {
    view.scrollOffset = std::min(view.scrollOffset, view.contentHeight - view.viewHeight);
    view.scrollOffset = std::max(view.scrollOffset, 0);
}

std::int32_t PanelHeight() { return kNewsPanel.bottom - kNewsPanel.top; }

}  // namespace

std::optional<NewsScrollBar> GetNewsScrollBar(const NewsView& view, const NewsRect& panel) {
    const std::int32_t h = panel.bottom - panel.top;
    if (h <= 0 || view.contentHeight <= h) return std::nullopt;

    NewsScrollBar bar;
    bar.track = {panel.right, panel.top, panel.right + kNewsScrollHitWidth, panel.bottom};
    // The thumb length is the panel's share of the content: with h 232 and contentHeight 928 it is
    // 232*232/928 = 58, then raised to kNewsMinThumb and capped at h.
    auto length = static_cast<std::int32_t>(static_cast<double>(h) * h / view.contentHeight);
    length = std::min(std::max(length, kNewsMinThumb), h);
    const std::int32_t range = view.contentHeight - h;
    // The thumb's travel scales the offset: range 696 and scrollOffset 348 give (232-58)*348/696 =
    // 87 units below the track top.
    const std::int32_t offset =
        range > 0 ? static_cast<std::int32_t>(static_cast<double>(h - length) * view.scrollOffset / range) : 0;
    bar.thumb = {panel.right, panel.top + offset, panel.right + kNewsScrollHitWidth, panel.top + offset + length};
    return bar;
}

void ScrollNewsBy(NewsView& view, std::int32_t delta) {
    // Saturate rather than overflow on absurd wheel deltas.
    const std::int64_t moved = static_cast<std::int64_t>(view.scrollOffset) + delta;
    view.scrollOffset = static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, INT32_MIN, INT32_MAX));
    ClampScroll(view);
}

NewsRect GetNewsRepaintRect(float dpiScale) {
    const auto scaled = [dpiScale](std::int32_t units) { return static_cast<std::int32_t>(units * dpiScale); };
    return {scaled(14), scaled(kNewsPanel.top) - 2, scaled(494), scaled(kNewsPanel.bottom) + 2};
}

bool OnNewsWheel(NewsView& view, std::int32_t x, std::int32_t y, int wheelDelta) {
    if (!kNewsPanel.Contains(x, y)) return false;
    // A delta below 120 scrolls nothing but still reports true; 240 gives two notches, which
    // scrolls 80 units toward the top.
    const int notches = wheelDelta / 120;  // truncates toward zero
    ScrollNewsBy(view, -kNewsWheelStep * notches);
    return true;
}

NewsPress OnNewsButtonDown(NewsView& view, std::int32_t x, std::int32_t y, bool& draggingThumb,
                           std::int32_t& thumbGrabOffset) {
    NewsPress press;
    const auto bar = GetNewsScrollBar(view, kNewsPanel);
    if (!bar || !bar->track.Contains(x, y)) return press;
    press.onScrollBar = true;
    if (bar->thumb.Contains(x, y)) {
        draggingThumb = true;
        // The grab offset keeps the same point of the thumb under the cursor while it is dragged.
        thumbGrabOffset = y - bar->thumb.top;
        return press;
    }
    ScrollNewsBy(view, y >= bar->thumb.bottom ? PanelHeight() : -PanelHeight());
    press.repaint = true;
    return press;
}

bool OnNewsThumbDrag(NewsView& view, std::int32_t y, std::int32_t thumbGrabOffset) {
    const auto bar = GetNewsScrollBar(view, kNewsPanel);
    if (!bar) return true;
    const std::int32_t trackSpan = PanelHeight() - (bar->thumb.bottom - bar->thumb.top);
    const std::int32_t range = view.contentHeight - PanelHeight();
    if (trackSpan > 0 && range > 0) {
        const std::int32_t pos = std::clamp(y - thumbGrabOffset - kNewsPanel.top, 0, trackSpan);
        // This inverts the thumb mapping: with trackSpan 174 and range 696, pos 87 gives
        // scrollOffset 348.
        view.scrollOffset = static_cast<std::int32_t>(static_cast<double>(pos) * range / trackSpan);
        ClampScroll(view);
    }
    return true;
}

bool OnNewsKey(NewsView& view, NewsScrollKey key) {
    const std::int32_t before = view.scrollOffset;
    // A page of 212 leaves the last 20 units of the previous view on screen. Top and Bottom rely
    // on ScrollNewsBy saturating, then clamping to 0 or to the end.
    const std::int32_t page = PanelHeight() - kNewsKeyStep;
    switch (key) {
    case NewsScrollKey::LineUp: ScrollNewsBy(view, -kNewsKeyStep); break;
    case NewsScrollKey::LineDown: ScrollNewsBy(view, kNewsKeyStep); break;
    case NewsScrollKey::PageUp: ScrollNewsBy(view, -page); break;
    case NewsScrollKey::PageDown: ScrollNewsBy(view, page); break;
    case NewsScrollKey::Top: ScrollNewsBy(view, INT32_MIN); break;
    case NewsScrollKey::Bottom: ScrollNewsBy(view, INT32_MAX); break;
    }
    return view.scrollOffset != before;
}

}  // namespace varnholt
