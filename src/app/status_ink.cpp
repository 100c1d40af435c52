/*
 * Lays one rasterised ink block over a pixel block twice: first as a shadow, where each pixel
 * takes the ink from one pixel up and to the left, then as the text at its own place, so the text
 * covers its shadow. Over blends each colour channel by the ink's cover for that channel, scaled
 * by an alpha.
 */
#include "app/status_ink.h"

namespace varnholt {
namespace {

std::uint32_t Channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// `colour` over `below` with `cover` (0 to 255 per channel, times `alpha` / 255).
std::uint32_t Over(std::uint32_t below, std::uint32_t cover, std::uint32_t colour, std::uint32_t alpha) {
    // The top byte of `below` passes through unchanged; only the three colour bytes are blended.
    std::uint32_t out = below & 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
        const std::uint32_t a = Channel(cover, shift) * alpha;  // 0 to 255 * 255
        // Weights run over 65025 (255 * 255), and 32512 rounds to nearest: below 0, colour 255,
        // cover 128, alpha 255 gives a = 32640 and (255 * 32640 + 32512) / 65025 = 128.
        const std::uint32_t mixed = (Channel(below, shift) * (65025 - a) + Channel(colour, shift) * a + 32512) / 65025;
        out |= mixed << shift;
    }
    return out;
}

}  // namespace

void LayInk(PixelBlock picture, std::span<const std::uint32_t> ink, std::uint32_t shadow, std::uint32_t text) {
    const int width = picture.width, height = picture.height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Both spans must hold at least width * height values; anything smaller leaves the picture
    // untouched.
    if (width <= 0 || height <= 0 || picture.pixels.size() < count || ink.size() < count) return;
    const auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * width + x; };
    // Starts at 1 because the shadow at (x, y) reads ink at (x - 1, y - 1): row 0 and column 0 get
    // no shadow, and ink in the last row or column casts none.
    for (int y = height - 1; y >= 1; --y)
        for (int x = width - 1; x >= 1; --x)
            if (const std::uint32_t cover = ink[at(x - 1, y - 1)] & 0xFFFFFF)
                picture.pixels[at(x, y)] = Over(picture.pixels[at(x, y)], cover, shadow, shadow >> 24);
    for (std::size_t i = 0; i < count; ++i)
        if (const std::uint32_t cover = ink[i] & 0xFFFFFF) picture.pixels[i] = Over(picture.pixels[i], cover, text, 255);
}

}  // namespace varnholt
