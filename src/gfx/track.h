#pragma once
// Finds the blue track inside the progress-frame image. Pure pixel arithmetic,
// no Windows API, so it also builds natively under the sanitizers.

#include <cstddef>
#include <cstdint>

namespace varnholt {

// Fractions of the frame image's width (left, right) and height (top, bottom).
struct TrackBox {
    float left = 0.0f;
    float right = 1.0f;
    float top = 0.0f;
    float bottom = 1.0f;
    bool found = false;
};

// The integer figures behind a TrackBox, in pixels of the frame image.
struct TrackAnalysis {
    bool found = false;
    int medianTop = 0;     // T
    int medianBottom = 0;  // B, exclusive
    int runStart = 0;      // S of the longest run in the middle band
    int runEnd = 0;        // E, exclusive
    int inset = 0;         // G
    int left = 0, right = 0, top = 0, bottom = 0;  // the inner box

    friend bool operator==(const TrackAnalysis&, const TrackAnalysis&) = default;
};

// `pixels` holds `height` rows of `width` 32-bit ARGB values (0xAARRGGBB in
// native byte order), each row starting `strideBytes` after the previous one.
TrackAnalysis AnalyzeTrack(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t strideBytes);

// The box as fractions; the default box when the analysis found nothing.
TrackBox ToTrackBox(const TrackAnalysis& analysis, int width, int height);

}  // namespace varnholt
