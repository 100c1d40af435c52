/*
 * Loads the launcher's images and fonts into an Artwork through the flat GDI+ API, and draws and
 * measures with them. LoadArtwork starts GDI+ first. ReleaseArtwork drops the fonts, the family,
 * the images and finally the GDI+ token, so nothing made by GDI+ outlives its shutdown. Images
 * come from RCDATA resources, copied into a stream that the bitmap keeps. The progress frame's
 * image is analysed once to find where its track lies. Font families fall back from the named
 * faces to the system's message font, then to GDI+'s generic sans serif.
 */
#include "gfx/artwork.h"

#include <cstring>

namespace varnholt {
namespace {

// Unlocks on every path out of the analysis.
class LockedBits {
public:
    // Locks the whole image for reading as 32-bit ARGB, whatever the bitmap's own format is.
    LockedBits(GpBitmap* bitmap, UINT width, UINT height) : bitmap_(bitmap) {
        Gdiplus::GpRect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
        locked_ = gdip::GdipBitmapLockBits(bitmap_, &rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                                           &data_) == Gdiplus::Ok;
    }
    LockedBits(const LockedBits&) = delete;
    LockedBits& operator=(const LockedBits&) = delete;
    // Unlocks only after a lock that succeeded.
    ~LockedBits() {
        if (locked_) gdip::GdipBitmapUnlockBits(bitmap_, &data_);
    }
    bool locked() const { return locked_; }
    const Gdiplus::BitmapData& data() const { return data_; }

private:
    GpBitmap* bitmap_;
    Gdiplus::BitmapData data_{};
    bool locked_ = false;
};

// A face without a bold member gives its regular one: text, in any case.
unique_gp_font CreatePixelFont(GpFontFamily* family, float size, INT style) {
    unique_gp_font font;
    if (!family) return font;
    // A failed bold request falls back to the regular style at the same size; if that fails too,
    // the font stays empty.
    if (gdip::GdipCreateFont(family, size, style, Gdiplus::UnitPixel, font.put()) != Gdiplus::Ok || !font)
        gdip::GdipCreateFont(family, size, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, font.put());
    return font;
}

// The face of the system's message font as the system's font mapper picks it
// (a face the machine has, whatever the name asks for); empty when GDI+
// cannot use it.
unique_gp_font_family MessageFontFamily() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // A failed query gives an empty family, and CreateFontFamily moves on to the generic one.
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return {};
    const unique_hdc dc(::CreateCompatibleDC(nullptr));
    unique_gp_font font;
    if (!dc || gdip::GdipCreateFontFromLogfontW(dc.get(), &metrics.lfMessageFont, font.put()) != Gdiplus::Ok || !font)
        return {};
    unique_gp_font_family family;
    // A failure is reset so the caller sees an empty family, never a partial one.
    if (gdip::GdipGetFamily(font.get(), family.put()) != Gdiplus::Ok) family.reset();
    return family;
}

// The system's generic family, fetched once per process; GDI+ owns it.
GpFontFamily* GenericSansSerif() {
    // Runs once per process; a failed lookup stays null for the process's life.
    static GpFontFamily* const family = [] {
        GpFontFamily* found = nullptr;
        if (gdip::GdipGetGenericFontFamilySansSerif(&found) != Gdiplus::Ok) found = nullptr;
        return found;
    }();
    return family;
}

// True only when both sizes were read.
bool ImageSize(GpImage* image, UINT& width, UINT& height) {
    return gdip::GdipGetImageWidth(image, &width) == Gdiplus::Ok &&
           gdip::GdipGetImageHeight(image, &height) == Gdiplus::Ok;
}

}  // namespace

unique_gp_image LoadResourceImage(HINSTANCE instance, int resourceId) {
    // Only RCDATA resources are looked for.
    HRSRC info = ::FindResourceW(instance, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
    if (!info) return {};
    const DWORD size = ::SizeofResource(instance, info);
    HGLOBAL loaded = ::LoadResource(instance, info);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    // A zero-size or unlockable resource gives an empty image.
    if (!bytes || size == 0) return {};

    // GDI+ reads the stream lazily, so it needs memory that it can own.
    unique_hglobal block(::GlobalAlloc(GMEM_MOVEABLE, size));
    if (!block) return {};
    // On failure the block is still held by its owner and is freed on return.
    void* target = ::GlobalLock(block.get());
    if (!target) return {};
    std::memcpy(target, bytes, size);
    ::GlobalUnlock(block.get());

    unique_stream stream;
    // TRUE hands the HGLOBAL to the stream, which frees it on its final release.
    if (FAILED(::CreateStreamOnHGlobal(block.get(), TRUE, stream.put()))) return {};
    // Released only after the stream exists, so every earlier failure still frees the block.
    block.release();  // the stream frees it from now on

    GpBitmap* bitmap = nullptr;
    if (gdip::GdipCreateBitmapFromStream(stream.get(), &bitmap) != Gdiplus::Ok) bitmap = nullptr;
    // The bitmap holds its own reference to the stream for its lifetime.
    return unique_gp_image(bitmap);
}

unique_gp_image ScaledImageCopy(GpImage* image, int width, int height) {
    UINT sourceWidth = 0, sourceHeight = 0;
    // Non-positive target sizes or an unreadable source size give an empty image.
    if (!image || width <= 0 || height <= 0 || !ImageSize(image, sourceWidth, sourceHeight)) return {};
    GpBitmap* bitmap = nullptr;
    // Null scan0 and stride 0 let GDI+ allocate the premultiplied pixels itself.
    if (gdip::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &bitmap) != Gdiplus::Ok)
        return {};
    unique_gp_image copy(bitmap);
    unique_gp_graphics graphics;
    if (gdip::GdipGetImageGraphicsContext(copy.get(), graphics.put()) != Gdiplus::Ok) return {};
    gdip::GdipSetInterpolationMode(graphics.get(), Gdiplus::InterpolationModeHighQualityBicubic);
    gdip::GdipSetPixelOffsetMode(graphics.get(), Gdiplus::PixelOffsetModeHighQuality);
    // Stretches the whole source onto the whole target; on failure the half-drawn copy is freed by
    // its holder.
    if (gdip::GdipDrawImageRectRectI(graphics.get(), image, 0, 0, width, height, 0, 0,
                                     static_cast<INT>(sourceWidth), static_cast<INT>(sourceHeight),
                                     Gdiplus::UnitPixel, nullptr, nullptr, nullptr) != Gdiplus::Ok)
        return {};
    return copy;
}

unique_gp_font_family CreateFontFamily(std::initializer_list<const wchar_t*> names) {
    unique_gp_font_family family;
    for (const wchar_t* name : names) {
        // The names are tried in order, and the first family GDI+ can create wins.
        if (gdip::GdipCreateFontFamilyFromName(name, nullptr, family.put()) == Gdiplus::Ok && family) return family;
    }
    // None of them is installed: the system's own text face, which GDI maps
    // to one that is, then GDI+'s generic one.
    if ((family = MessageFontFamily())) return family;
    if (GpFontFamily* generic = GenericSansSerif()) gdip::GdipCloneFontFamily(generic, family.put());
    return family;
}

TrackAnalysis AnalyzeImageTrack(GpImage* image) {
    UINT width = 0, height = 0;
    if (!image || !ImageSize(image, width, height)) return {};
    // Images below 32 x 16 pixels get the empty analysis.
    if (width < 32 || height < 16) return {};
    // Every image here is decoded from a stream, so it is a bitmap.
    LockedBits bits(static_cast<GpBitmap*>(image), width, height);
    if (!bits.locked()) return {};
    // The result is computed before `bits` goes out of scope, so the pixels stay locked for the
    // whole analysis.
    return AnalyzeTrack(static_cast<const std::uint8_t*>(bits.data().Scan0), static_cast<int>(width),
                        static_cast<int>(height), bits.data().Stride);
}

TrackBox FindProgressTrack(GpImage* image) {
    UINT width = 0, height = 0;
    if (!image || !ImageSize(image, width, height)) return {};
    // ToTrackBox takes the image's pixel size along with the analysis; a missing image gives the
    // default box.
    return ToTrackBox(AnalyzeImageTrack(image), static_cast<int>(width), static_cast<int>(height));
}

bool LoadArtwork(Artwork& artwork, HINSTANCE instance) {
    // Releasing first lets a second call replace everything instead of leaking it.
    ReleaseArtwork(artwork);
    artwork.token = StartGdiplus();
    // Without GDI+, no images or fonts are loaded.
    if (!artwork.token) return false;
    for (int slot = 0; slot < kArtworkImageCount; ++slot)
        artwork.images[slot] = LoadResourceImage(instance, kFirstArtworkResource + slot);
    artwork.family = CreateFontFamily({L"Segoe UI", L"Tahoma", L"Arial"});
    artwork.headingFont = CreatePixelFont(artwork.family.get(), 15.0f, Gdiplus::FontStyleBold);
    artwork.bodyFont = CreatePixelFont(artwork.family.get(), 13.0f, Gdiplus::FontStyleRegular);
    artwork.smallFont = CreatePixelFont(artwork.family.get(), 11.0f, Gdiplus::FontStyleRegular);
    artwork.captionFont = CreatePixelFont(artwork.family.get(), 12.0f, Gdiplus::FontStyleBold);
    artwork.trackBox = FindProgressTrack(artwork.image(kProgressFrameImage));
    // Only the header image decides success; other missing images or fonts do not fail the load.
    return artwork.images[kHeaderImage].get() != nullptr;
}

void ReleaseArtwork(Artwork& artwork) {
    artwork.captionFont.reset();
    artwork.smallFont.reset();
    artwork.bodyFont.reset();
    artwork.headingFont.reset();
    artwork.family.reset();
    // Images go in the reverse order of loading, and the token goes last, after every GDI+ object.
    for (int slot = kArtworkImageCount - 1; slot >= 0; --slot) artwork.images[slot].reset();
    artwork.trackBox = TrackBox{};
    artwork.token.reset();
}

void DrawImageAlpha(GpGraphics* graphics, GpImage* image, float opacity, int left, int top, int right, int bottom) {
    UINT width = 0, height = 0;
    if (!graphics || !image || !ImageSize(image, width, height)) return;
    const INT w = right - left, h = bottom - top;
    // Full opacity draws directly, with no image attributes.
    if (opacity >= 1.0f) {
        gdip::GdipDrawImageRectRectI(graphics, image, left, top, w, h, 0, 0, static_cast<INT>(width),
                                     static_cast<INT>(height), Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
        return;
    }
    unique_gp_image_attributes attributes;
    if (gdip::GdipCreateImageAttributes(attributes.put()) != Gdiplus::Ok) return;
    Gdiplus::ColorMatrix matrix{};
    // An identity matrix with the alpha term scaled: at opacity 0.5 each pixel's alpha halves and
    // its colour stays.
    for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
    matrix.m[3][3] = opacity;  // alpha to alpha: colours stay, coverage fades
    gdip::GdipSetImageAttributesColorMatrix(attributes.get(), Gdiplus::ColorAdjustTypeBitmap, TRUE, &matrix, nullptr,
                                            Gdiplus::ColorMatrixFlagsDefault);
    gdip::GdipDrawImageRectRectI(graphics, image, left, top, w, h, 0, 0, static_cast<INT>(width),
                                 static_cast<INT>(height), Gdiplus::UnitPixel, attributes.get(), nullptr, nullptr);
}

float MeasureTextWidth(GpGraphics* graphics, GpFont* font, GpStringFormat* format, std::wstring_view text) {
    // A layout rectangle of zero size puts no bounds on the text, so it is measured on one line
    // without wrapping.
    const Gdiplus::RectF layout(0.0f, 0.0f, 0.0f, 0.0f);
    Gdiplus::RectF box(0.0f, 0.0f, 0.0f, 0.0f);
    gdip::GdipMeasureString(graphics, text.data(), static_cast<INT>(text.size()), font, &layout, format, &box,
                            nullptr, nullptr);
    // A failed measurement leaves the width at 0.
    return box.Width;
}

}  // namespace varnholt
