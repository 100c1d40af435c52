/*
 * Locates the blue track band in a 32-bit ARGB pixel buffer and turns it into fractions of the
 * image. AnalyzeTrack finds the columns rich in blue, takes their median top and bottom as the
 * band, then looks for the longest horizontal blue run inside the band's middle half and shrinks
 * that rectangle by an inset. ToTrackBox divides the result by the image size. Any failed check
 * returns the default, not-found result.
 */
#include "gfx/track.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace varnholt {
namespace {

// Images under 32 by 16 pixels, fewer than 16 blue columns or a band under 8 rows deep yield no
// track.
constexpr int kMinWidth = 32;
constexpr int kMinHeight = 16;
constexpr int kMinColumns = 16;
constexpr int kMinDepth = 8;

class PixelGrid {
public:
    PixelGrid(const std::uint8_t* pixels, std::ptrdiff_t strideBytes) : pixels_(pixels), stride_(strideBytes) {}

    // Opaque enough, and clearly more blue than red; green is not looked at.
    bool IsTrack(int x, int y) const {
        std::uint32_t argb;
        // memcpy reads the pixel without assuming alignment; the stride is in bytes, so x is
        // scaled by four.
        std::memcpy(&argb, pixels_ + y * stride_ + static_cast<std::ptrdiff_t>(x) * 4, sizeof argb);
        const int alpha = static_cast<int>(argb >> 24);
        const int red = static_cast<int>((argb >> 16) & 0xFF);
        const int blue = static_cast<int>(argb & 0xFF);
        return alpha > 200 && blue > 70 && blue > red + 20;
    }

private:
    const std::uint8_t* pixels_;
    std::ptrdiff_t stride_;
};

}  // namespace

TrackAnalysis AnalyzeTrack(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t strideBytes) {
    TrackAnalysis result;
    if (!pixels || width < kMinWidth || height < kMinHeight) return result;
    const PixelGrid grid(pixels, strideBytes);

    // Columns that cross the track: more than an eighth of their pixels are blue.
    std::vector<int> tops, bottoms;
    for (int x = 0; x < width; ++x) {
        int count = 0, first = -1, last = -1;
        for (int y = 0; y < height; ++y) {
            if (!grid.IsTrack(x, y)) continue;
            ++count;
            if (first < 0) first = y;
            last = y;
        }
        // With height 234 a column needs more than 29 blue pixels; the stored bottom is one past
        // its last blue row.
        if (count > height / 8) {
            tops.push_back(first);
            bottoms.push_back(last + 1);
        }
    }
    if (tops.size() < static_cast<std::size_t>(kMinColumns)) return result;

    // Medians resist the rounded ends and any stray blue in the ornament.
    const std::size_t middle = tops.size() / 2;
    // The lists are sorted separately, so the median top and median bottom may come from different
    // columns.
    std::sort(tops.begin(), tops.end());
    std::sort(bottoms.begin(), bottoms.end());
    const int top = tops[middle];
    const int bottom = bottoms[middle];
    const int depth = bottom - top;
    if (depth < kMinDepth) return result;

    // The longest horizontal run in the middle half of the band; the first
    // longest wins.
    int bestStart = 0, bestLength = 0;
    // Example: top 40 and bottom 120 give depth 80, so rows 60 to 99 are scanned.
    for (int y = top + depth / 4; y < bottom - depth / 4; ++y) {
        int runStart = -1;
        // x runs one past the last column so that a run reaching the right edge is still closed
        // and measured.
        for (int x = 0; x <= width; ++x) {
            const bool track = x < width && grid.IsTrack(x, y);
            if (track && runStart < 0) runStart = x;
            if (!track && runStart >= 0) {
                if (x - runStart > bestLength) {
                    bestStart = runStart;
                    bestLength = x - runStart;
                }
                runStart = -1;
            }
        }
    }
    if (bestLength < depth) return result;

    // Depth 80 gives an inset of 9 (960 / 100, truncated), taken from every side of the box.
    const int inset = depth * 12 / 100;
    const int left = bestStart + inset;
    const int right = bestStart + bestLength - inset;
    const int innerTop = top + inset;
    const int innerBottom = bottom - inset;
    // The inner box must stay at least 8 pixels wide and 4 high.
    if (right - left < 8 || innerBottom - innerTop < 4) return result;

    result.found = true;
    result.medianTop = top;
    result.medianBottom = bottom;
    result.runStart = bestStart;
    result.runEnd = bestStart + bestLength;
    result.inset = inset;
    result.left = left;
    result.right = right;
    result.top = innerTop;
    result.bottom = innerBottom;
    return result;
}

TrackBox ToTrackBox(const TrackAnalysis& analysis, int width, int height) {
    TrackBox box;
    // Non-positive sizes would divide by zero, so they keep the default whole-image box.
    if (!analysis.found || width <= 0 || height <= 0) return box;
    box.left = static_cast<float>(analysis.left) / static_cast<float>(width);
    box.right = static_cast<float>(analysis.right) / static_cast<float>(width);
    box.top = static_cast<float>(analysis.top) / static_cast<float>(height);
    box.bottom = static_cast<float>(analysis.bottom) / static_cast<float>(height);
    box.found = true;
    return box;
}

}  // namespace varnholt
