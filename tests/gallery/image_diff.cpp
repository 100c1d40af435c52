/*
 * Compares two pictures pixel by pixel and builds a marked copy of the reference for inspection. A
 * pixel counts as changed when its red, green or blue channel differs by more than
 * kChannelTolerance. In the marked copy, changed pixels are opaque red and all other pixels are
 * the reference at a quarter brightness. The sizes and pixel counts must agree before anything is
 * compared; otherwise only sameSize is set to false and marked stays empty.
 */
#include "gallery/image_diff.h"

#include <algorithm>
#include <cstdlib>

namespace varnholt::testing {
namespace {

int Channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

bool Changed(std::uint32_t a, std::uint32_t b) {
    // Only the three colour shifts are tested, so an alpha difference never makes a pixel changed.
    for (const int shift : {16, 8, 0})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > kChannelTolerance) return true;
    return false;
}

// A quarter of the reference's brightness: the changes in red stand out.
std::uint32_t Dimmed(std::uint32_t pixel) {
    // Example: 0xFF1A110D becomes channels 26/4=6, 17/4=4 and 13/4=3, giving 0xFF060403.
    const auto quarter = [&](int shift) { return static_cast<std::uint32_t>(Channel(pixel, shift) / 4) << shift; };
    return 0xFF000000u | quarter(16) | quarter(8) | quarter(0);
}

}  // namespace

PictureDiff ComparePictures(const Picture& reference, const Picture& actual) {
    PictureDiff diff;
    // Negative dimensions clamp to 0, so count becomes 0 instead of wrapping into a huge size_t.
    const std::size_t count = static_cast<std::size_t>(std::max(reference.width, 0)) *
                              static_cast<std::size_t>(std::max(reference.height, 0));
    // Both vector sizes are checked against count, so indexing either one in the loop stays in
    // range.
    diff.sameSize = reference.width == actual.width && reference.height == actual.height &&
                    reference.pixels.size() == count && actual.pixels.size() == count;
    if (!diff.sameSize) return diff;
    diff.marked = Picture{reference.width, reference.height, std::vector<std::uint32_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const bool changed = Changed(reference.pixels[i], actual.pixels[i]);
        // The bool adds as 0 or 1.
        diff.changedPixels += changed;
        diff.marked.pixels[i] = changed ? 0xFFFF0000u : Dimmed(reference.pixels[i]);
    }
    return diff;
}

}  // namespace varnholt::testing
