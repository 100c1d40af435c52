#pragma once
// The status line's text is rasterised once, as white ink on black, and that
// one ink is laid over the picture twice: as the shadow one pixel right and
// down, then as the text. Drawing the string twice let the two copies be laid
// out apart (Wine draws a translucent string another way than an opaque one),
// and the status smeared. Plain pixels, no Windows API.

#include <cstdint>
#include <span>

namespace varnholt {

// A block of pixels as 0x00RRGGBB (alpha ignored), row after row.
struct PixelBlock {
    std::span<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
};

// `ink` is the text drawn in white on black over a block of the same size:
// each channel tells how much of that sub-pixel the glyphs cover. Lays the
// ink over `picture` in `shadow` (0xAARRGGBB: its alpha scales the cover)
// moved by (1, 1), then in `text` at its place.
void LayInk(PixelBlock picture, std::span<const std::uint32_t> ink, std::uint32_t shadow, std::uint32_t text);

}  // namespace varnholt
