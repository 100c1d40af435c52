#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "news/news_layout.h"
#include "news/news_view.h"

using namespace varnholt;

namespace {

// Stand-in fonts: every character is 5 units wide in each font.
constexpr float kCharWidth = 5.0f;
constexpr NewsLineHeights kHeights{18, 15, 12};

float FakeWidth(std::wstring_view text) { return kCharWidth * static_cast<float>(text.size()); }

void Layout(NewsView& view, std::int32_t width) {
    LayoutNewsLines(view, width, kHeights,
                    [](NewsFont, std::wstring_view text, std::int32_t maxWidth, std::size_t maxLines) {
                        return WrapWords(text, maxWidth, FakeWidth, maxLines);
                    });
}

NewsRelease Release(std::wstring version, std::wstring date, std::wstring title, std::vector<NewsBlock> blocks) {
    return NewsRelease{std::move(version), std::move(date), std::move(title), std::move(blocks)};
}

NewsView ViewWithContent(std::int32_t contentHeight) {
    NewsView view;
    view.contentHeight = contentHeight;
    view.viewHeight = kNewsPanel.bottom - kNewsPanel.top;
    view.needsLayout = false;
    return view;
}

}  // namespace

TEST(WrapWords, BreaksAtSpacesOnly) {
    const struct {
        const wchar_t* text;
        std::int32_t maxWidth;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"", 100, {L""}},
        {L"one two three", 100, {L"one two three"}},
        {L"one two three", 35, {L"one two", L"three"}},                  // "one two" is exactly 35
        {L"one two three", 34, {L"one", L"two", L"three"}},
        {L"unbreakableword x", 20, {L"unbreakableword", L"x"}},          // too wide, stays whole
        {L"  lead", 100, {L"lead"}},                                      // leading spaces vanish
        {L"a  b", 100, {L"a  b"}},                                         // inner spaces survive
        {L"tab\tand\nnewline stay", 60, {L"tab\tand\nnewline", L"stay"}},  // only U+0020 breaks
    };
    for (const auto& c : cases) EXPECT_EQ(WrapWords(c.text, c.maxWidth, FakeWidth), c.lines) << c.text;
}

namespace {

// The wrap as a reader would do it: word by word, measuring each candidate.
std::vector<std::wstring> WordByWordWrap(std::wstring_view text, std::int32_t maxWidth, const MeasureWidth& measure) {
    std::vector<std::wstring> lines;
    std::wstring current;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(L' ', start);
        if (end == std::wstring_view::npos) end = text.size();
        const std::wstring word(text.substr(start, end - start));
        const std::wstring candidate = current.empty() ? word : current + L' ' + word;
        if (measure(candidate) > static_cast<float>(maxWidth) && !current.empty()) {
            lines.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    lines.push_back(current);
    return lines;
}

// Narrow and wide letters, so that line lengths vary from line to line.
float UnevenWidth(std::wstring_view text) {
    float width = 0;
    for (wchar_t c : text) width += c == L'i' || c == L' ' ? 2.0f : c == L'W' || c == L'm' ? 9.0f : 5.0f;
    return width;
}

}  // namespace

// The search that saves measurements finds exactly the lines of the word by
// word wrap: spaces in runs, at the ends, words too wide, widths that vary.
TEST(WrapWords, SameLinesAsTheWordByWordWrap) {
    const wchar_t* texts[] = {
        L"one two three four five six seven eight nine ten eleven twelve",
        L"Winter arrives in the Mistwood and the mill wheel turns Will it hold",
        L"  leading and  double  spaces   and trailing  ",
        L"a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j",
        L"Unbreakablewordthatisfartoowidefortheline then short ones i i i i i",
        L"mmmm iiii WWWW iiii mmmm iiii WWWW iiii mmmm iiii WWWW iiii mmmm iiii",
        L"x",
        L" ",
        L"end with one space ",
    };
    for (const wchar_t* text : texts) {
        for (std::int32_t width = 0; width <= 200; width += 7) {
            for (const MeasureWidth& measure : {MeasureWidth(FakeWidth), MeasureWidth(UnevenWidth)}) {
                EXPECT_EQ(WrapWords(text, width, measure), WordByWordWrap(text, width, measure))
                    << "width " << width << ": " << std::string(text, text + std::wcslen(text));
            }
        }
    }
}

// A feed's text may be megabytes: each line costs a few measurements, not one
// per word, no measured text is longer than a line can show, and the wrap
// stops at the lines asked for.
TEST(WrapWords, WorkStaysBoundedWhateverTheText) {
    std::wstring manyWords;
    for (int i = 0; i < 20000; ++i) manyWords += L"a ";  // 10 words on each 100-unit line
    std::wstring hugeWord(100000, L'x');
    hugeWord += L" tail";

    const struct {
        const char* name;
        std::wstring text;
        std::size_t maxLines;
        std::size_t lines;
    } cases[] = {
        {"twenty thousand short words", manyWords, kNoLineLimit, 2000},
        {"the same, ten lines asked for", manyWords, 10, 10},
        {"a word of 100 000 characters", hugeWord, kNoLineLimit, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t calls = 0, longest = 0;
        const auto lines = WrapWords(c.text, 100, [&](std::wstring_view candidate) {
            ++calls;
            longest = std::max(longest, candidate.size());
            return FakeWidth(candidate);
        }, c.maxLines);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_LE(calls, 3 * lines.size() + 16);
        EXPECT_LE(longest, kMaxNewsLineChars);
        for (const std::wstring& line : lines) EXPECT_LE(line.size(), kMaxNewsLineChars);
    }
}

TEST(LayoutNews, EmptyViewSaysNoNewsYetAndStatusTextWraps) {
    NewsView view;
    Layout(view, 440);
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0], (NewsLine{NewsLineStyle::Body, L"No news yet.", 0, 15}));
    EXPECT_EQ(view.contentHeight, 18);
    EXPECT_FALSE(view.needsLayout);
    EXPECT_EQ(view.layoutWidth, 440);

    view.statusText = L"The news feed could not be read.";  // 32 characters: 160 units
    Layout(view, 100);
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[0], (NewsLine{NewsLineStyle::Body, L"The news feed could", 0, 15}));
    EXPECT_EQ(view.lines[1], (NewsLine{NewsLineStyle::Body, L"not be read.", 18, 15}));
    EXPECT_EQ(view.contentHeight, 36);
}

// Every gap of the layout, bottom of one line to the top of the next.
TEST(LayoutNews, PlacesLinesWithTheirGaps) {
    NewsView view;
    view.releases = {
        Release(L"1.2", L"2026-12-01", L"Winter",
                {{NewsBlockKind::Paragraph, L"Snow."},
                 {NewsBlockKind::BulletItem, L"Sleds"},
                 {NewsBlockKind::BulletItem, L"Skates"},
                 {NewsBlockKind::Paragraph, L"More."},
                 {NewsBlockKind::Heading, L"Fixes"},
                 {NewsBlockKind::BulletItem, L"Crash"},
                 {NewsBlockKind::Heading, L"Known"},
                 {NewsBlockKind::Heading, L"Twice"}}),
        Release(L"1.1", L"", L"Autumn", {{NewsBlockKind::Heading, L"First"}}),
    };
    Layout(view, 440);
    const std::vector<NewsLine> expected = {
        {NewsLineStyle::Heading, L"Winter", 0, 18},
        {NewsLineStyle::Meta, L"Version 1.2  \u00B7  2026-12-01", 18, 12},  // title to meta: 0
        {NewsLineStyle::Body, L"Snow.", 38, 15},                           // meta to block: 8
        {NewsLineStyle::Bullet, L"Sleds", 64, 15, 14, true},       // paragraph to bullet: 11
        {NewsLineStyle::Bullet, L"Skates", 82, 15, 14, true},      // bullet to bullet: 3
        {NewsLineStyle::Body, L"More.", 100, 15},                          // bullet to paragraph: 3
        {NewsLineStyle::Heading, L"Fixes", 134, 18},                       // paragraph to heading: 19
        {NewsLineStyle::Bullet, L"Crash", 163, 15, 14, true},      // heading to bullet: 11
        {NewsLineStyle::Heading, L"Known", 189, 18},                       // bullet to heading: 11
        {NewsLineStyle::Heading, L"Twice", 226, 18},                       // heading to heading: 19
        {NewsLineStyle::Heading, L"Autumn", 275, 18},                      // release gap: 3 + 8 + 20
        {NewsLineStyle::Meta, L"Version 1.1", 293, 12},                    // no date, no separator
        {NewsLineStyle::Heading, L"First", 313, 18},                       // first block: no extra 8
    };
    EXPECT_EQ(view.lines, expected);
    EXPECT_EQ(view.contentHeight, 313 + 18 + 3 + 8);
}

TEST(LayoutNews, MetaLineVariantsAndTitleOnlyRelease) {
    NewsView view;
    view.releases = {
        Release(L"", L"", L"Only a title", {}),
        Release(L"", L"May 2026", L"", {{NewsBlockKind::Paragraph, L"x"}}),
        Release(L"3.0", L"", L"", {{NewsBlockKind::Paragraph, L"y"}}),
    };
    Layout(view, 440);
    std::vector<std::wstring> meta;
    for (const NewsLine& line : view.lines)
        if (line.style == NewsLineStyle::Meta) meta.push_back(line.text);
    EXPECT_EQ(meta, (std::vector<std::wstring>{L"May 2026", L"Version 3.0"}));
    EXPECT_EQ(view.lines[0].style, NewsLineStyle::Heading);
    EXPECT_EQ(view.lines[1].text, L"May 2026");
    EXPECT_EQ(view.lines[1].top, 18 + 20);  // title, no meta line, then the release gap
}

// The bullet stands at the panel's edge on the first line only; every line
// of the item's text starts 14 in, so the wrapped ones hang under the text.
TEST(LayoutNews, WrappedBulletHangsUnderItsText) {
    NewsView view;
    // 100 wide: bullets wrap at 86, that is 17 characters.
    view.releases = {Release(L"", L"", L"", {{NewsBlockKind::BulletItem, L"aaaa bbbb cccc dddd eeee"}})};
    Layout(view, 100);
    const std::vector<NewsLine> expected = {
        {NewsLineStyle::Bullet, L"aaaa bbbb cccc", 0, 15, 14, true},
        {NewsLineStyle::Bullet, L"dddd eeee", 18, 15, 14, false},
    };
    EXPECT_EQ(view.lines, expected);
}

TEST(NewsScrollBar, AppearsOnlyWhenContentIsTallerThanThePanel) {
    EXPECT_FALSE(GetNewsScrollBar(ViewWithContent(232), kNewsPanel));
    EXPECT_FALSE(GetNewsScrollBar(ViewWithContent(0), kNewsPanel));
    EXPECT_FALSE(GetNewsScrollBar(ViewWithContent(1000), NewsRect{30, 174, 470, 174}));

    const auto bar = GetNewsScrollBar(ViewWithContent(233), kNewsPanel);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->track, (NewsRect{470, 174, 486, 406}));
    EXPECT_EQ(bar->thumb, (NewsRect{470, 174, 486, 174 + 231}));  // 232 * 232 / 233
}

TEST(NewsScrollBar, ThumbKeepsItsMinimumAndFollowsTheOffset) {
    NewsView view = ViewWithContent(100000);
    auto bar = GetNewsScrollBar(view, kNewsPanel);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->thumb.bottom - bar->thumb.top, 24);
    EXPECT_EQ(bar->thumb.top, 174);

    ScrollNewsBy(view, 1000000);
    EXPECT_EQ(view.scrollOffset, 100000 - 232);
    bar = GetNewsScrollBar(view, kNewsPanel);
    EXPECT_EQ(bar->thumb.bottom, 406);

    view.scrollOffset = (100000 - 232) / 2;
    bar = GetNewsScrollBar(view, kNewsPanel);
    EXPECT_EQ(bar->thumb.top, 174 + 104);  // (232 - 24) / 2
}

TEST(NewsScrollBar, ScrollClampsToTheContent) {
    NewsView view = ViewWithContent(500);
    ScrollNewsBy(view, -10);
    EXPECT_EQ(view.scrollOffset, 0);
    ScrollNewsBy(view, 100);
    EXPECT_EQ(view.scrollOffset, 100);
    ScrollNewsBy(view, 1000);
    EXPECT_EQ(view.scrollOffset, 268);
    ScrollNewsBy(view, INT32_MAX);
    EXPECT_EQ(view.scrollOffset, 268);
    ScrollNewsBy(view, INT32_MIN);
    EXPECT_EQ(view.scrollOffset, 0);

    NewsView shortView = ViewWithContent(100);
    ScrollNewsBy(shortView, 50);
    EXPECT_EQ(shortView.scrollOffset, 0);
}

TEST(NewsMouse, WheelScrollsWholeNotchesInsideThePanelOnly) {
    const struct {
        std::int32_t x, y;
        int delta;
        std::int32_t startOffset;
        bool handled;
        std::int32_t offset;
    } cases[] = {
        {100, 200, 120, 100, true, 60},     // one notch up
        {100, 200, 120, 0, true, 0},        // stops at the top
        {100, 200, -360, 0, true, 120},     // three notches down
        {100, 200, -360, 200, true, 268},   // stops at the end (500 - 232)
        {100, 200, -119, 100, true, 100},   // less than a notch: nothing
        {100, 200, 239, 100, true, 60},     // truncated toward zero
        {29, 200, -120, 0, false, 0},       // left of the panel
        {470, 200, -120, 0, false, 0},      // on the scroll bar
        {100, 406, -120, 0, false, 0},      // below the panel
        {30, 174, -120, 0, true, 40},       // the panel's top-left corner is inside
    };
    for (const auto& c : cases) {
        NewsView view = ViewWithContent(500);
        view.scrollOffset = c.startOffset;
        EXPECT_EQ(OnNewsWheel(view, c.x, c.y, c.delta), c.handled) << c.x << "," << c.y << " " << c.delta;
        EXPECT_EQ(view.scrollOffset, c.offset) << c.x << "," << c.y << " " << c.delta;
    }
}

TEST(NewsMouse, TrackClickPagesAndThumbPressStartsADrag) {
    NewsView view = ViewWithContent(1000);  // thumb 53 long at the top
    bool dragging = false;
    std::int32_t grab = 0;

    NewsPress press = OnNewsButtonDown(view, 478, 300, dragging, grab);  // below the thumb
    EXPECT_TRUE(press.onScrollBar);
    EXPECT_TRUE(press.repaint);
    EXPECT_FALSE(dragging);
    EXPECT_EQ(view.scrollOffset, 232);

    press = OnNewsButtonDown(view, 478, 180, dragging, grab);  // above the thumb, which moved down
    EXPECT_TRUE(press.onScrollBar);
    EXPECT_EQ(view.scrollOffset, 0);

    press = OnNewsButtonDown(view, 480, 190, dragging, grab);  // on the thumb
    EXPECT_TRUE(press.onScrollBar);
    EXPECT_FALSE(press.repaint);
    EXPECT_TRUE(dragging);
    EXPECT_EQ(grab, 16);

    dragging = false;
    press = OnNewsButtonDown(view, 486, 190, dragging, grab);  // right of the hit area
    EXPECT_FALSE(press.onScrollBar);
    EXPECT_FALSE(dragging);

    NewsView fits = ViewWithContent(232);
    EXPECT_FALSE(OnNewsButtonDown(fits, 478, 300, dragging, grab).onScrollBar);
}

TEST(NewsMouse, ThumbDragMapsTheTrackOntoTheContentAndClamps) {
    NewsView view = ViewWithContent(1000);  // thumb 53: track span 179, range 768
    const std::int32_t grab = 10;
    const struct {
        std::int32_t y;
        std::int32_t offset;
    } cases[] = {
        {174 + grab, 0},
        {174 + grab + 179, 768},      // thumb at the bottom: the end of the content
        {174 + grab + 90, 386},       // 90 * 768 / 179 = 386.1
        {0, 0},                       // above the track
        {5000, 768},                  // far below
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(OnNewsThumbDrag(view, c.y, grab));
        EXPECT_EQ(view.scrollOffset, c.offset) << c.y;
    }
}

// What a screen reader reads: each title, version line, heading, bullet
// and paragraph on a line of its own, never wrapped.
TEST(NewsPlainText, OneLinePerPartOfEachRelease) {
    using K = NewsBlockKind;
    NewsView view;
    EXPECT_EQ(NewsPlainText(view), L"No news yet.");
    view.statusText = L"News unavailable - could not reach the server";
    EXPECT_EQ(NewsPlainText(view), L"News unavailable - could not reach the server");

    view.releases = {Release(L"1.0.8", L"2026-03-14", L"Release 1.0.8",
                             {{K::Heading, L"What is new"}, {K::BulletItem, L"Fishing"}, {K::Paragraph, L"Thanks."}}),
                     Release(L"", L"", L"Older", {{K::BulletItem, L"Snow"}})};
    EXPECT_EQ(NewsPlainText(view), L"Release 1.0.8\nVersion 1.0.8  \u00B7  2026-03-14\nWhat is new\n"
                                   L"\u2022 Fishing\nThanks.\nOlder\n\u2022 Snow");
}

TEST(NewsPlainText, LongNotesEndAtTheWebsite) {
    NewsView view;
    view.releases = {Release(L"", L"", L"", {{NewsBlockKind::Paragraph, std::wstring(kMaxNewsPlainChars, L'a')},
                                             {NewsBlockKind::Paragraph, L"never read"}})};
    const std::wstring text = NewsPlainText(view);
    EXPECT_EQ(text, std::wstring(kMaxNewsPlainChars, L'a') + L"\n" + kMoreOnTheWebsiteText);
}

// Content 500 in a panel of 232: the offset runs 0 to 268; a page is 212.
TEST(NewsKeys, ArrowsPagesAndEndsScrollWithinTheContent) {
    using K = NewsScrollKey;
    const struct {
        K key;
        std::int32_t startOffset;
        bool moved;
        std::int32_t offset;
    } cases[] = {
        {K::LineDown, 0, true, 20},    {K::LineUp, 100, true, 80},    {K::LineUp, 10, true, 0},
        {K::LineUp, 0, false, 0},      {K::LineDown, 268, false, 268}, {K::PageDown, 0, true, 212},
        {K::PageDown, 100, true, 268}, {K::PageUp, 250, true, 38},    {K::PageUp, 0, false, 0},
        {K::Bottom, 3, true, 268},     {K::Top, 268, true, 0},        {K::Top, 0, false, 0},
    };
    for (const auto& c : cases) {
        NewsView view = ViewWithContent(500);
        view.scrollOffset = c.startOffset;
        EXPECT_EQ(OnNewsKey(view, c.key), c.moved) << static_cast<int>(c.key) << " from " << c.startOffset;
        EXPECT_EQ(view.scrollOffset, c.offset) << static_cast<int>(c.key) << " from " << c.startOffset;
    }
    NewsView fits = ViewWithContent(200);
    for (const K key : {K::LineDown, K::PageDown, K::Bottom}) EXPECT_FALSE(OnNewsKey(fits, key));
}

TEST(NewsMouse, RepaintRegionCoversPanelAndScrollBar) {
    EXPECT_EQ(GetNewsRepaintRect(1.0f), (NewsRect{14, 172, 494, 408}));
    EXPECT_EQ(GetNewsRepaintRect(1.5f), (NewsRect{21, 259, 741, 611}));
    EXPECT_EQ(GetNewsRepaintRect(1.25f), (NewsRect{17, 215, 617, 509}));  // 17.5, 217.5, 507.5 truncated
}

namespace {

std::vector<NewsBlock> Bullets(std::size_t count) {
    return std::vector<NewsBlock>(count, NewsBlock{NewsBlockKind::BulletItem, L"item"});
}

}  // namespace

// However long the notes, the layout keeps to its line budget and, when it
// had to leave notes out, ends in a line that points to the website.
TEST(LayoutNews, NotesBeyondTheLineBudgetEndAtTheWebsite) {
    std::wstring longParagraph;
    for (int i = 0; i < 20000; ++i) longParagraph += L"word ";  // four words to a 100-unit line
    std::vector<NewsRelease> eightReleases;
    for (int r = 0; r < 8; ++r)
        eightReleases.push_back(Release(L"1." + std::to_wstring(r), L"", L"Title", Bullets(300)));
    std::vector<NewsRelease> eightShortReleases;
    for (int r = 0; r < 8; ++r) eightShortReleases.push_back(Release(L"", L"", L"Title", Bullets(2)));

    const struct {
        const char* name;
        std::vector<NewsRelease> releases;
        std::size_t lines;
        bool pointer;
    } cases[] = {
        // Title and meta line, then bullets: one line each.
        {"exactly the budget less one", {Release(L"2.0", L"", L"Title", Bullets(kMaxNewsLines - 3))},
         kMaxNewsLines - 1, false},
        {"one line more", {Release(L"2.0", L"", L"Title", Bullets(kMaxNewsLines - 2))}, kMaxNewsLines, true},
        {"one paragraph of thousands of lines",
         {Release(L"", L"", L"", {{NewsBlockKind::Paragraph, longParagraph}})}, kMaxNewsLines, true},
        {"eight long releases", eightReleases, kMaxNewsLines, true},
        {"eight short releases", eightShortReleases, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewsView view;
        view.releases = c.releases;
        Layout(view, 100);
        ASSERT_EQ(view.lines.size(), c.lines);
        const NewsLine& last = view.lines.back();
        EXPECT_EQ(last.text == kMoreOnTheWebsiteText, c.pointer);
        if (c.pointer) {
            EXPECT_EQ(last.style, NewsLineStyle::Body);
            const NewsLine& before = view.lines[view.lines.size() - 2];
            EXPECT_GE(last.top, before.top + before.height + 3);
        }
        EXPECT_EQ(view.contentHeight, last.top + last.height + 3);  // a bullet or the pointer ends it
    }
}
