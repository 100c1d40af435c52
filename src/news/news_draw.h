#pragma once
// Measuring, laying out and drawing the news panel with GDI+.

#include <string>
#include <string_view>
#include <vector>

#include "gfx/gdiplus_owners.h"
#include "news/news_view.h"

namespace varnholt {

// WrapWords measured with GdipMeasureString (generic typographic format,
// trailing spaces measured).
std::vector<std::wstring> WrapText(GpGraphics* graphics, GpFont* font, std::wstring_view text, int maxWidth);

// Line height of a font: the measured box of "Ay", rounded.
std::int32_t MeasureLineHeight(GpGraphics* graphics, GpFont* font);

// Lays the view out at `width` with the heading, body and small fonts.
void LayoutNews(NewsView& view, GpGraphics* graphics, std::int32_t width, GpFont* headingFont, GpFont* bodyFont,
                GpFont* smallFont);

// Lays out when needed, clamps the scroll offset and draws the visible lines
// clipped to `panel`, then the scroll bar to the panel's right. The graphics'
// world transform carries the DPI scale.
void DrawNews(NewsView& view, GpGraphics* graphics, const NewsRect& panel, GpFont* headingFont, GpFont* bodyFont,
              GpFont* smallFont, const NewsPalette& palette = NewsPalette{});

}  // namespace varnholt
