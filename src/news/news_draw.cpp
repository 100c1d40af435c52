/*
 * Measures, lays out and paints the news panel through the GDI+ flat API. Text is measured with a
 * clone of the generic typographic format. LayoutNews gives LayoutNewsLines a wrap callback that
 * picks the heading, body or small font and wraps through WrapWords. DrawNews lays out again only
 * when the view asks for it or the width changed. It then paints the visible lines under a clip,
 * and the scroll bar when GetNewsScrollBar returns one.
 */
#include "news/news_draw.h"

#include "gfx/artwork.h"
#include "news/news_layout.h"

namespace varnholt {
namespace {

// Clones the generic format so flags can be added without changing it; a failed get or clone
// returns an empty owner, whose null pointer callers pass on as is.
unique_gp_string_format TypographicFormat(INT extraFlags) {
    GpStringFormat* generic = nullptr;
    unique_gp_string_format format;
    if (gdip::GdipStringFormatGetGenericTypographic(&generic) != Gdiplus::Ok) return format;
    if (gdip::GdipCloneStringFormat(generic, format.put()) != Gdiplus::Ok) return format;
    INT flags = 0;
    // extraFlags are ORed into the clone's existing flags rather than replacing them.
    gdip::GdipGetStringFormatFlags(format.get(), &flags);
    gdip::GdipSetStringFormatFlags(format.get(), flags | extraFlags);
    return format;
}

// WrapWords measured in `font` with an already made measuring format.
std::vector<std::wstring> WrapMeasured(GpGraphics* graphics, GpFont* font, GpStringFormat* format,
                                       std::wstring_view text, std::int32_t maxWidth,
                                       std::size_t maxLines = kNoLineLimit) {
    // The measuring lambda holds references, which is fine because WrapWords calls it only during
    // this call.
    return WrapWords(
        text, maxWidth,
        [&](std::wstring_view candidate) { return MeasureTextWidth(graphics, font, format, candidate); }, maxLines);
}

unique_gp_brush SolidBrush(std::uint32_t argb) {
    unique_gp_brush brush;
    Gdiplus::GpSolidFill* fill = nullptr;
    // A failed create leaves the owner empty.
    if (gdip::GdipCreateSolidFill(argb, &fill) == Gdiplus::Ok) brush.reset(fill);
    return brush;
}

}  // namespace

std::vector<std::wstring> WrapText(GpGraphics* graphics, GpFont* font, std::wstring_view text, int maxWidth) {
    const unique_gp_string_format format = TypographicFormat(Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    return WrapMeasured(graphics, font, format.get(), text, maxWidth);
}

std::int32_t MeasureLineHeight(GpGraphics* graphics, GpFont* font) {
    const Gdiplus::RectF layout(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    // A zero layout rectangle measures the string without bounds. Rounding adds 0.5 and truncates,
    // so a height of 17.6 becomes 18.
    gdip::GdipMeasureString(graphics, L"Ay", 2, font, &layout, nullptr, &box, nullptr, nullptr);
    return static_cast<std::int32_t>(box.Height + 0.5f);
}

void LayoutNews(NewsView& view, GpGraphics* graphics, std::int32_t width, GpFont* headingFont, GpFont* bodyFont,
                GpFont* smallFont) {
    const NewsLineHeights heights{MeasureLineHeight(graphics, headingFont), MeasureLineHeight(graphics, bodyFont),
                                  MeasureLineHeight(graphics, smallFont)};
    // One measuring format serves every wrap call of this layout.
    const unique_gp_string_format format = TypographicFormat(Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    LayoutNewsLines(view, width, heights,
                    [&](NewsFont which, std::wstring_view text, std::int32_t maxWidth, std::size_t maxLines) {
                        GpFont* font = which == NewsFont::Heading ? headingFont
                                       : which == NewsFont::Small ? smallFont
                                                                  : bodyFont;
                        return WrapMeasured(graphics, font, format.get(), text, maxWidth, maxLines);
                    });
}

void DrawNews(NewsView& view, GpGraphics* graphics, const NewsRect& panel, GpFont* headingFont, GpFont* bodyFont,
              GpFont* smallFont, const NewsPalette& palette) {
    const std::int32_t width = panel.right - panel.left;
    const std::int32_t height = panel.bottom - panel.top;
    // Set before layout and scrolling so that the clamp uses the panel's current height.
    view.viewHeight = height;
    if (view.needsLayout || width != view.layoutWidth) {
        LayoutNews(view, graphics, width, headingFont, bodyFont, smallFont);
        // A zero step moves nothing; it only brings the offset back within the new content height.
        ScrollNewsBy(view, 0);
    }

    gdip::GdipSetClipRectI(graphics, panel.left, panel.top, width, height, Gdiplus::CombineModeReplace);
    const unique_gp_brush accent = SolidBrush(palette.heading);
    const unique_gp_brush meta = SolidBrush(palette.meta);
    const unique_gp_brush text = SolidBrush(palette.text);
    // Lines are already wrapped, so drawing uses NoWrap with a zero-size rectangle, and text runs
    // from its origin.
    const unique_gp_string_format format = TypographicFormat(Gdiplus::StringFormatFlagsNoWrap);

    for (const NewsLine& line : view.lines) {
        // line.top is measured from the content's top; with panel.top 100, line.top 300 and
        // scrollOffset 250, y is 150.
        const std::int32_t y = panel.top + line.top - view.scrollOffset;
        // Lines entirely above the panel are skipped, but the loop goes on to the ones below them.
        if (y + line.height < panel.top) continue;
        // A line is whole or not there at the bottom: the link lies just below.
        if (y + line.height > panel.bottom) break;
        GpFont* font = bodyFont;
        GpBrush* brush = text.get();
        if (line.style == NewsLineStyle::Heading) {
            font = headingFont;
            brush = accent.get();
        } else if (line.style == NewsLineStyle::Meta) {
            font = smallFont;
            brush = meta.get();
        }
        const Gdiplus::RectF at(static_cast<float>(panel.left + line.indent), static_cast<float>(y), 0.0f, 0.0f);
        gdip::GdipDrawString(graphics, line.text.c_str(), static_cast<INT>(line.text.size()), font, &at,
                             format.get(), brush);
        if (line.bullet) {
            const Gdiplus::RectF edge(static_cast<float>(panel.left), static_cast<float>(y), 0.0f, 0.0f);
            // The bullet sits at the panel's edge, inside the indent that shifts the item's text.
            gdip::GdipDrawString(graphics, kNewsBullet, 1, font, &edge, format.get(), brush);
        }
    }
    gdip::GdipResetClip(graphics);

    if (const auto bar = GetNewsScrollBar(view, panel)) {
        // The bar lies outside the panel, past the gap, which is why the clip was reset first.
        const INT x = panel.right + kNewsScrollBarGap;
        const unique_gp_brush track = SolidBrush(palette.scrollTrack);
        const unique_gp_brush thumb = SolidBrush(palette.scrollThumb);
        gdip::GdipFillRectangleI(graphics, track.get(), x, panel.top, kNewsScrollBarWidth, height);
        gdip::GdipFillRectangleI(graphics, thumb.get(), x, bar->thumb.top, kNewsScrollBarWidth,
                                 bar->thumb.bottom - bar->thumb.top);
    }
}

}  // namespace varnholt
