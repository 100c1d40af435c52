// The gallery's comparison: what it forgives and what it catches.
#include "gallery/image_diff.h"

#include <gtest/gtest.h>

#include <functional>

namespace varnholt::testing {
namespace {

// 40 x 20 of a dark panel colour.
Picture Panel() { return Picture{40, 20, std::vector<std::uint32_t>(800, 0xFF1A110Du)}; }

// A white stroke, one pixel wide, `length` pixels down from (x, 2).
void Stroke(Picture& picture, int x, int length, std::uint32_t colour = 0xFFFFFFFFu) {
    // The index is row-major with no bounds check, so x and 2 + length must fit the picture; on
    // the 40 x 20 panel, length can be at most 18.
    for (int y = 2; y < 2 + length; ++y) picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = colour;
}

TEST(ComparePictures, ForgivesAntiAliasingAndCatchesChanges) {
    struct Case {
        const char* name;
        std::function<void(Picture&)> change;
        bool passes;
        std::size_t changed;
    };
    // A white stroke on the 0x1A110D panel moves every channel far beyond 40, so each stroke pixel
    // counts once: a stroke of 12 equals the allowance and passes, and 13 fails.
    const Case cases[] = {
        {"the same picture", [](Picture&) {}, true, 0},
        {"edge pixels a little lighter everywhere",
         [](Picture& p) {
             // Adding 0x20 (32) per channel stays below the tolerance of 40; the largest channel,
             // 0x1A, becomes 0x3A, so there is no carry into the next byte.
             for (std::uint32_t& pixel : p.pixels) pixel += 0x00202020u;
         },
         true, 0},
        {"a few edge pixels rounded the other way", [](Picture& p) { Stroke(p, 5, kChangedPixelAllowance); }, true,
         kChangedPixelAllowance},
        {"a character more: a stroke of 13 pixels", [](Picture& p) { Stroke(p, 5, 13); }, false, 13},
        {"one channel alone moved far", [](Picture& p) { Stroke(p, 7, 16, 0xFF1A11FFu); }, false, 16},
    };
    // The last case moves blue alone, from 0x0D to 0xFF (242), so each of its 16 pixels counts as
    // changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture actual = Panel();
        c.change(actual);
        // A fresh Panel is the reference each time, so earlier cases cannot affect later ones.
        const PictureDiff diff = ComparePictures(Panel(), actual);
        EXPECT_TRUE(diff.sameSize);
        EXPECT_EQ(diff.changedPixels, c.changed);
        EXPECT_EQ(diff.Passes(), c.passes);
    }
}

TEST(ComparePictures, MarksTheChangedPixelsOnTheDimmedReference) {
    Picture actual = Panel();
    Stroke(actual, 5, 13);
    const PictureDiff diff = ComparePictures(Panel(), actual);
    ASSERT_EQ(diff.marked.pixels.size(), 800u);
    // This index is (5, 2), the top pixel of the stroke.
    EXPECT_EQ(diff.marked.pixels[2 * 40 + 5], 0xFFFF0000u);
    EXPECT_EQ(diff.marked.pixels[0], 0xFF060403u);  // a quarter of 0x1A110D
}

TEST(ComparePictures, AnotherSizeNeverPasses) {
    Picture wider = Panel();
    wider.width = 41;
    // The pixels are resized with the width so the count matches, leaving the mismatch in
    // dimensions as the only cause of failure.
    wider.pixels.resize(41 * 20, 0xFF1A110Du);
    // A default Picture is 0 x 0 with no pixels.
    Picture empty;
    for (const Picture* actual : {&wider, &empty}) {
        const PictureDiff diff = ComparePictures(Panel(), *actual);
        EXPECT_FALSE(diff.sameSize);
        EXPECT_FALSE(diff.Passes());
        EXPECT_TRUE(diff.marked.pixels.empty());
    }
}

}  // namespace
}  // namespace varnholt::testing
