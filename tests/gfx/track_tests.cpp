#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/track.h"

using namespace varnholt;

namespace {

constexpr std::uint32_t kBlue = 0xFF1E3C96;    // opaque, blue well above red
constexpr std::uint32_t kBronze = 0xFF5A3C1E;  // opaque, red above blue

// A small frame image: bronze everywhere, with blue rectangles painted in.
struct Frame {
    int width, height;
    std::vector<std::uint32_t> pixels;

    Frame(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, kBronze) {}
    Frame& Fill(int left, int top, int right, int bottom, std::uint32_t argb = kBlue) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels[static_cast<std::size_t>(y) * width + x] = argb;
        return *this;
    }
    TrackAnalysis Analyze() const {
        return AnalyzeTrack(reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height, width * 4);
    }
};

}  // namespace

TEST(TrackAnalysis, FindsTheInsetBoxOfAPlainBand) {
    // Band rows 20..59 (D = 40, G = 4), columns 10..89.
    const TrackAnalysis a = Frame(100, 80).Fill(10, 20, 90, 60).Analyze();
    EXPECT_EQ(a, (TrackAnalysis{.found = true, .medianTop = 20, .medianBottom = 60, .runStart = 10, .runEnd = 90,
                                .inset = 4, .left = 14, .right = 86, .top = 24, .bottom = 56}));

    const TrackBox box = ToTrackBox(a, 100, 80);
    EXPECT_TRUE(box.found);
    EXPECT_FLOAT_EQ(box.left, 0.14f);
    EXPECT_FLOAT_EQ(box.right, 0.86f);
    EXPECT_FLOAT_EQ(box.top, 0.30f);
    EXPECT_FLOAT_EQ(box.bottom, 0.70f);
}

// Blue segments `length` wide, one bronze column apart, across a band.
Frame Segments(int width, int height, int top, int bottom, int length) {
    Frame f(width, height);
    for (int x = 0; x + length <= width; x += length + 1) f.Fill(x, top, x + length, bottom);
    return f;
}

TEST(TrackAnalysis, RejectsFramesWithoutAUsableTrack) {
    const struct {
        const char* name;
        Frame frame;
    } cases[] = {
        {"narrower than 32", Frame(31, 64).Fill(0, 10, 31, 50)},
        {"lower than 16", Frame(64, 15).Fill(0, 0, 64, 15)},
        {"no blue at all", Frame(64, 32)},
        {"blue but alpha 200", Frame(64, 32).Fill(0, 4, 64, 28, 0xC81E3C96)},
        {"blue of only 70", Frame(64, 32).Fill(0, 4, 64, 28, 0xFF000046)},
        {"blue only 20 above red", Frame(64, 32).Fill(0, 4, 64, 28, 0xFF500064)},
        {"15 counted columns", Frame(64, 32).Fill(0, 4, 15, 28)},
        {"columns of exactly H/8 blue", Frame(64, 32).Fill(0, 4, 64, 8)},
        {"band 7 high (D = 7)", Frame(64, 64).Fill(0, 10, 64, 17)},
        {"longest run 30 in a band of 40", Frame(64, 64).Fill(0, 10, 30, 50).Fill(40, 10, 60, 50)},
        {"D = 9, G = 1: a run of 9 leaves 7", Segments(200, 64, 20, 29, 9)},
    };
    for (const auto& c : cases) {
        const TrackAnalysis a = c.frame.Analyze();
        EXPECT_FALSE(a.found) << c.name;
        const TrackBox box = ToTrackBox(a, c.frame.width, c.frame.height);
        EXPECT_FALSE(box.found) << c.name;
        EXPECT_EQ(box.left, 0.0f) << c.name;
        EXPECT_EQ(box.right, 1.0f) << c.name;
        EXPECT_EQ(box.top, 0.0f) << c.name;
        EXPECT_EQ(box.bottom, 1.0f) << c.name;
    }
}

TEST(TrackAnalysis, SmallestBandsThatPass) {
    // D = 10, G = 1: runs of 10 leave a box exactly 8 wide (D = 9 fails above).
    const TrackAnalysis ten = Segments(200, 64, 20, 30, 10).Analyze();
    ASSERT_TRUE(ten.found);
    EXPECT_EQ(ten.inset, 1);
    EXPECT_EQ(ten.right - ten.left, 8);

    // D = 8 gives G = 0, so a run of 8 is already a box of 8 x 8.
    const TrackAnalysis a = Segments(200, 60, 30, 38, 8).Analyze();
    EXPECT_EQ(a, (TrackAnalysis{.found = true, .medianTop = 30, .medianBottom = 38, .runStart = 0, .runEnd = 8,
                                .inset = 0, .left = 0, .right = 8, .top = 30, .bottom = 38}));
}

TEST(TrackAnalysis, FirstOfTwoEqualRunsWins) {
    // Band rows 10..49 (D = 40); middle band rows 20..39. Row 22 and row 30
    // hold equally long runs at different places; elsewhere the rows are cut.
    Frame f(120, 60);
    f.Fill(0, 10, 120, 50);
    for (int y = 20; y < 40; ++y) f.Fill(60, y, 61, y + 1, kBronze);  // cut every middle row at 60
    f.Fill(60, 22, 61, 23);                                              // row 22: 20..110 is one run
    f.Fill(10, 22, 20, 23, kBronze).Fill(110, 22, 120, 23, kBronze);
    f.Fill(60, 30, 61, 31);                                              // row 30: 0..90 is one run
    f.Fill(90, 30, 120, 31, kBronze);
    const TrackAnalysis a = f.Analyze();
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.runStart, 20);
    EXPECT_EQ(a.runEnd, 110);
}

TEST(TrackAnalysis, MediansIgnoreStrayColumnsAndRespectTheStride) {
    // A padded stride, rounded band ends and a few tall blue columns of
    // ornament: the medians still give the band.
    const int width = 80, height = 48, strideBytes = (width + 5) * 4;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(strideBytes) * height, 0xEE);
    const auto put = [&](int x, int y, std::uint32_t argb) {
        std::memcpy(&bytes[static_cast<std::size_t>(y) * strideBytes + x * 4], &argb, 4);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(x, y, kBronze);
    for (int x = 10; x < 70; ++x)
        for (int y = 12; y < 36; ++y) put(x, y, kBlue);
    for (int x = 2; x < 5; ++x)
        for (int y = 0; y < height; ++y) put(x, y, kBlue);
    const TrackAnalysis a = AnalyzeTrack(bytes.data(), width, height, strideBytes);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.medianTop, 12);
    EXPECT_EQ(a.medianBottom, 36);
    EXPECT_EQ(a.runStart, 10);
    EXPECT_EQ(a.runEnd, 70);
}
