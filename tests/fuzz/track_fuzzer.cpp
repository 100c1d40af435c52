// Arbitrary pixel buffers for the track analysis: the first two bytes choose
// the width and the height, the rest are the pixels (zero-padded).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/track.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = data[0] + 1;
    const int height = data[1] + 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0);
    std::memcpy(pixels.data(), data + 2, std::min(pixels.size(), size - 2));
    const varnholt::TrackAnalysis a = varnholt::AnalyzeTrack(pixels.data(), width, height, width * 4);
    if (a.found && (a.left < 0 || a.right > width || a.top < 0 || a.bottom > height || a.left >= a.right ||
                    a.top >= a.bottom))
        __builtin_trap();
    const varnholt::TrackBox box = varnholt::ToTrackBox(a, width, height);
    if (box.found && (box.left < 0.0f || box.right > 1.0f || box.top < 0.0f || box.bottom > 1.0f)) __builtin_trap();
    return 0;
}
