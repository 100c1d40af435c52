#pragma once
// How a gallery picture is compared with its reference: pixel by pixel,
// forgiving the small differences that anti-aliasing makes between two font
// rasterisers, and nothing else. Plain bytes, no Windows API.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnholt::testing {

// Pixels as 0xAARRGGBB, row after row; alpha is ignored.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// A pixel counts as changed when one of its channels moved by more than
// this; anti-aliased glyph edges of the same text stay below it.
constexpr int kChannelTolerance = 40;
// A picture passes with at most this many changed pixels: a few edge pixels
// where hinting rounds the other way. One changed character changes more.
constexpr std::size_t kChangedPixelAllowance = 12;

struct PictureDiff {
    bool sameSize = false;
    std::size_t changedPixels = 0;
    // The reference dimmed, with each changed pixel in red; empty when the
    // sizes differ.
    Picture marked;

    bool Passes() const { return sameSize && changedPixels <= kChangedPixelAllowance; }
};

PictureDiff ComparePictures(const Picture& reference, const Picture& actual);

}  // namespace varnholt::testing
