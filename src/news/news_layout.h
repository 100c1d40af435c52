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

// The work of a layout is bounded whatever the feed holds (a feed may be up to
// 4 MiB): at most this many lines, the last of which points to the website
// when the notes were longer...
constexpr std::size_t kMaxNewsLines = 2000;
constexpr wchar_t kMoreOnTheWebsiteText[] = L"The rest of these notes is on the website.";
// ...and no line text longer than this: more characters than the panel can
// show, so a longer word is cut where the panel's clip would cut it anyway,
// and a longer candidate line is too wide without being measured.
constexpr std::size_t kMaxNewsLineChars = 512;

constexpr std::size_t kNoLineLimit = static_cast<std::size_t>(-1);

// Greedy wrap at spaces (U+0020 only): each line takes as many words as fit
// `maxWidth`; a word wider than that stays on its own line (cut to
// kMaxNewsLineChars). Spaces at the start of a line vanish. An empty text
// gives one empty line. Stops after `maxLines` lines. Each line costs a few
// measurements, not one per word: the search starts from the previous line's
// word count.
std::vector<std::wstring> WrapWords(std::wstring_view text, std::int32_t maxWidth, const MeasureWidth& measure,
                                    std::size_t maxLines = kNoLineLimit);

struct NewsLineHeights {
    std::int32_t heading = 0;
    std::int32_t body = 0;
    std::int32_t small = 0;
};

// Wraps `text` in `font` at `maxWidth`, at most `maxLines` lines.
using WrapInFont = std::function<std::vector<std::wstring>(NewsFont font, std::wstring_view text,
                                                           std::int32_t maxWidth, std::size_t maxLines)>;

// Rebuilds lines, contentHeight and layoutWidth; clears needsLayout. At most
// kMaxNewsLines lines: notes that need more end in kMoreOnTheWebsiteText.
void LayoutNewsLines(NewsView& view, std::int32_t width, const NewsLineHeights& heights, const WrapInFont& wrap);

constexpr wchar_t kNoNewsText[] = L"No news yet.";

// A screen reader gets the notes as text of at most this many characters,
// then kMoreOnTheWebsiteText, as the panel ends long notes.
constexpr std::size_t kMaxNewsPlainChars = 65536;

// The notes as a screen reader reads them, one line per title, version line,
// heading, bullet item (led by the bullet) and paragraph; the panel's status
// text (or kNoNewsText) while there are none.
std::wstring NewsPlainText(const NewsView& view);

}  // namespace varnholt
