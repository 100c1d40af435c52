/*
 * Tests the news panel's drawing and layout with the real fonts on an off-screen 600 x 460 ARGB
 * bitmap. SetUp loads the artwork, creates the bitmap and a graphics context on it, and clears
 * every pixel to kBackdrop. Each test then lays out or draws a NewsView through Draw and checks
 * the result: Pixel reads single pixels, and Inked counts pixels that differ from the backdrop.
 * Width is a separate GDI+ measurement, used to check WrapText. TearDown drops the graphics
 * context before the bitmap it draws on, then releases the artwork.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/artwork.h"
#include "news/news_draw.h"

using namespace varnholt;

namespace {

// Real fonts, as the launcher makes them, and a 600 x 460 canvas.
class NewsDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fonts come from the test executable's own module, found with a null module name; a
        // failed load stops the test here.
        ASSERT_TRUE(LoadArtwork(artwork_, ::GetModuleHandleW(nullptr)));
        GpBitmap* bitmap = nullptr;
        // A zero stride and a null scan0 make GDI+ allocate the pixel memory itself.
        gdip::GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &bitmap);
        canvas_.reset(bitmap);
        gdip::GdipGetImageGraphicsContext(canvas_.get(), graphics_.put());
        ASSERT_TRUE(graphics_);
        // With every pixel at the backdrop colour, any pixel that differs was put there by the
        // code under test.
        gdip::GdipGraphicsClear(graphics_.get(), kBackdrop);
    }
    void TearDown() override {
        graphics_.reset();
        canvas_.reset();
        ReleaseArtwork(artwork_);
    }

    GpFont* heading() const { return artwork_.headingFont.get(); }
    GpFont* body() const { return artwork_.bodyFont.get(); }
    GpFont* small() const { return artwork_.smallFont.get(); }

    // The flush is synchronous so that all drawing has reached the bitmap before the test reads
    // pixels.
    void Draw(NewsView& view, const NewsRect& panel = kNewsPanel) {
        DrawNews(view, graphics_.get(), panel, heading(), body(), small());
        gdip::GdipFlush(graphics_.get(), Gdiplus::FlushIntentionSync);
    }
    std::uint32_t Pixel(int x, int y) const {
        Gdiplus::ARGB argb = 0;
        // If the read fails, argb stays 0, which differs from kBackdrop and so counts as ink.
        gdip::GdipBitmapGetPixel(static_cast<GpBitmap*>(canvas_.get()), x, y, &argb);
        return argb;
    }
    // Pixels in the box that differ from the backdrop.
    int Inked(int left, int top, int right, int bottom) const {
        int count = 0;
        // Right and bottom are exclusive, so Inked(x, top, x + 1, bottom) checks one column.
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) count += Pixel(x, y) != kBackdrop;
        return count;
    }
    float Width(GpFont* font, const std::wstring& text) const {
        GpStringFormat* generic = nullptr;
        // The generic typographic format is cloned so that setting flags leaves the shared format
        // unchanged; trailing spaces are included in the measurement.
        gdip::GdipStringFormatGetGenericTypographic(&generic);
        unique_gp_string_format format;
        gdip::GdipCloneStringFormat(generic, format.put());
        gdip::GdipSetStringFormatFlags(format.get(), Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        // A zero-size layout rectangle imposes no wrapping or clipping, so box.Width is the width
        // of the whole string on one line.
        const Gdiplus::RectF layout(0, 0, 0, 0);
        Gdiplus::RectF box;
        gdip::GdipMeasureString(graphics_.get(), text.c_str(), static_cast<INT>(text.size()), font, &layout,
                                format.get(), &box, nullptr, nullptr);
        return box.Width;
    }

    static constexpr int kWidth = 600, kHeight = 460;
    static constexpr std::uint32_t kBackdrop = 0xFF101010;
    Artwork artwork_;
    unique_gp_image canvas_;
    unique_gp_graphics graphics_;
};

// One short paragraph per block; 40 of them make the content taller than the 232-pixel panel.
NewsRelease LongRelease(int paragraphs) {
    NewsRelease release{L"2.0", L"2026-11-30", L"A long release", {}};
    for (int i = 0; i < paragraphs; ++i)
        release.blocks.push_back({NewsBlockKind::Paragraph, L"Paragraph " + std::to_wstring(i)});
    return release;
}

}  // namespace

TEST_F(NewsDrawTest, WrapTextKeepsEveryLineWithinTheWidth) {
    const std::wstring text =
        L"The northern pass is open again after the avalanche, and caravans from Varnholt reach the coast in two days.";
    const auto lines = WrapText(graphics_.get(), body(), text, 200);
    ASSERT_GT(lines.size(), 2u);
    std::wstring joined;
    for (const std::wstring& line : lines) {
        EXPECT_LE(Width(body(), line), 200.0f) << std::string(line.begin(), line.end());
        // Joining the lines with single spaces must give back the exact text, so the wrap only
        // drops the spaces where it broke.
        joined += (joined.empty() ? L"" : L" ") + line;
    }
    EXPECT_EQ(joined, text);
    // Each line but the last would overflow with the next word added.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // The first word of the next line; if that line has no space, find returns npos and the
        // whole line is taken.
        const std::wstring next = lines[i + 1].substr(0, lines[i + 1].find(L' '));
        EXPECT_GT(Width(body(), lines[i] + L" " + next), 200.0f);
    }
    // Empty text yields one empty line, not an empty vector.
    EXPECT_EQ(WrapText(graphics_.get(), body(), L"", 200), std::vector<std::wstring>{L""});
}

TEST_F(NewsDrawTest, LayoutWithRealFontsHasTheDesignedGaps) {
    const std::int32_t h = MeasureLineHeight(graphics_.get(), heading());
    const std::int32_t b = MeasureLineHeight(graphics_.get(), body());
    const std::int32_t s = MeasureLineHeight(graphics_.get(), small());
    EXPECT_GT(h, b);
    EXPECT_GT(b, s);
    EXPECT_GT(s, 8);

    NewsView view;
    view.releases = {
        {L"1.0.7", L"2026-12-12", L"Frost and fire",
         {{NewsBlockKind::Paragraph, L"Winter arrives."},
          {NewsBlockKind::Heading, L"Changes"},
          {NewsBlockKind::BulletItem, L"Faster loading"},
          {NewsBlockKind::BulletItem, L"Sharper shadows"}}},
        {L"1.0.6", L"", L"Older", {{NewsBlockKind::Paragraph, L"Fixes."}}},
    };
    // 440 is the width of kNewsPanel (30 to 470), the same width Draw lays out at.
    LayoutNews(view, graphics_.get(), 440, heading(), body(), small());
    const struct {
        NewsLineStyle style;
        std::int32_t height;
        std::int32_t gapBefore;  // from the bottom of the previous line
    } expected[] = {
        {NewsLineStyle::Heading, h, 0}, {NewsLineStyle::Meta, s, 0},    {NewsLineStyle::Body, b, 8},
        {NewsLineStyle::Heading, h, 19}, {NewsLineStyle::Bullet, b, 11}, {NewsLineStyle::Bullet, b, 3},
        {NewsLineStyle::Heading, h, 23}, {NewsLineStyle::Meta, s, 0},    {NewsLineStyle::Body, b, 8},
    };
    ASSERT_EQ(view.lines.size(), std::size(expected));
    std::int32_t bottom = 0;
    for (std::size_t i = 0; i < view.lines.size(); ++i) {
        EXPECT_EQ(view.lines[i].style, expected[i].style) << i;
        EXPECT_EQ(view.lines[i].height, expected[i].height) << i;
        // For example, "Changes" follows a paragraph with a gap of 19, and the second release's
        // title follows a bullet with 23.
        EXPECT_EQ(view.lines[i].top - bottom, expected[i].gapBefore) << i;
        bottom = view.lines[i].top + view.lines[i].height;
    }
    // Version and date are joined by two spaces, a middle dot and two more spaces.
    EXPECT_EQ(view.lines[1].text, L"Version 1.0.7  \u00B7  2026-12-12");
    // Content ends 3 + 8 below the bottom of the last line.
    EXPECT_EQ(view.contentHeight, bottom + 3 + 8);
}

TEST_F(NewsDrawTest, EmptyViewDrawsNoNewsYetWithoutScrollBar) {
    NewsView view;
    Draw(view);
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0].text, L"No news yet.");
    // 232 is the panel height, 406 - 174.
    EXPECT_EQ(view.viewHeight, 232);
    // The message is drawn from the panel's top-left corner, at y 174.
    EXPECT_GT(Inked(30, 174, 200, 174 + view.lines[0].height + 2), 20);
    EXPECT_EQ(Inked(470, 160, 600, 420), 0);  // no scroll bar
    EXPECT_EQ(Inked(0, 0, 600, 172), 0);      // nothing above the panel
}

TEST_F(NewsDrawTest, TallContentDrawsTheScrollBarAndScrollsTheLines) {
    NewsView view;
    view.releases = {LongRelease(40)};
    Draw(view);
    // Only content taller than the panel gets a scroll bar.
    ASSERT_GT(view.contentHeight, 232);
    // Track at x 476..479 the full panel height, thumb in the accent colour at the top.
    EXPECT_EQ(Pixel(477, 180), kNewsAccent);
    // Below the thumb the track has a colour of its own.
    EXPECT_NE(Pixel(477, 400), kBackdrop);
    EXPECT_NE(Pixel(477, 400), kNewsAccent);
    EXPECT_EQ(Pixel(475, 300), kBackdrop);
    EXPECT_EQ(Pixel(480, 300), kBackdrop);

    // At the very end the first lines are gone and the last one shows.
    ScrollNewsBy(view, 1000000);
    EXPECT_EQ(view.scrollOffset, view.contentHeight - 232);
    // Without clearing, ink from the first draw would remain on the bitmap.
    gdip::GdipGraphicsClear(graphics_.get(), kBackdrop);
    Draw(view);
    // At the end of the content, the thumb reaches the bottom of the track.
    EXPECT_EQ(Pixel(477, 400), kNewsAccent);
    EXPECT_EQ(Inked(0, 0, 470, 174), 0);    // lines above the panel are clipped
    EXPECT_EQ(Inked(0, 406, 470, 460), 0);  // and so are those below
}

TEST_F(NewsDrawTest, LayoutRunsAgainOnlyWhenTheWidthChanges) {
    NewsView view;
    // Thirty w's make one long word, so a narrower panel wraps into more lines.
    view.releases = {{L"", L"", L"", {{NewsBlockKind::Paragraph, std::wstring(30, L'w') + L" and more words"}}}};
    Draw(view);
    EXPECT_FALSE(view.needsLayout);
    EXPECT_EQ(view.layoutWidth, 440);
    const std::size_t wide = view.lines.size();

    // If Draw relaid out at the same width, the lines would reappear; staying empty shows the
    // layout was skipped.
    view.lines.clear();  // a relayout would bring them back
    Draw(view);
    EXPECT_TRUE(view.lines.empty());

    // 130 - 30 gives the new layout width of 100.
    Draw(view, NewsRect{30, 174, 130, 406});  // narrower
    EXPECT_EQ(view.layoutWidth, 100);
    EXPECT_GT(view.lines.size(), wide);
}

TEST_F(NewsDrawTest, AWordWiderThanThePanelIsCutAtItsEdge) {
    NewsView view;
    // One unbreakable run of 80 W's, far wider than the 200-pixel panel.
    view.statusText = std::wstring(80, L'W');
    const NewsRect panel{30, 174, 230, 406};
    Draw(view, panel);
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_GT(Inked(200, 174, 230, 200), 0);  // drawn up to the edge
    // The box starts above the panel and ends at the canvas bottom, so ink anywhere right of the
    // edge fails.
    EXPECT_EQ(Inked(230, 150, 600, 460), 0);  // and not beyond
}

// The bullet stands at the panel's edge; every line of the item starts
// where its first line's text does.
TEST_F(NewsDrawTest, WrappedBulletLinesHangUnderTheirText) {
    NewsView view;
    view.releases = {{L"", L"", L"",
                      {{NewsBlockKind::BulletItem,
                        L"The northern pass is open again, with a camp for travellers who arrive after dark"}}}};
    Draw(view);
    ASSERT_EQ(view.lines.size(), 2u);
    // Scans columns from `from` rightward within the line's band and returns the first inked x, or
    // -1.
    const auto leftmostInk = [&](const NewsLine& line, int from) {
        const int top = kNewsPanel.top + line.top;
        for (int x = from; x < kNewsPanel.right; ++x)
            if (Inked(x, top, x + 1, top + line.height) > 0) return x;
        return -1;
    };
    // Text of bullet items starts kNewsBulletIndent in from the panel's left edge.
    const int text = kNewsPanel.left + kNewsBulletIndent;
    const NewsLine& first = view.lines[0];
    const NewsLine& second = view.lines[1];
    EXPECT_GT(Inked(kNewsPanel.left, kNewsPanel.top + first.top, text - 2, kNewsPanel.top + first.top + first.height), 0)
        << "the bullet";
    EXPECT_EQ(Inked(kNewsPanel.left, kNewsPanel.top + second.top, text - 2,
                    kNewsPanel.top + second.top + second.height),
              0)
        << "nothing under the bullet";
    // "T" and "a" both start within a pixel of the text's edge.
    EXPECT_NEAR(leftmostInk(first, text - 1), leftmostInk(second, text - 1), 1);
    // On the wrapped line, the first ink from the panel's edge is the text itself, within 2 pixels
    // of the indent.
    EXPECT_NEAR(leftmostInk(second, kNewsPanel.left), text, 2);
}

// Whatever the scroll position, the last line drawn is a whole one: below it
// down to the panel's bottom (and the link under it) nothing is inked.
TEST_F(NewsDrawTest, NoLineIsCutAtThePanelsBottom) {
    NewsView view;
    view.releases = {LongRelease(40)};
    // Offsets 0, 7, 14 through 56 move the lines against the panel's bottom edge.
    for (std::int32_t offset = 0; offset < 60; offset += 7) {
        SCOPED_TRACE(offset);
        view.scrollOffset = offset;
        gdip::GdipGraphicsClear(graphics_.get(), kBackdrop);
        Draw(view);
        int lastBottom = kNewsPanel.top;
        for (const NewsLine& line : view.lines) {
            // The line's bottom on the canvas once the scroll offset is applied.
            const int bottom = kNewsPanel.top + line.top - view.scrollOffset + line.height;
            if (bottom <= kNewsPanel.bottom) lastBottom = std::max(lastBottom, bottom);
        }
        // Some whole line ends near the bottom, so the check below concerns only lines that would
        // be cut.
        ASSERT_GT(lastBottom, kNewsPanel.bottom - 40);
        // Nothing is inked from the pixel below the last whole line down to 12 pixels under the
        // panel.
        EXPECT_EQ(Inked(kNewsPanel.left, lastBottom + 1, kNewsPanel.right, kNewsPanel.bottom + 12), 0);
    }
}
