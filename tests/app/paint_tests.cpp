#include "app/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/high_contrast.h"
#include "app/launcher_app.h"
#include "app/window_layout.h"
#include "gfx/artwork.h"
#include "support/test_window.h"
#include "util/text.h"

namespace varnholt {
namespace {

using Gdiplus::ARGB;

struct Rgb {
    int r, g, b;
};

Rgb FromArgb(ARGB colour) {
    return {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
            static_cast<int>(colour & 0xFF)};
}

// `top` drawn at `opacity` over `bottom`.
Rgb Blend(ARGB top, ARGB bottom, double opacity) {
    const Rgb t = FromArgb(top), b = FromArgb(bottom);
    auto mix = [opacity](int x, int y) { return static_cast<int>(x * opacity + y * (1.0 - opacity) + 0.5); };
    return {mix(t.r, b.r), mix(t.g, b.g), mix(t.b, b.b)};
}

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance = 4) {
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b
                                         << ") expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                         << ")";
}

// Plain colours make every painted pixel predictable.
constexpr ARGB kHeaderColour = 0xFF808080;
constexpr ARGB kPlayColour = 0xFF00C000;
constexpr ARGB kUpdateColour = 0xFFC00000;
constexpr ARGB kPauseColour = 0xFF0000C0;
constexpr ARGB kResumeColour = 0xFFC0C000;
constexpr ARGB kFooter = 0xFF12100F;

unique_gp_image SolidImage(int width, int height, ARGB colour) {
    GpBitmap* bitmap = nullptr;
    gdip::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap);
    unique_gp_image image(bitmap);
    unique_gp_graphics graphics;
    gdip::GdipGetImageGraphicsContext(image.get(), graphics.put());
    gdip::GdipGraphicsClear(graphics.get(), colour);
    return image;
}

unique_gp_font MakeFont(GpFontFamily* family, float size, int style) {
    unique_gp_font font;
    gdip::GdipCreateFont(family, size, style, Gdiplus::UnitPixel, font.put());
    return font;
}

// Artwork of plain colours: a grey header, a green PLAY and a red UPDATE
// button, an invisible progress frame whose track spans 10 % to 90 % of its
// width and 25 % to 75 % of its height (left 230, right 662, top 497, bottom
// 555 in the window).
void MakeTestArtwork(Artwork& artwork) {
    artwork.token = StartGdiplus();
    artwork.images[kHeaderImage] = SolidImage(16, 8, kHeaderColour);
    artwork.images[kPlayButtonImage] = SolidImage(16, 8, kPlayColour);
    artwork.images[kUpdateButtonImage] = SolidImage(16, 8, kUpdateColour);
    artwork.images[kPauseButtonImage] = SolidImage(16, 8, kPauseColour);
    artwork.images[kResumeButtonImage] = SolidImage(16, 8, kResumeColour);
    artwork.images[kProgressFrameImage] = SolidImage(16, 8, 0x00000000);
    gdip::GdipCreateFontFamilyFromName(L"Tahoma", nullptr, artwork.family.put());
    artwork.headingFont = MakeFont(artwork.family.get(), 15.0f, Gdiplus::FontStyleBold);
    artwork.bodyFont = MakeFont(artwork.family.get(), 13.0f, Gdiplus::FontStyleRegular);
    artwork.smallFont = MakeFont(artwork.family.get(), 11.0f, Gdiplus::FontStyleRegular);
    artwork.captionFont = MakeFont(artwork.family.get(), 12.0f, Gdiplus::FontStyleBold);
    artwork.trackBox = TrackBox{0.1f, 0.9f, 0.25f, 0.75f, true};
}

constexpr int kTrackLeft = 230, kTrackRight = 662, kTrackMiddle = 526;

// A top-down 32-bit bitmap that the picture is painted into and read back from.
class Canvas {
public:
    explicit Canvas(float scale)
        : width_(static_cast<int>(1000 * scale + 0.5f)), height_(static_cast<int>(600 * scale + 0.5f)), scale_(scale) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<const std::uint32_t*>(bits);
        dc_.reset(::CreateCompatibleDC(nullptr));
        ::SelectObject(dc_.get(), bitmap_.get());
    }
    HDC dc() const { return dc_.get(); }
    // The pixel under a point in layout units.
    Rgb At(int x, int y) const {
        ::GdiFlush();
        const int px = static_cast<int>(x * scale_), py = static_cast<int>(y * scale_);
        return FromArgb(bits_[static_cast<std::size_t>(py) * width_ + px]);
    }
    // A device pixel, for scans that flushed once before.
    Rgb AtPixel(int px, int py) const { return FromArgb(bits_[static_cast<std::size_t>(py) * width_ + px]); }
    float scale() const { return scale_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    float scale_;
    unique_hgdiobj bitmap_;
    unique_hdc dc_;
    const std::uint32_t* bits_ = nullptr;
};

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override { MakeTestArtwork(app.artwork); }
    void SetStatus(UpdatePhase phase, double progress, bool updateAvailable = false, std::wstring text = L"") {
        CsLock lock(app.update->lock);
        app.update->status.phase = phase;
        app.update->status.progress = progress;
        app.update->status.updateAvailable = updateAvailable;
        app.update->status.statusText = std::move(text);
    }
    bool Paint(Canvas& canvas) { return PaintContent(app, canvas.dc()); }
    // As the window paints: into a bitmap made for the screen, then copied.
    void PaintAsTheWindow(Canvas& canvas) {
        const unique_hdc_window screen(nullptr);
        const unique_hdc memory(::CreateCompatibleDC(screen.get()));
        const unique_hgdiobj bitmap(::CreateCompatibleBitmap(screen.get(), canvas.width(), canvas.height()));
        const unique_select_object selected(memory.get(), bitmap.get());
        PaintContent(app, memory.get());
        ::BitBlt(canvas.dc(), 0, 0, canvas.width(), canvas.height(), memory.get(), 0, 0, SRCCOPY);
    }

    LauncherApp app;
};

TEST_F(PaintTest, MainButtonShowsItsLookAndOpacity) {
    const struct {
        const char* name;
        UpdatePhase phase;
        bool updateAvailable, hover, pressed, gameStarted;
        ARGB colour;
        double opacity;
        bool coversEdge;  // unit x 741 lies inside the unpressed button only
    } cases[] = {
        {"play", UpdatePhase::Finished, false, false, false, false, kPlayColour, 0.92, true},
        {"play under the mouse", UpdatePhase::Finished, false, true, false, false, kPlayColour, 1.0, true},
        {"update", UpdatePhase::Finished, true, false, false, false, kUpdateColour, 0.92, true},
        {"update pressed", UpdatePhase::Finished, true, true, true, false, kUpdateColour, 1.0, false},
        {"downloading: pause, not dimmed", UpdatePhase::Downloading, true, false, false, false, kPauseColour, 0.92, true},
        {"pause pressed", UpdatePhase::Downloading, true, true, true, false, kPauseColour, 1.0, false},
        {"paused: resume", UpdatePhase::Paused, true, true, false, false, kResumeColour, 1.0, true},
        {"checking, pressed", UpdatePhase::CheckingForUpdates, false, true, true, false, kPlayColour, 0.35, true},
        {"checking files", UpdatePhase::CheckingFiles, false, false, false, false, kPlayColour, 0.35, true},
        {"game started, pressed", UpdatePhase::Finished, false, true, true, true, kPlayColour, 0.35, true},
        {"failed", UpdatePhase::Failed, false, false, false, false, kPlayColour, 0.92, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetStatus(c.phase, -1.0, c.updateAvailable);
        app.hoverItem = c.hover ? 4 : 0;
        app.pressedItem = c.pressed ? 4 : 0;
        app.gameStarted = c.gameStarted;
        Canvas canvas(1.0f);
        Paint(canvas);
        EXPECT_TRUE(Near(canvas.At(860, 521), Blend(c.colour, kFooter, c.opacity)));
        const bool bare = Near(canvas.At(741, 521), FromArgb(kFooter), 8);
        EXPECT_EQ(bare, !c.coversEdge);
    }
}

TEST_F(PaintTest, ProgressFillFollowsTheFraction) {
    const Rgb empty = FromArgb(kFooter);
    const struct {
        const char* name;
        UpdatePhase phase;
        double progress;
        int lastFilled;  // unit x; below the track's left edge: nothing filled
    } cases[] = {
        {"half way", UpdatePhase::Downloading, 0.5, kTrackLeft + 216},
        {"a quarter of the files hashed", UpdatePhase::CheckingFiles, 0.25, kTrackLeft + 108},
        {"complete", UpdatePhase::Finished, 1.0, kTrackRight},
        {"no fraction after a failure", UpdatePhase::Failed, -1.0, 0},
        {"zero", UpdatePhase::Downloading, 0.0, 0},
        {"above one is cut by the track", UpdatePhase::Downloading, 1.7, kTrackRight},
        {"far above one", UpdatePhase::Downloading, 1e300, kTrackRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetStatus(c.phase, c.progress);
        Canvas canvas(1.0f);
        EXPECT_FALSE(Paint(canvas));
        const Rgb start = canvas.At(kTrackLeft + 40, kTrackMiddle);
        if (c.lastFilled == 0) {
            EXPECT_TRUE(Near(start, empty));
            continue;
        }
        // The gradient runs from pale to deep blue; its middle is clearly blue.
        EXPECT_GT(start.b, 180);
        EXPECT_GT(start.b, start.r + 60);
        const int inside = std::min(c.lastFilled, kTrackRight - 40) - 4;
        EXPECT_GT(canvas.At(inside, kTrackMiddle).b, 180);
        if (c.lastFilled < kTrackRight) {
            EXPECT_TRUE(Near(canvas.At(c.lastFilled + 4, kTrackMiddle), empty));
        }
        // The capsule's rounded ends clip the fill: the track box's corners stay empty.
        EXPECT_TRUE(Near(canvas.At(kTrackLeft + 1, 498), empty));
        if (c.lastFilled == kTrackRight) {
            EXPECT_TRUE(Near(canvas.At(kTrackRight - 2, 553), empty));
        }
        EXPECT_TRUE(Near(canvas.At(kTrackRight + 3, kTrackMiddle), empty));
    }
}

TEST_F(PaintTest, SweepRunsOnlyWhileCheckingWithoutAFraction) {
    const struct {
        UpdatePhase phase;
        double progress;
        bool trackFound;
        bool sweeps;
    } cases[] = {
        {UpdatePhase::CheckingForUpdates, -1.0, true, true},
        {UpdatePhase::CheckingFiles, -1.0, true, true},
        {UpdatePhase::CheckingFiles, 0.3, true, false},
        {UpdatePhase::Downloading, -1.0, true, false},
        {UpdatePhase::Finished, -1.0, true, false},
        {UpdatePhase::Failed, -1.0, true, false},
        {UpdatePhase::Idle, -1.0, true, false},
        {UpdatePhase::CheckingForUpdates, -1.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "phase " << static_cast<int>(c.phase) << " progress " << c.progress
                                          << (c.trackFound ? "" : " without a track"));
        SetStatus(c.phase, c.progress);
        app.artwork.trackBox.found = c.trackFound;
        Canvas canvas(1.0f);
        EXPECT_EQ(Paint(canvas), c.sweeps);
    }
}

TEST_F(PaintTest, NoTrackMeansNoFill) {
    app.artwork.trackBox = TrackBox{};
    SetStatus(UpdatePhase::Downloading, 0.5);
    Canvas canvas(1.0f);
    Paint(canvas);
    EXPECT_TRUE(Near(canvas.At(300, 526), FromArgb(kFooter)));
}

// The panel is 480 units wide with the news, 700 with the settings; the
// picture scales with the DPI.
class PaintPanelTest : public PaintTest, public ::testing::WithParamInterface<float> {};

TEST_P(PaintPanelTest, PanelWidensForTheSettings) {
    const Rgb header = FromArgb(kHeaderColour);
    const Rgb newsPane = Blend(0xFF080403, kHeaderColour, 0x60 / 255.0);
    const Rgb settingsPane = FromArgb(0xFF1A110D);  // opaque: the controls' own background
    SetStatus(UpdatePhase::Finished, 1.0);
    app.dpiScale = GetParam();

    Canvas closed(GetParam());
    Paint(closed);
    EXPECT_TRUE(Near(closed.At(480, 300), newsPane));
    EXPECT_TRUE(Near(closed.At(500, 300), header));
    EXPECT_TRUE(Near(closed.At(700, 300), header));

    app.settings.visible = true;
    Canvas open(GetParam());
    Paint(open);
    EXPECT_TRUE(Near(open.At(480, 300), settingsPane));
    EXPECT_TRUE(Near(open.At(700, 300), settingsPane));
    EXPECT_TRUE(Near(open.At(720, 300), header));
    app.settings.visible = false;
}

INSTANTIATE_TEST_SUITE_P(Scales, PaintPanelTest, ::testing::Values(1.0f, 1.5f));

// The unchanging layers are drawn once and copied into later paints; a new
// scale draws them again at the new size, to the far corner.
TEST_F(PaintTest, BackgroundIsRedrawnForANewScale) {
    SetStatus(UpdatePhase::Finished, 1.0);
    for (const float scale : {1.0f, 1.5f, 1.25f}) {
        SCOPED_TRACE(scale);
        app.dpiScale = scale;
        for (int paint = 0; paint < 2; ++paint) {
            Canvas canvas(scale);
            Paint(canvas);
            EXPECT_TRUE(Near(canvas.At(850, 300), FromArgb(kHeaderColour)));
            EXPECT_TRUE(Near(canvas.At(600, 100), FromArgb(kHeaderColour)));
            EXPECT_TRUE(Near(canvas.At(990, 595), FromArgb(kFooter)));
            EXPECT_TRUE(Near(canvas.At(5, 595), FromArgb(kFooter)));
        }
    }
}

// Pixels of the footer's text row that stand out from the footer.
int TextPixels(const Canvas& canvas, int left, int right) {
    int count = 0;
    for (int y = 518; y < 534; ++y)
        for (int x = left; x < right; ++x) count += !Near(canvas.At(x, y), FromArgb(kFooter), 20);
    return count;
}

// The footer names the installed client, never the one a check offers.
TEST_F(PaintTest, FooterNamesTheInstalledClientOnly) {
    Canvas launcherOnly(1.0f);
    Paint(launcherOnly);
    EXPECT_GT(TextPixels(launcherOnly, 24, 70), 10);   // "Launcher 1.0.7"
    EXPECT_EQ(TextPixels(launcherOnly, 140, 300), 0);  // nothing after it

    {
        CsLock lock(app.update->lock);
        app.update->status.remoteVersion = L"2.3.4";  // offered, nothing installed
    }
    Canvas offered(1.0f);
    Paint(offered);
    EXPECT_EQ(TextPixels(offered, 140, 300), 0);

    {
        CsLock lock(app.update->lock);
        app.update->status.installedVersion = L"2.3.3";
    }
    Canvas installed(1.0f);
    Paint(installed);
    EXPECT_GT(TextPixels(installed, 140, 300), 10);
}

// Near-white pixels of the status line, and how far they spread, looked for
// over the whole progress frame.
struct StatusInk {
    int count = 0;
    long sumX = 0;
    int leftmost = 1000, rightmost = 0, topmost = 1000, bottommost = 0;
};

// In layout units; every device pixel of the frame is looked at.
StatusInk ReadStatusInk(const Canvas& canvas) {
    StatusInk ink;
    ::GdiFlush();
    const float scale = canvas.scale();
    const LayoutRect& frame = kProgressFrameRect;
    for (int py = static_cast<int>(frame.top * scale); py < static_cast<int>(frame.bottom * scale); ++py)
        for (int px = static_cast<int>(frame.left * scale); px < static_cast<int>(frame.right * scale); ++px) {
            const Rgb pixel = canvas.AtPixel(px, py);
            if (pixel.r < 200 || pixel.g < 200 || pixel.b < 200) continue;
            const int x = static_cast<int>(px / scale), y = static_cast<int>(py / scale);
            ++ink.count;
            ink.sumX += x;
            ink.leftmost = std::min(ink.leftmost, x);
            ink.rightmost = std::max(ink.rightmost, x);
            ink.topmost = std::min(ink.topmost, y);
            ink.bottommost = std::max(ink.bottommost, y);
        }
    return ink;
}

// Whether two pictures agree in every pixel of the progress frame.
bool SameFrame(const Canvas& a, const Canvas& b) {
    ::GdiFlush();
    const float scale = a.scale();
    const LayoutRect& frame = kProgressFrameRect;
    for (int py = static_cast<int>(frame.top * scale); py < static_cast<int>(frame.bottom * scale); ++py)
        for (int px = static_cast<int>(frame.left * scale); px < static_cast<int>(frame.right * scale); ++px) {
            const Rgb p = a.AtPixel(px, py), q = b.AtPixel(px, py);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

TEST_F(PaintTest, StatusLineIsCentredOnOneLine) {
    SetStatus(UpdatePhase::Failed, -1.0);
    Canvas none(1.0f);
    Paint(none);
    EXPECT_EQ(ReadStatusInk(none).count, 0);

    SetStatus(UpdatePhase::Failed, -1.0, false, L"Up to date - version 2.3.4");
    Canvas canvas(1.0f);
    Paint(canvas);
    const StatusInk ink = ReadStatusInk(canvas);
    ASSERT_GT(ink.count, 20);
    EXPECT_NEAR(static_cast<double>(ink.sumX) / ink.count, (kTrackLeft + kTrackRight) / 2.0, 24.0);
    // One 12-pixel line around the middle row.
    EXPECT_GE(ink.topmost, kTrackMiddle - 10);
    EXPECT_LE(ink.bottommost, kTrackMiddle + 10);
}

// The status text is drawn exactly once: on a plain grey ground every pixel
// around the track is one ink laid first as a black shadow (alpha 0xBE)
// moved by one pixel right and down, then as white text. Reading the cover
// back row by row from the top left, no pixel may come out darker than that
// ink's shadow explains, as it did when the two copies were laid out apart.
class StatusShadowTest : public PaintTest, public ::testing::WithParamInterface<float> {};

TEST_P(StatusShadowTest, ShadowIsTheTextsInkMovedByOnePixel) {
    const float scale = GetParam();
    app.dpiScale = scale;
    app.artwork.images[kProgressFrameImage] = SolidImage(16, 8, 0xFF808080);
    app.artwork.trackBox.found = false;  // no fill, no clip: the grey frame behind the text
    SetStatus(UpdatePhase::Failed, -1.0);
    Canvas ground(scale);
    PaintAsTheWindow(ground);
    SetStatus(UpdatePhase::Failed, -1.0, false, L"Up to date - version 1.0.8");
    Canvas painted(scale);
    PaintAsTheWindow(painted);
    ::GdiFlush();

    const int left = static_cast<int>((kTrackLeft - 6) * scale), right = static_cast<int>((kTrackRight + 6) * scale);
    const int top = static_cast<int>(490 * scale), bottom = static_cast<int>(562 * scale);
    const int width = right - left;
    constexpr double kShadow = 0xBE / 255.0;
    int lit = 0, shaded = 0;
    double lowest = 0.0;
    // The cover of the row above, per channel; none outside the area.
    std::vector<std::array<double, 3>> above(static_cast<std::size_t>(width) + 1, {0, 0, 0});
    for (int y = top; y < bottom; ++y) {
        std::vector<std::array<double, 3>> row(static_cast<std::size_t>(width) + 1, {0, 0, 0});
        for (int x = left; x < right; ++x) {
            const Rgb b = ground.AtPixel(x, y), p = painted.AtPixel(x, y);
            const int ground3[3] = {b.r, b.g, b.b}, painted3[3] = {p.r, p.g, p.b};
            const std::size_t i = static_cast<std::size_t>(x - left) + 1;
            for (int c = 0; c < 3; ++c) {
                const double shadowed = ground3[c] * (1.0 - kShadow * above[i - 1][c]);
                row[i][c] = (painted3[c] - shadowed) / (255.0 - shadowed);
                lowest = std::min(lowest, row[i][c]);
            }
            lit += p.r > b.r + 60;
            shaded += p.r < b.r - 30;
        }
        above = std::move(row);
    }
    EXPECT_GT(lit, 40) << "the text";
    EXPECT_GT(shaded, 20) << "its shadow";
    EXPECT_GT(lowest, -0.05) << "a shadow where the text has no ink one pixel up and left";
}

INSTANTIATE_TEST_SUITE_P(Scales, StatusShadowTest, ::testing::Values(1.0f, 1.5f));

// Whatever faces the system has, the window has text: the fonts are those the
// launcher picks, over the plain test images. paint_tests_without_tahoma runs
// this in a prefix without Tahoma, where they come from the message font.
TEST_F(PaintTest, TextIsDrawnWhateverFacesTheSystemHas) {
    if (std::getenv("VARNHOLT_NO_TAHOMA")) {
        unique_gp_font_family tahoma;
        ASSERT_NE(gdip::GdipCreateFontFamilyFromName(L"Tahoma", nullptr, tahoma.put()), Gdiplus::Ok)
            << "the prefix still has Tahoma";
    }
    Artwork loaded;
    ASSERT_TRUE(LoadArtwork(loaded, ::GetModuleHandleW(nullptr)));
    ASSERT_TRUE(loaded.family) << "no face at all";
    app.artwork.headingFont = std::move(loaded.headingFont);
    app.artwork.bodyFont = std::move(loaded.bodyFont);
    app.artwork.smallFont = std::move(loaded.smallFont);
    app.artwork.captionFont = std::move(loaded.captionFont);
    app.artwork.family = std::move(loaded.family);

    SetStatus(UpdatePhase::Failed, -1.0, false, L"Up to date - version 1.0.8");
    Canvas canvas(1.0f);
    Paint(canvas);
    EXPECT_GT(ReadStatusInk(canvas).count, 20) << "the status line";
    EXPECT_GT(TextPixels(canvas, 24, 130), 10) << "the footer's versions";
    // SETTINGS on its button: light text on the dark fill.
    int caption = 0;
    for (int y = 480; y < 498; ++y)
        for (int x = 40; x < 140; ++x) caption += !Near(canvas.At(x, y), FromArgb(0xFF1C1814), 40);
    EXPECT_GT(caption, 10) << "the settings button";
    app.artwork.family.reset();  // before `loaded` ends its own GDI+ start
    app.artwork.headingFont.reset();
    app.artwork.bodyFont.reset();
    app.artwork.smallFont.reset();
    app.artwork.captionFont.reset();
}

// The track of the shipped progress frame: 219, 503 to 673, 552.
constexpr TrackBox kShippedTrack{43.5f / 540, 497.5f / 540, 35.5f / 117, 84.5f / 117, true};
constexpr LayoutRect kShippedTrackRect{219, 503, 673, 552};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The longest texts the launcher shows in the status line stay whole and
// readable at every scale: on one or two lines, a number never cut between
// them, and every drawn pixel inside the track.
class StatusLineScaleTest : public PaintTest, public ::testing::WithParamInterface<float> {};

TEST_P(StatusLineScaleTest, LongestTextsStayWholeInsideTheTrack) {
    const std::wstring path = L"characters/armour/plate/northern-guard/helmet-variant-3.mesh";
    ASSERT_EQ(path.size(), 60u);
    const std::wstring texts[] = {
        L"Update failed - data/" + path + L": no response from the server: error 12030",
        L"Could not check for updates - the server offered an older release than the one installed",
        L"Could not update the launcher itself - get it from the website",
        L"Could not check for updates - the update manifest is not signed by the publisher",
        L"Update failed - data/" + path + L": the downloaded file did not verify",
        L"Update failed - data/" + path + L": could not reach the server: error 10060",
        L"data/world.pak  120 MB of 2.1 GB - 11.3 MB/s - 3 min left",
        L"data/world.pak  143 MB of 2.1 GB - 5.0 MB/s - 10 s left (limited to 5 MB/s)",
        L"Repair: music.pak 4 MB of 19 MB - 2.0 MB/s - 1 h 5 min left (limited to 20 MB/s)",
        L"Could not check for updates - data/" + path + L": the file is in use. Close the game and try again.",
        L"Repair failed - data/" + path + L": the file is in use. Close the game and try again.",
        L"Close the game to repair its files",
    };
    app.artwork.trackBox = kShippedTrack;
    app.dpiScale = GetParam();
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        const StatusLineFit fit = LayoutStatusLine(app, text);
        ASSERT_GE(fit.lines.size(), 1u);
        ASSERT_LE(fit.lines.size(), 2u);
        if (fit.lines.size() == 1) {
            EXPECT_EQ(fit.lines[0], text);
        } else {
            const std::wstring& first = fit.lines[0];
            const std::wstring& second = fit.lines[1];
            EXPECT_TRUE(first + L" " + second == text || first + second == text)
                << Utf16ToUtf8(first) << " | " << Utf16ToUtf8(second);
            EXPECT_FALSE(IsDigit(first.back()) && IsDigit(second.front()));
            // A number keeps its unit on its line.
            const std::wstring next = second.substr(0, second.find(L' '));
            for (const wchar_t* unit : {L"KB", L"MB", L"GB", L"MB/s", L"KB/s", L"s", L"min", L"h", L"left"})
                EXPECT_NE(next, unit) << Utf16ToUtf8(first) << " | " << Utf16ToUtf8(second);
        }

        SetStatus(UpdatePhase::Failed, -1.0, false, text);
        Canvas canvas(GetParam());
        Paint(canvas);
        const StatusInk ink = ReadStatusInk(canvas);
        ASSERT_GT(ink.count, 20);
        EXPECT_GE(ink.leftmost, kShippedTrackRect.left);
        EXPECT_LT(ink.rightmost, kShippedTrackRect.right);
        EXPECT_GE(ink.topmost, kShippedTrackRect.top);
        EXPECT_LT(ink.bottommost, kShippedTrackRect.bottom);

        // The last character is drawn too: another one changes the picture.
        std::wstring changed = text;
        changed.back() = changed.back() == L'0' ? L'8' : L'0';
        SetStatus(UpdatePhase::Failed, -1.0, false, changed);
        Canvas other(GetParam());
        Paint(other);
        EXPECT_FALSE(SameFrame(canvas, other)) << "the text's end is cut off";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, StatusLineScaleTest, ::testing::Values(1.0f, 1.25f, 1.5f, 2.0f));

TEST_F(PaintTest, HoverLightsUpTheButtons) {
    const struct {
        int item;
        int x, y;
        Rgb normal, hovered;
    } cases[] = {
        {3, 28, 474, FromArgb(0xFF1C1814), FromArgb(0xFF2A2218)},  // SETTINGS fill
        {1, 973, 23, Blend(0xFFE8DCC8, kHeaderColour, 0xD2 / 255.0), FromArgb(0xFFFF6B5B)},  // close cross
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        app.hoverItem = 0;
        Canvas normal(1.0f);
        Paint(normal);
        app.hoverItem = c.item;
        Canvas hovered(1.0f);
        Paint(hovered);
        EXPECT_TRUE(Near(normal.At(c.x, c.y), c.normal, 24));
        EXPECT_TRUE(Near(hovered.At(c.x, c.y), c.hovered, 24));
    }
}

// The timer follows the sweep through the window's own paint.
TEST_F(PaintTest, PaintWindowArmsAndKillsTheSweepTimer) {
    const varnholt::testing::unique_hwnd owned(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1000, 600, nullptr,
                                                       nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(owned);
    const HWND window = owned.get();
    unique_hdc_window dc(window);  // released before the window goes

    SetStatus(UpdatePhase::CheckingForUpdates, -1.0);
    PaintWindow(app, window, dc.get());
    EXPECT_TRUE(::KillTimer(window, kSweepTimerId));  // it was running

    PaintWindow(app, window, dc.get());
    SetStatus(UpdatePhase::Finished, 1.0);
    PaintWindow(app, window, dc.get());
    EXPECT_FALSE(::KillTimer(window, kSweepTimerId));  // the last paint stopped it
}

// The keyboard's focus ring: round the focused control while the window has
// the keyboard and Windows shows keyboard cues, in gold (the highlight in high
// contrast); never while the keyboard is unused.
TEST_F(PaintTest, FocusRingGoesRoundTheFocusedControl) {
    const struct {
        FocusItem item;
        int x, y;  // on the ring's left edge
        bool settingsOpen;
    } cases[] = {
        {FocusItem::MainButton, 747, 520, false}, {FocusItem::Settings, 21, 490, false},
        {FocusItem::ReleaseNotes, 17, 300, false}, {FocusItem::NewsLink, 27, 420, false},
        {FocusItem::Minimize, 920, 23, false},     {FocusItem::Close, 958, 23, false},
        {FocusItem::SettingsClose, 680, 155, true},
    };
    SetStatus(UpdatePhase::Finished, 1.0, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.item));
        app.settings.visible = c.settingsOpen;
        app.focus = c.item;
        app.hasKeyboardFocus = true;
        app.focusCuesHidden = false;
        Canvas ringed(1.0f);
        Paint(ringed);
        EXPECT_TRUE(Near(ringed.At(c.x, c.y), FromArgb(0xFFF2D48A), 8));

        app.focusCuesHidden = true;
        Canvas hidden(1.0f);
        Paint(hidden);
        EXPECT_FALSE(Near(hidden.At(c.x, c.y), FromArgb(0xFFF2D48A), 40)) << "cues hidden";
        app.focusCuesHidden = false;
        app.hasKeyboardFocus = false;
        Canvas unfocused(1.0f);
        Paint(unfocused);
        EXPECT_FALSE(Near(unfocused.At(c.x, c.y), FromArgb(0xFFF2D48A), 40)) << "the window lost the focus";
    }
    app.settings.visible = false;
}

// WCAG 2's relative luminance and contrast ratio: 4.5 is its least for text.
double Luminance(Rgb colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kLeastTextContrast = 4.5;

Rgb FromColorref(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

bool Same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Windows' two shipped schemes of that name.
constexpr HighContrastColours kHighContrastBlack{RGB(0, 0, 0),     RGB(255, 255, 255), RGB(26, 235, 255),
                                                 RGB(0, 0, 0),     RGB(0, 0, 0),       RGB(255, 255, 255),
                                                 RGB(63, 242, 63), RGB(255, 255, 0)};
constexpr HighContrastColours kHighContrastWhite{RGB(255, 255, 255), RGB(0, 0, 0),     RGB(55, 0, 110),
                                                 RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0),
                                                 RGB(96, 0, 0),      RGB(0, 0, 159)};

// How far `pixel` lies from `ground` towards `ink`, channel by channel; the
// largest and the smallest of the three. Anti-aliasing mixes the two; any
// other colour in the pixel would show as a channel outside 0 to 1 or far
// from the others.
std::pair<double, double> InkCover(Rgb pixel, Rgb ground, Rgb ink) {
    const int p[3] = {pixel.r, pixel.g, pixel.b}, g[3] = {ground.r, ground.g, ground.b}, t[3] = {ink.r, ink.g, ink.b};
    double low = 2.0, high = -2.0;
    for (int c = 0; c < 3; ++c) {
        if (std::abs(t[c] - g[c]) < 24) continue;  // this channel tells nothing
        const double cover = static_cast<double>(p[c] - g[c]) / (t[c] - g[c]);
        low = std::min(low, cover);
        high = std::max(high, cover);
    }
    return {low, high};
}

struct HighContrastCase {
    const char* name;
    HighContrastColours colours;
    float scale;
};

void PrintTo(const HighContrastCase& c, std::ostream* out) { *out << c.name; }

class HighContrastPaintTest : public PaintTest, public ::testing::WithParamInterface<HighContrastCase> {};

// In high contrast every pixel of the status text stands on a solid ground
// (the window colour, or the highlight where the bar has filled) and is that
// ground mixed with the one text colour meant for it, which is at least 4.5
// times as bright or as dark (WCAG's least for text).
TEST_P(HighContrastPaintTest, StatusTextContrastsWithTheGroundUnderEveryPixel) {
    const HighContrastColours& colours = GetParam().colours;
    const float scale = GetParam().scale;
    app.dpiScale = scale;
    app.highContrast = colours;
    const Rgb window = FromColorref(colours.window), highlight = FromColorref(colours.highlight);
    const Rgb windowText = FromColorref(colours.windowText), highlightText = FromColorref(colours.highlightText);
    ASSERT_GE(ContrastRatio(windowText, window), kLeastTextContrast);
    ASSERT_GE(ContrastRatio(highlightText, highlight), kLeastTextContrast);

    const struct {
        const char* name;
        UpdatePhase phase;
        double progress;
        const wchar_t* text;
    } cases[] = {
        {"half way: the text crosses the fill's edge", UpdatePhase::Downloading, 0.5,
         L"data/world.pak  120 MB of 2.1 GB - 11.3 MB/s - 3 min left"},
        {"nothing filled", UpdatePhase::Failed, -1.0, L"Could not check for updates - could not reach the server"},
        {"all filled", UpdatePhase::Finished, 1.0, L"Up to date - version 1.0.8"},
        {"two lines", UpdatePhase::Downloading, 0.31,
         L"Update failed - data/characters/armour/plate/northern-guard/helmet-variant-3.mesh: the downloaded file "
         L"did not verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetStatus(c.phase, c.progress);
        Canvas ground(scale);
        PaintAsTheWindow(ground);
        SetStatus(c.phase, c.progress, false, c.text);
        Canvas painted(scale);
        PaintAsTheWindow(painted);
        ::GdiFlush();

        int ink = 0, fullOnWindow = 0, fullOnHighlight = 0;
        for (int py = 0; py < painted.height(); ++py)
            for (int px = 0; px < painted.width(); ++px) {
                const Rgb under = ground.AtPixel(px, py), pixel = painted.AtPixel(px, py);
                if (Same(under, pixel)) continue;
                ++ink;
                ASSERT_TRUE(Same(under, window) || Same(under, highlight))
                    << "text over a ground that is not solid at " << px << "," << py;
                const Rgb meant = Same(under, window) ? windowText : highlightText;
                const auto [low, high] = InkCover(pixel, under, meant);
                ASSERT_GE(low, -0.02) << "at " << px << "," << py;
                ASSERT_LE(high, 1.02) << "at " << px << "," << py;
                ASSERT_LE(high - low, 0.35) << "another colour mixed in at " << px << "," << py;
                if (low > 0.9) ++(Same(under, window) ? fullOnWindow : fullOnHighlight);
            }
        EXPECT_GT(ink, 100) << "the text is drawn";
        if (c.progress < 1.0) {
            EXPECT_GT(fullOnWindow, 10);
        }
        if (c.progress > 0.0) {
            EXPECT_GT(fullOnHighlight, 10);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, HighContrastPaintTest,
                         ::testing::Values(HighContrastCase{"black", kHighContrastBlack, 1.0f},
                                           HighContrastCase{"black144", kHighContrastBlack, 1.5f},
                                           HighContrastCase{"white", kHighContrastWhite, 1.0f},
                                           HighContrastCase{"white144", kHighContrastWhite, 1.5f}),
                         [](const ::testing::TestParamInfo<HighContrastCase>& info) { return info.param.name; });

// High contrast draws no artwork: the photograph and the images give way to
// the window colour, the main button to a plain one in the button colours.
TEST_F(PaintTest, HighContrastReplacesTheArtwork) {
    app.highContrast = kHighContrastWhite;
    SetStatus(UpdatePhase::Finished, 1.0, true);
    Canvas canvas(1.0f);
    Paint(canvas);
    EXPECT_TRUE(Same(canvas.At(600, 100), FromColorref(kHighContrastWhite.window))) << "no photograph";
    EXPECT_TRUE(Same(canvas.At(760, 520), FromColorref(kHighContrastWhite.buttonFace))) << "no button image";
    app.hoverItem = kHitMainButton;
    Canvas hovered(1.0f);
    Paint(hovered);
    EXPECT_TRUE(Same(hovered.At(760, 520), FromColorref(kHighContrastWhite.highlight)));
}

}  // namespace
}  // namespace varnholt
