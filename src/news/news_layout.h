#pragma once
// Word wrapping and the layout of the releases into lines. The arithmetic is
// separate from text measurement so it runs natively with a stand-in measure.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "news/news_view.h"

namespace varnholt {

enum class NewsFont { Heading = 0, Body = 1, Small = 2 };

// Width of a text in layout units.
using MeasureWidth = std::function<float(std::wstring_view text)>;

// Greedy wrap at spaces (U+0020 only); a word wider than `maxWidth` stays whole
// on its own line. An empty text gives one empty line.
std::vector<std::wstring> WrapWords(std::wstring_view text, std::int32_t maxWidth, const MeasureWidth& measure);

struct NewsLineHeights {
    std::int32_t heading = 0;
    std::int32_t body = 0;
    std::int32_t small = 0;
};

// Wraps `text` in `font` at `maxWidth`.
using WrapInFont = std::function<std::vector<std::wstring>(NewsFont font, std::wstring_view text, std::int32_t maxWidth)>;

// Rebuilds lines, contentHeight and layoutWidth; clears needsLayout.
void LayoutNewsLines(NewsView& view, std::int32_t width, const NewsLineHeights& heights, const WrapInFont& wrap);

constexpr wchar_t kNoNewsText[] = L"No news yet.";

}  // namespace varnholt
