#pragma once
// The images and fonts built into the executable, loaded once at start-up,
// and the one operation that draws an image at an opacity.

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "gfx/gdiplus_owners.h"
#include "gfx/track.h"

namespace varnholt {

// Slots of Artwork::images; resource id = kFirstArtworkResource + slot.
enum ArtworkImage : int {
    kHeaderImage = 0,        // 200, JPEG 1400 x 622
    kPlayButtonImage = 1,    // 201, PNG 480 x 216: no update available
    kUpdateButtonImage = 2,  // 202, PNG 480 x 220: an update is available
    kProgressFrameImage = 3, // 203, PNG 1080 x 234 with the blue track
    kEmblemImage = 4,        // 204, PNG 220 x 220
    kPauseButtonImage = 5,   // 205, PNG 480 x 220: downloads running
    kResumeButtonImage = 6,  // 206, PNG 480 x 220: downloads paused
};
constexpr int kArtworkImageCount = 7;
constexpr int kFirstArtworkResource = 200;

// Members are declared in creation order, so they also go in reverse order
// when an Artwork is destroyed without ReleaseArtwork.
struct Artwork {
    unique_gdiplus_token token;
    unique_gp_image images[kArtworkImageCount];  // each may be empty
    unique_gp_font_family family;
    unique_gp_font headingFont;  // 15 px bold: news titles and headings
    unique_gp_font bodyFont;     // 13 px regular: news text
    unique_gp_font smallFont;    // 11 px regular: news meta line, website link
    unique_gp_font captionFont;  // 12 px bold: panel captions, progress text
    TrackBox trackBox;           // where the track lies inside the progress frame

    Artwork() = default;
    Artwork(const Artwork&) = delete;
    Artwork& operator=(const Artwork&) = delete;

    GpImage* image(ArtworkImage slot) const { return images[slot].get(); }
};

// Starts GDI+, loads the seven images from RT_RCDATA resources 200 to 206 of
// `instance`, picks the font family, creates the four fonts and analyses the
// progress frame. True when GDI+ started and the header image loaded; other
// missing images are simply not drawn.
bool LoadArtwork(Artwork& artwork, HINSTANCE instance);

// Deletes the fonts (last first), the family and the images (206 down to 200),
// then shuts GDI+ down. Safe to call twice.
void ReleaseArtwork(Artwork& artwork);

// A copy of `image` resampled once to `width` x `height` pixels (high-quality
// bicubic, as paints draw), so that a paint can copy it pixel for pixel instead
// of scaling the original again. Empty on any failure.
unique_gp_image ScaledImageCopy(GpImage* image, int width, int height);

// Decodes one RT_RCDATA resource through a GDI+ stream; empty on any failure.
unique_gp_image LoadResourceImage(HINSTANCE instance, int resourceId);

// The first of `names` that is installed, else the face of the system's
// message font, else a copy of the generic sans-serif family; empty only when
// even that is missing. Bold fonts of a face without bold are its regular ones.
unique_gp_font_family CreateFontFamily(std::initializer_list<const wchar_t*> names);

// The width of `text` as `graphics` draws it in `font` with `format` (null:
// the default format), on one line, in world units; 0 when it cannot tell.
float MeasureTextWidth(GpGraphics* graphics, GpFont* font, GpStringFormat* format, std::wstring_view text);

// The track analysis of a decoded image; the default box for an empty one.
TrackBox FindProgressTrack(GpImage* image);
TrackAnalysis AnalyzeImageTrack(GpImage* image);

// Draws `image` into left, top, right, bottom with its alpha multiplied by
// `opacity`; at 1.0 or more it draws plainly, never brighter. An empty image
// draws nothing. Drawing errors are ignored.
void DrawImageAlpha(GpGraphics* graphics, GpImage* image, float opacity, int left, int top, int right, int bottom);

}  // namespace varnholt
