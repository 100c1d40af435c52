/*
 * Tests the artwork loading against the images and fonts linked into this executable. It checks
 * each image's size, format and alpha, and each font's family, size, style and pixel unit. It also
 * checks that release clears everything and can safely be repeated. Further tests cover the
 * progress-track box measured in the frame image and how painting maps it onto a frame, the empty
 * fallbacks for missing resources and unknown font families, DrawImageAlpha's opacity handling,
 * and ScaledImageCopy's output. Helpers build solid ARGB bitmaps and read pixels back; tests that
 * do not call LoadArtwork get GDI+ from the GdiplusTest fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gfx/artwork.h"

using namespace varnholt;

namespace {

// The images are linked into this test executable as into the launcher.
HINSTANCE Self() { return ::GetModuleHandleW(nullptr); }

// The buffer is zero-filled, so the result is an empty string if nothing is written into it.
std::wstring FamilyName(GpFontFamily* family) {
    wchar_t name[LF_FACESIZE] = {};
    gdip::GdipGetFamilyName(family, name, LANG_NEUTRAL);
    return name;
}

class GdiplusTest : public ::testing::Test {
protected:
    // The member initialiser starts GDI+ before each test body, and the token is held for as long
    // as the test runs.
    unique_gdiplus_token token_ = StartGdiplus();
};

// A 32-bit ARGB bitmap with its pixels set one by one.
unique_gp_image MakeBitmap(int width, int height, std::uint32_t argb) {
    GpBitmap* bitmap = nullptr;
    // Stride 0 and a null buffer let GDI+ allocate the pixels; every pixel is then set explicitly,
    // because the new buffer's contents are not relied on.
    gdip::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) gdip::GdipBitmapSetPixel(bitmap, x, y, argb);
    return unique_gp_image(bitmap);
}

std::uint32_t PixelAt(GpImage* image, int x, int y) {
    Gdiplus::ARGB argb = 0;
    gdip::GdipBitmapGetPixel(static_cast<GpBitmap*>(image), x, y, &argb);
    return argb;
}

// Draws a 4 x 4 image of `argb` at `opacity` onto a transparent canvas and
// reads back the middle pixel.
std::uint32_t DrawnPixel(std::uint32_t argb, float opacity) {
    const unique_gp_image source = MakeBitmap(4, 4, argb);
    const unique_gp_image canvas = MakeBitmap(8, 8, 0x00000000);
    unique_gp_graphics graphics;
    gdip::GdipGetImageGraphicsContext(canvas.get(), graphics.put());
    // Nearest-neighbour sampling with a half-pixel offset copies source pixels unblended, so only
    // the opacity changes the pixel that is read back.
    gdip::GdipSetInterpolationMode(graphics.get(), Gdiplus::InterpolationModeNearestNeighbor);
    gdip::GdipSetPixelOffsetMode(graphics.get(), Gdiplus::PixelOffsetModeHalf);
    DrawImageAlpha(graphics.get(), source.get(), opacity, 2, 2, 6, 6);
    // The graphics context is released before the canvas is read, so the drawing has finished.
    graphics.reset();
    return PixelAt(canvas.get(), 3, 3);
}

// Alpha is the top byte of 0xAARRGGBB.
int Alpha(std::uint32_t argb) { return static_cast<int>(argb >> 24); }

}  // namespace

TEST(Artwork, LoadsTheBuiltInImagesAndFonts) {
    Artwork artwork;
    // Images and fonts come from this module's resources, as the launcher loads them from its own.
    ASSERT_TRUE(LoadArtwork(artwork, Self()));
    ASSERT_TRUE(artwork.token);

    const struct {
        ArtworkImage slot;
        UINT width, height;
        GUID format;
        bool alpha;
    } images[] = {
        {kHeaderImage, 1400, 622, Gdiplus::ImageFormatJPEG, false},
        {kPlayButtonImage, 480, 216, Gdiplus::ImageFormatPNG, true},
        {kUpdateButtonImage, 480, 220, Gdiplus::ImageFormatPNG, true},
        {kProgressFrameImage, 1080, 234, Gdiplus::ImageFormatPNG, true},
        {kEmblemImage, 220, 220, Gdiplus::ImageFormatPNG, true},
    };
    for (const auto& expected : images) {
        GpImage* image = artwork.image(expected.slot);
        // Streaming the slot into each assertion names the failing image in the message.
        ASSERT_NE(image, nullptr) << expected.slot;
        UINT width = 0, height = 0;
        gdip::GdipGetImageWidth(image, &width);
        gdip::GdipGetImageHeight(image, &height);
        EXPECT_EQ(width, expected.width) << expected.slot;
        EXPECT_EQ(height, expected.height) << expected.slot;
        GUID format{};
        gdip::GdipGetImageRawFormat(image, &format);
        EXPECT_TRUE(IsEqualGUID(format, expected.format)) << expected.slot;
        Gdiplus::PixelFormat pixels = 0;
        gdip::GdipGetImagePixelFormat(image, &pixels);
        // The JPEG header has no alpha channel, while each PNG carries one.
        EXPECT_EQ((pixels & PixelFormatAlpha) != 0, expected.alpha) << expected.slot;
    }

    // Wine's test prefix has neither Segoe UI nor Arial, but Tahoma.
    ASSERT_TRUE(artwork.family);
    EXPECT_EQ(FamilyName(artwork.family.get()), L"Tahoma");
    const struct {
        GpFont* font;
        float size;
        INT style;
    } fonts[] = {
        {artwork.headingFont.get(), 15.0f, Gdiplus::FontStyleBold},
        {artwork.bodyFont.get(), 13.0f, Gdiplus::FontStyleRegular},
        {artwork.smallFont.get(), 11.0f, Gdiplus::FontStyleRegular},
        {artwork.captionFont.get(), 12.0f, Gdiplus::FontStyleBold},
    };
    for (const auto& expected : fonts) {
        ASSERT_NE(expected.font, nullptr);
        float size = 0.0f;
        // Starting values that can never be expected (style -1, UnitWorld) make a getter that
        // writes nothing fail the checks.
        INT style = -1;
        Gdiplus::Unit unit = Gdiplus::UnitWorld;
        gdip::GdipGetFontSize(expected.font, &size);
        gdip::GdipGetFontStyle(expected.font, &style);
        gdip::GdipGetFontUnit(expected.font, &unit);
        EXPECT_EQ(size, expected.size);
        EXPECT_EQ(style, expected.style);
        EXPECT_EQ(unit, Gdiplus::UnitPixel);
    }

    // Release must clear the token, fonts, family, images and track box, which the checks below
    // confirm.
    ReleaseArtwork(artwork);
    EXPECT_FALSE(artwork.token);
    EXPECT_FALSE(artwork.headingFont);
    EXPECT_FALSE(artwork.family);
    EXPECT_EQ(artwork.image(kHeaderImage), nullptr);
    EXPECT_FALSE(artwork.trackBox.found);
    ReleaseArtwork(artwork);  // a second release does nothing
}

TEST(Artwork, ShippedFrameGivesTheMeasuredTrack) {
    Artwork artwork;
    ASSERT_TRUE(LoadArtwork(artwork, Self()));
    // T 56, B 183 (D 127), longest run 72 to 1009, inset 15.
    EXPECT_EQ(AnalyzeImageTrack(artwork.image(kProgressFrameImage)),
              (TrackAnalysis{.found = true, .medianTop = 56, .medianBottom = 183, .runStart = 72, .runEnd = 1009,
                             .inset = 15, .left = 87, .right = 994, .top = 71, .bottom = 168}));

    const TrackBox& box = artwork.trackBox;
    ASSERT_TRUE(box.found);
    // The box is stored as fractions of the frame image's 1080 x 234 pixels, so it scales to any
    // painted size.
    EXPECT_FLOAT_EQ(box.left, 87.0f / 1080.0f);
    EXPECT_FLOAT_EQ(box.right, 994.0f / 1080.0f);
    EXPECT_FLOAT_EQ(box.top, 71.0f / 234.0f);
    EXPECT_FLOAT_EQ(box.bottom, 168.0f / 234.0f);
    // Where the painting puts the track for a frame of 540 x 117 units at 176, 468.
    EXPECT_EQ(176 + static_cast<int>(540 * box.left), 219);
    EXPECT_EQ(176 + static_cast<int>(540 * box.right), 673);
    EXPECT_EQ(468 + static_cast<int>(117 * box.top), 503);
    EXPECT_EQ(468 + static_cast<int>(117 * box.bottom), 552);
}

TEST_F(GdiplusTest, MissingPiecesAreEmptyNotErrors) {
    // A resource id with nothing behind it gives an empty image rather than an error.
    EXPECT_FALSE(LoadResourceImage(Self(), 299));
    EXPECT_FALSE(LoadResourceImage(Self(), 100));  // the icon is not RT_RCDATA
    const TrackBox none = FindProgressTrack(nullptr);
    EXPECT_FALSE(none.found);
    // The default box covers the whole image, from 0 to 1.
    EXPECT_EQ(none.right, 1.0f);
    // A decoded image without blue: the default box.
    const unique_gp_image plain = MakeBitmap(64, 32, 0xFF804020);
    EXPECT_FALSE(FindProgressTrack(plain.get()).found);
    DrawImageAlpha(nullptr, plain.get(), 1.0f, 0, 0, 1, 1);  // nothing to draw on: no crash
}

// The face GDI maps the system's message font to: one the machine has.
std::wstring MessageFace() {
    // cbSize must be set before the call, because SystemParametersInfoW uses it to know the
    // structure's size.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const unique_hdc dc(::CreateCompatibleDC(nullptr));
    const unique_hgdiobj font(::CreateFontIndirectW(&metrics.lfMessageFont));
    // The font is selected into a DC so that GetTextFaceW reports the face GDI actually mapped,
    // not the requested name.
    const unique_select_object selected(dc.get(), font.get());
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc.get(), LF_FACESIZE, face);
    return face;
}

TEST_F(GdiplusTest, UnknownFamiliesFallBackToTheMessageFont) {
    // When none of the listed families exists, the result is still a valid family, the message
    // face.
    const unique_gp_font_family family = CreateFontFamily({L"No Such Family", L"Another Missing One"});
    ASSERT_TRUE(family);
    EXPECT_EQ(FamilyName(family.get()), MessageFace());
    // Each copy is the caller's to delete.
    unique_gp_font_family(CreateFontFamily({L"No Such Family"})).reset();
    EXPECT_EQ(FamilyName(family.get()), MessageFace());

    // Missing names are skipped, so the first installed family in the list is returned.
    const unique_gp_font_family tahoma = CreateFontFamily({L"No Such Family", L"Tahoma", L"Arial"});
    ASSERT_TRUE(tahoma);
    EXPECT_EQ(FamilyName(tahoma.get()), L"Tahoma");
}

TEST_F(GdiplusTest, DrawImageAlphaScalesAlphaButNeverBrightens) {
    const struct {
        std::uint32_t source;
        float opacity;
        int alpha;  // expected, within 1 for rounding
    } cases[] = {
        {0xFFC03010, 0.92f, 235},  // 255 * 0.92 = 234.6
        {0xFFC03010, 0.35f, 89},   // 255 * 0.35 = 89.25
        {0x80C03010, 0.92f, 118},  // 128 * 0.92 = 117.8
        {0xFFC03010, 1.0f, 255},
        {0x80C03010, 1.0f, 128},
        {0x80C03010, 1.5f, 128},   // drawn plainly: not 192
    };
    for (const auto& c : cases) {
        const std::uint32_t drawn = DrawnPixel(c.source, c.opacity);
        EXPECT_NEAR(Alpha(drawn), c.alpha, 1) << std::hex << c.source << " at " << c.opacity;
        // Colour channels are untouched (straight alpha on an empty canvas).
        EXPECT_NEAR(static_cast<int>((drawn >> 16) & 0xFF), 0xC0, 2) << std::hex << drawn;
        EXPECT_NEAR(static_cast<int>((drawn >> 8) & 0xFF), 0x30, 2) << std::hex << drawn;
        EXPECT_NEAR(static_cast<int>(drawn & 0xFF), 0x10, 2) << std::hex << drawn;
    }
    // An empty image draws nothing.
    const unique_gp_image canvas = MakeBitmap(4, 4, 0x00000000);
    unique_gp_graphics graphics;
    gdip::GdipGetImageGraphicsContext(canvas.get(), graphics.put());
    // A null image leaves the canvas fully transparent.
    DrawImageAlpha(graphics.get(), nullptr, 0.5f, 0, 0, 4, 4);
    graphics.reset();
    EXPECT_EQ(PixelAt(canvas.get(), 1, 1), 0x00000000u);
}

// The paint's copies of the frame and the buttons: the asked size, the
// colours and coverage of the original, nothing for nothing.
TEST_F(GdiplusTest, ScaledImageCopyKeepsColourAndCoverageAtItsNewSize) {
    GpBitmap* bitmap = nullptr;
    // The left half is opaque 0xFFC03010 and the right half is half-transparent 0x801040C0, so
    // colour and coverage differ across the middle.
    ASSERT_EQ(gdip::GdipCreateBitmapFromScan0(8, 8, 0, PixelFormat32bppARGB, nullptr, &bitmap), Gdiplus::Ok);
    const unique_gp_image source(bitmap);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) gdip::GdipBitmapSetPixel(bitmap, x, y, x < 4 ? 0xFFC03010 : 0x801040C0);

    // Halving the width means each copy column covers two source columns, so columns 0 and 3
    // sample only source columns 0 to 1 and 6 to 7, one half each.
    const unique_gp_image copy = ScaledImageCopy(source.get(), 4, 2);
    ASSERT_TRUE(copy);
    UINT width = 0, height = 0;
    gdip::GdipGetImageWidth(copy.get(), &width);
    gdip::GdipGetImageHeight(copy.get(), &height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    for (int y = 0; y < 2; ++y) {
        // The outer columns see only their own half of the original.
        const std::uint32_t left = PixelAt(copy.get(), 0, y), right = PixelAt(copy.get(), 3, y);
        EXPECT_NEAR(Alpha(left), 0xFF, 2) << std::hex << left;
        EXPECT_NEAR(static_cast<int>((left >> 16) & 0xFF), 0xC0, 3) << std::hex << left;
        EXPECT_NEAR(static_cast<int>(left & 0xFF), 0x10, 3) << std::hex << left;
        EXPECT_NEAR(Alpha(right), 0x80, 2) << std::hex << right;
        // The right column's blue reads near 0xC0 with alpha 0x80, so the copy keeps straight
        // colour and does not premultiply it by alpha.
        EXPECT_NEAR(static_cast<int>(right & 0xFF), 0xC0, 3) << std::hex << right;
        EXPECT_NEAR(static_cast<int>((right >> 16) & 0xFF), 0x10, 3) << std::hex << right;
    }

    // A null source, zero width or negative height each give an empty copy.
    EXPECT_FALSE(ScaledImageCopy(nullptr, 4, 2));
    EXPECT_FALSE(ScaledImageCopy(source.get(), 0, 2));
    EXPECT_FALSE(ScaledImageCopy(source.get(), 4, -1));
}
