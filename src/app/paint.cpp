#include "app/paint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/focus_order.h"
#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/status_ink.h"
#include "app/status_line.h"
#include "app/window_content.h"
#include "app/window_layout.h"
#include "app/window_placement.h"
#include "gfx/artwork.h"
#include "gfx/high_contrast.h"
#include "news/news_draw.h"

namespace varnholt {

namespace {

using Gdiplus::ARGB;
using Gdiplus::GpLineGradient;
using Gdiplus::GpPointF;
using Gdiplus::GpRectF;
using Gdiplus::GpSolidFill;

constexpr ARGB kBackground = 0xFF12100F;
constexpr ARGB kText = 0xFFE2D6BE;
constexpr ARGB kTextMuted = 0xFF9A8A76;
constexpr ARGB kGoldDark = 0xFF6B5A2E;
constexpr ARGB kGold = 0xFFF2D48A;

constexpr ARGB kNewsPanelFill = 0x60080403;
// Opaque, and the colour the settings controls paint behind themselves: a
// translucent pane let the photograph through around them, so each showed as
// a dark box.
constexpr ARGB kSettingsPanelFill = 0xFF1A110D;
constexpr ARGB kNewsPanelOutline = 0x28F2D48A;
constexpr ARGB kSettingsPanelOutline = 0x5AF2D48A;
constexpr ARGB kButtonFill = 0xFF1C1814;
constexpr ARGB kButtonFillHover = 0xFF2A2218;
constexpr ARGB kWindowButton = 0xD2E8DCC8;
constexpr ARGB kCloseHover = 0xFFFF6B5B;
constexpr ARGB kProgressTop = 0xFFD8F4FF;
constexpr ARGB kProgressBottom = 0xFF2E8CCE;
constexpr ARGB kSweepTail = 0x009EE6FF;
constexpr ARGB kSweepHead = 0xBE9EE6FF;
constexpr ARGB kStatusText = 0xFFFFFFFF;
constexpr ARGB kStatusShadow = 0xBE000000;

constexpr float kCrossPen = 1.6f;
constexpr float kButtonOpacity = 0.92f;
constexpr float kBusyOpacity = 0.35f;
constexpr unsigned kSweepPeriodMs = 2000;

// The progress frame in layout units.
constexpr int kFrameLeft = kProgressFrameRect.left;
constexpr int kFrameTop = kProgressFrameRect.top;
constexpr int kFrameWidth = kProgressFrameRect.width();
constexpr int kFrameHeight = kProgressFrameRect.height();

// What the drawn parts are coloured in: the launcher's own look, or the
// system's colours while high contrast is on.
struct Palette {
    ARGB caption;  // the panel's caption
    ARGB versions;
    ARGB link, linkHover;
    ARGB buttonFill, buttonFillHover, buttonOutline, buttonOutlineHover, buttonText, buttonTextHover;
    ARGB newsPane, settingsPane, newsPaneOutline, settingsPaneOutline;
    ARGB windowButton, closeHover, minimizeHover;
    ARGB focusRing;
    NewsPalette news;
};

constexpr Palette kOwnPalette{.caption = kGold,
                              .versions = kTextMuted,
                              .link = kTextMuted,
                              .linkHover = kGold,
                              .buttonFill = kButtonFill,
                              .buttonFillHover = kButtonFillHover,
                              .buttonOutline = kGoldDark,
                              .buttonOutlineHover = kGold,
                              .buttonText = kText,
                              .buttonTextHover = kGold,
                              .newsPane = kNewsPanelFill,
                              .settingsPane = kSettingsPanelFill,
                              .newsPaneOutline = kNewsPanelOutline,
                              .settingsPaneOutline = kSettingsPanelOutline,
                              .windowButton = kWindowButton,
                              .closeHover = kCloseHover,
                              .minimizeHover = kGold,
                              .focusRing = kGold,
                              .news = NewsPalette{}};

ARGB Opaque(COLORREF colour) {
    return 0xFF000000u | (static_cast<ARGB>(GetRValue(colour)) << 16) | (static_cast<ARGB>(GetGValue(colour)) << 8) |
           GetBValue(colour);
}

// High contrast: every ground behind text is the window colour, opaque; what
// the mouse is over, and the focus, take the highlight.
Palette SystemPalette(const HighContrastColours& c) {
    const ARGB window = Opaque(c.window), text = Opaque(c.windowText), highlight = Opaque(c.highlight);
    return {.caption = text,
            .versions = text,
            .link = Opaque(c.hotLight),
            .linkHover = Opaque(c.hotLight),
            .buttonFill = Opaque(c.buttonFace),
            .buttonFillHover = highlight,
            .buttonOutline = Opaque(c.buttonText),
            .buttonOutlineHover = highlight,
            .buttonText = Opaque(c.buttonText),
            .buttonTextHover = Opaque(c.highlightText),
            .newsPane = window,
            .settingsPane = window,
            .newsPaneOutline = text,
            .settingsPaneOutline = text,
            .windowButton = text,
            .closeHover = highlight,
            .minimizeHover = highlight,
            .focusRing = highlight,
            .news = NewsPalette{text, text, text, Opaque(c.grayText), text}};
}

Palette PaletteOf(const LauncherApp& app) {
    return app.highContrast ? SystemPalette(*app.highContrast) : kOwnPalette;
}

// The status line's sizes: the caption font's, then a pixel smaller each
// step; the smallest stays readable at 96 DPI.
constexpr int kStatusFontSteps = 3;
constexpr float kStatusFontStepPx = 1.0f;

// Layout rectangles are x, y, width, height unless named left/top/right/bottom.
void FillRect(GpGraphics* graphics, ARGB colour, int x, int y, int width, int height) {
    unique_gp_brush brush;
    gdip::GdipCreateSolidFill(colour, reinterpret_cast<GpSolidFill**>(brush.put()));
    gdip::GdipFillRectangleI(graphics, brush.get(), x, y, width, height);
}

// Fills x, y, width, height with a linear gradient between two points.
void FillGradient(GpGraphics* graphics, Gdiplus::GpPoint from, Gdiplus::GpPoint to, ARGB fromColour, ARGB toColour,
                  int x, int y, int width, int height) {
    unique_gp_brush brush;
    gdip::GdipCreateLineBrushI(&from, &to, fromColour, toColour, Gdiplus::WrapModeTile,
                               reinterpret_cast<GpLineGradient**>(brush.put()));
    gdip::GdipFillRectangleI(graphics, brush.get(), x, y, width, height);
}

unique_gp_pen MakePen(ARGB colour, float width) {
    unique_gp_pen pen;
    gdip::GdipCreatePen1(colour, width, Gdiplus::UnitWorld, pen.put());
    return pen;
}

void DrawLine(GpGraphics* graphics, ARGB colour, float width, int x1, int y1, int x2, int y2) {
    unique_gp_pen pen = MakePen(colour, width);
    gdip::GdipDrawLineI(graphics, pen.get(), x1, y1, x2, y2);
}

// The ten-unit cross of the close buttons, centred in the button.
void DrawCross(GpGraphics* graphics, ARGB colour, const LayoutRect& button) {
    const int left = button.centreX() - 5;
    const int top = button.centreY() - 5;
    DrawLine(graphics, colour, kCrossPen, left, top, left + 10, top + 10);
    DrawLine(graphics, colour, kCrossPen, left + 10, top, left, top + 10);
}

void DrawText(GpGraphics* graphics, const std::wstring& text, GpFont* font, ARGB colour, const GpRectF& layout,
              GpStringFormat* format = nullptr) {
    unique_gp_brush brush;
    gdip::GdipCreateSolidFill(colour, reinterpret_cast<GpSolidFill**>(brush.put()));
    gdip::GdipDrawString(graphics, text.c_str(), static_cast<INT>(text.size()), font, &layout, format, brush.get());
}

// Text drawn from a point: a layout rectangle without extent.
void DrawTextAt(GpGraphics* graphics, const std::wstring& text, GpFont* font, ARGB colour, float x, float y) {
    DrawText(graphics, text, font, colour, GpRectF(x, y, 0.0f, 0.0f));
}

unique_gp_string_format MakeCentredFormat() {
    unique_gp_string_format format;
    gdip::GdipCreateStringFormat(0, LANG_NEUTRAL, format.put());
    gdip::GdipSetStringFormatAlign(format.get(), Gdiplus::StringAlignmentCenter);
    gdip::GdipSetStringFormatLineAlign(format.get(), Gdiplus::StringAlignmentCenter);
    return format;
}

// A GDI+ graphics on `dc` in the paint's quality modes, in layout units.
unique_gp_graphics LayoutGraphics(HDC dc, float scale) {
    unique_gp_graphics graphics;
    if (gdip::GdipCreateFromHDC(dc, graphics.put()) != Gdiplus::Ok) return graphics;
    GpGraphics* g = graphics.get();
    gdip::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeHighQualityBicubic);
    gdip::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHighQuality);
    gdip::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
    gdip::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintClearTypeGridFit);
    gdip::GdipScaleWorldTransform(g, scale, scale, Gdiplus::MatrixOrderPrepend);
    return graphics;
}

void PaintFooterGround(GpGraphics* graphics) {
    const LayoutRect& footer = kFooterRect;
    FillRect(graphics, kBackground, footer.left, footer.top, footer.width(), footer.height());
    // The photograph's lower edge melts into the footer.
    constexpr int kMelt = 56;
    FillGradient(graphics, {0, footer.top - kMelt}, {0, footer.top}, kBackground & 0x00FFFFFF, kBackground,
                 footer.left, footer.top - kMelt, footer.width(), kMelt);
    DrawLine(graphics, kGoldDark, 1.0f, footer.left, footer.top, footer.right, footer.top);
}

// The SETTINGS button and the versions line on the footer ground.
void PaintFooter(const LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status, const Palette& palette) {
    const bool hover = app.hoverItem == kHitSettings;
    const LayoutRect& button = kSettingsButtonRect;
    FillRect(graphics, hover ? palette.buttonFillHover : palette.buttonFill, button.left, button.top, button.width(),
             button.height());
    unique_gp_pen outline = MakePen(hover ? palette.buttonOutlineHover : palette.buttonOutline, 1.0f);
    gdip::GdipDrawRectangleI(graphics, outline.get(), button.left, button.top, button.width() - 1,
                             button.height() - 1);
    unique_gp_string_format centred = MakeCentredFormat();
    DrawText(graphics, L"SETTINGS", app.artwork.captionFont.get(), hover ? palette.buttonTextHover : palette.buttonText,
             GpRectF(static_cast<float>(button.left), static_cast<float>(button.top),
                     static_cast<float>(button.width()), static_cast<float>(button.height())),
             centred.get());

    DrawTextAt(graphics, VersionsText(status), app.artwork.smallFont.get(), palette.versions, 24.0f, 518.0f);
}

void PaintPanel(LauncherApp& app, GpGraphics* graphics, const Palette& palette) {
    const bool settingsOpen = app.settings.visible;
    const LayoutRect& pane = settingsOpen ? kSettingsPaneRect : kNewsPaneRect;
    constexpr int kCorner = 16;
    unique_gp_path path;
    gdip::GdipCreatePath(Gdiplus::FillModeAlternate, path.put());
    gdip::GdipAddPathArcI(path.get(), pane.left, pane.top, kCorner, kCorner, 180.0f, 90.0f);
    gdip::GdipAddPathArcI(path.get(), pane.right - kCorner, pane.top, kCorner, kCorner, 270.0f, 90.0f);
    gdip::GdipAddPathArcI(path.get(), pane.right - kCorner, pane.bottom - kCorner, kCorner, kCorner, 0.0f, 90.0f);
    gdip::GdipAddPathArcI(path.get(), pane.left, pane.bottom - kCorner, kCorner, kCorner, 90.0f, 90.0f);
    gdip::GdipClosePathFigure(path.get());
    unique_gp_brush fill;
    gdip::GdipCreateSolidFill(settingsOpen ? palette.settingsPane : palette.newsPane,
                              reinterpret_cast<GpSolidFill**>(fill.put()));
    gdip::GdipFillPath(graphics, fill.get(), path.get());
    unique_gp_pen outline = MakePen(settingsOpen ? palette.settingsPaneOutline : palette.newsPaneOutline, 1.0f);
    gdip::GdipDrawPath(graphics, outline.get(), path.get());

    DrawTextAt(graphics, settingsOpen ? L"SETTINGS" : L"LATEST NEWS", app.artwork.captionFont.get(), palette.caption,
               30.0f, 146.0f);

    if (settingsOpen) {
        // The controls are child windows and paint themselves.
        DrawCross(graphics, app.hoverItem == kHitSettingsClose ? palette.closeHover : palette.windowButton,
                  kSettingsCloseRect);
        return;
    }
    DrawNews(app.newsView, graphics, kNewsPanel, app.artwork.headingFont.get(), app.artwork.bodyFont.get(),
             app.artwork.smallFont.get(), palette.news);
    DrawTextAt(graphics, kNewsLinkText, app.artwork.smallFont.get(),
               app.hoverItem == kHitNewsLink ? palette.linkHover : palette.link, static_cast<float>(kNewsLinkRect.left),
               static_cast<float>(kNewsLinkRect.top));
}

// The track's fill shape: a capsule, or an ellipse when the track is no wider
// than it is high.
unique_gp_path MakeTrackShape(const TrackBox& box) {
    const float x0 = kFrameLeft + kFrameWidth * box.left;
    const float x1 = kFrameLeft + kFrameWidth * box.right;
    const float y0 = kFrameTop + kFrameHeight * box.top;
    const float h = kFrameHeight * (box.bottom - box.top);
    unique_gp_path path;
    gdip::GdipCreatePath(Gdiplus::FillModeAlternate, path.put());
    if (h >= x1 - x0 || h <= 0.0f) {
        gdip::GdipAddPathEllipse(path.get(), x0, y0, x1 - x0, h);
    } else {
        gdip::GdipAddPathArc(path.get(), x0, y0, h, h, 90.0f, 180.0f);
        gdip::GdipAddPathArc(path.get(), x1 - h, y0, h, h, 270.0f, 180.0f);
        gdip::GdipClosePathFigure(path.get());
    }
    return path;
}

// Draws `image` into `rect` at `opacity`: its copy resampled for the paint's
// scale when there is one, pixel for pixel (the scale is taken out of the
// transform for that, so GDI+ does not resample it again), else the original.
void DrawArtwork(const LauncherApp& app, GpGraphics* graphics, GpImage* scaledCopy, ArtworkImage image,
                 float opacity, const LayoutRect& rect) {
    UINT width = 0, height = 0;
    if (!scaledCopy || app.background.scale != app.dpiScale ||
        gdip::GdipGetImageWidth(scaledCopy, &width) != Gdiplus::Ok ||
        gdip::GdipGetImageHeight(scaledCopy, &height) != Gdiplus::Ok) {
        DrawImageAlpha(graphics, app.artwork.image(image), opacity, rect.left, rect.top, rect.right, rect.bottom);
        return;
    }
    const int left = ScaledLength(rect.left, app.dpiScale);
    const int top = ScaledLength(rect.top, app.dpiScale);
    gdip::GdipResetWorldTransform(graphics);
    DrawImageAlpha(graphics, scaledCopy, opacity, left, top, left + static_cast<int>(width),
                   top + static_cast<int>(height));
    gdip::GdipScaleWorldTransform(graphics, app.dpiScale, app.dpiScale, Gdiplus::MatrixOrderPrepend);
}

// The status line's font at size step `step`: the caption font, then each
// step a pixel smaller. Made on first use; empty when it cannot be made.
class StatusFonts {
public:
    explicit StatusFonts(const Artwork& artwork) : artwork_(artwork) {}

    GpFont* operator()(int step) {
        if (step == 0 || !artwork_.captionFont) return artwork_.captionFont.get();
        unique_gp_font& font = smaller_[step - 1];
        if (!font) {
            Gdiplus::REAL size = 0.0f;
            INT style = 0;
            gdip::GdipGetFontSize(artwork_.captionFont.get(), &size);
            gdip::GdipGetFontStyle(artwork_.captionFont.get(), &style);
            gdip::GdipCreateFont(artwork_.family.get(), size - kStatusFontStepPx * static_cast<float>(step), style,
                                 Gdiplus::UnitPixel, font.put());
        }
        return font.get();
    }

private:
    const Artwork& artwork_;
    unique_gp_font smaller_[kStatusFontSteps - 1];
};

// The status line's format: centred both ways; lines break only where the
// fit put them.
unique_gp_string_format MakeStatusFormat() {
    unique_gp_string_format format = MakeCentredFormat();
    gdip::GdipSetStringFormatFlags(format.get(), Gdiplus::StringFormatFlagsNoWrap);
    return format;
}

// The fit of `text` over `track` as `graphics` draws it. The lines keep clear
// of the track's rounded ends.
StatusLineFit FitStatusText(GpGraphics* graphics, GpStringFormat* format, StatusFonts& fonts,
                            const std::wstring& text, const LayoutRect& track, StatusLineMemory* memory = nullptr) {
    const float room = static_cast<float>(track.width()) - static_cast<float>(track.height()) / 2.0f;
    return FitStatusLine(
        text, kStatusFontSteps, room,
        [&](std::wstring_view part, int step) { return MeasureTextWidth(graphics, fonts(step), format, part); },
        memory);
}

// The fit's lines as one text that the format draws as they were broken.
std::wstring JoinedLines(const StatusLineFit& fit) {
    std::wstring shown;
    for (const std::wstring& line : fit.lines) shown += (shown.empty() ? L"" : L"\n") + line;
    return shown;
}

// A 32-bit top-down bitmap in a memory DC, its pixels at hand; black at first.
class PixelSurface {
public:
    PixelSurface(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        dc_.reset(::CreateCompatibleDC(nullptr));
        if (!bitmap_ || !dc_ || !bits) return;
        bits_ = static_cast<std::uint32_t*>(bits);
        std::fill_n(bits_, static_cast<std::size_t>(width) * height, 0u);
        selected_.emplace(dc_.get(), bitmap_.get());
    }
    explicit operator bool() const { return bits_ != nullptr; }
    HDC dc() const { return dc_.get(); }
    PixelBlock block() const {
        return {std::span<std::uint32_t>(bits_, static_cast<std::size_t>(width_) * height_), width_, height_};
    }

private:
    int width_, height_;
    unique_hgdiobj bitmap_;
    unique_hdc dc_;
    std::optional<unique_select_object> selected_;  // goes first
    std::uint32_t* bits_ = nullptr;
};

// Room around the track for the glyphs' overhang and the shadow, in layout units.
constexpr int kInkMargin = 4;

// The status text as white ink on black, laid out in `rect` as the window
// draws it; `area` is the block of window pixels the surface stands for.
bool DrawStatusInk(const PixelSurface& ink, const RECT& area, float scale, const std::wstring& text, GpFont* font,
                   GpStringFormat* format, const GpRectF& rect) {
    const unique_gp_graphics graphics = LayoutGraphics(ink.dc(), scale);
    if (!graphics) return false;
    gdip::GdipTranslateWorldTransform(graphics.get(), static_cast<float>(-area.left), static_cast<float>(-area.top),
                                      Gdiplus::MatrixOrderAppend);
    DrawText(graphics.get(), text, font, kStatusText, rect, format);
    gdip::GdipFlush(graphics.get(), Gdiplus::FlushIntentionSync);
    ::GdiFlush();
    return true;
}

// The whole status text over the track on one or two centred lines at the
// size the fit chose: its ink is drawn once, then laid over the picture as
// the shadow and as the text.
void PaintStatusLine(LauncherApp& app, GpGraphics* graphics, const std::wstring& text, const LayoutRect& track) {
    const unique_gp_string_format format = MakeStatusFormat();
    StatusFonts fonts(app.artwork);
    const StatusLineFit fit = FitStatusText(graphics, format.get(), fonts, text, track, &app.statusLine);
    const std::wstring shown = JoinedLines(fit);
    GpFont* font = fonts(fit.step);
    const GpRectF rect(static_cast<float>(track.left), static_cast<float>(track.top),
                       static_cast<float>(track.width()), static_cast<float>(track.height()));

    const float scale = app.dpiScale;
    const RECT area{static_cast<LONG>(std::floor((track.left - kInkMargin) * scale)),
                    static_cast<LONG>(std::floor((track.top - kInkMargin) * scale)),
                    static_cast<LONG>(std::ceil((track.right + kInkMargin) * scale)),
                    static_cast<LONG>(std::ceil((track.bottom + kInkMargin) * scale))};
    const int width = area.right - area.left, height = area.bottom - area.top;
    const PixelSurface ink(width, height), picture(width, height);
    HDC target = nullptr;
    if (!ink || !picture || !DrawStatusInk(ink, area, scale, shown, font, format.get(), rect) ||
        gdip::GdipGetDC(graphics, &target) != Gdiplus::Ok) {
        DrawText(graphics, shown, font, kStatusText, rect, format.get());  // at least the text
        return;
    }
    ::BitBlt(picture.dc(), 0, 0, width, height, target, area.left, area.top, SRCCOPY);
    ::GdiFlush();
    const PixelBlock block = ink.block();
    LayInk(picture.block(), block.pixels, kStatusShadow, kStatusText);
    ::BitBlt(target, area.left, area.top, width, height, picture.dc(), 0, 0, SRCCOPY);
    gdip::GdipReleaseDC(graphics, target);
}

bool IsChecking(const UpdateStatus& status) {
    return status.phase == UpdatePhase::CheckingForUpdates || status.phase == UpdatePhase::CheckingFiles;
}

// The indeterminate sweep's band over a track `width` wide: its left edge
// from the track's, and its width. It crosses the track once per period.
std::pair<int, int> SweepBand(int width) {
    const int band = width / 4;
    const int offset = static_cast<int>(static_cast<double>(::GetTickCount() % kSweepPeriodMs) / kSweepPeriodMs *
                                        (width + band));
    return {offset - band, band};
}

// Returns true when it drew the indeterminate sweep.
bool PaintProgress(LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status) {
    DrawArtwork(app, graphics, app.background.frame.get(), kProgressFrameImage, 1.0f, kProgressFrameRect);

    const TrackBox& box = app.artwork.trackBox;
    const LayoutRect track = TrackRect(box);
    const int left = track.left, top = track.top, bottom = track.bottom;
    const int width = track.width();
    const int height = track.height();

    bool swept = false;
    if (box.found) {
        unique_gp_path shape = MakeTrackShape(box);
        gdip::GdipSetClipPath(graphics, shape.get(), Gdiplus::CombineModeReplace);

        if (status.progress < 0.0 && IsChecking(status)) {
            // A bright band, brighter at its head.
            const auto [offset, band] = SweepBand(width);
            const int x = left + offset;
            FillGradient(graphics, {x, top}, {x + band, top}, kSweepTail, kSweepHead, x, top, band, height);
            swept = true;
        }

        // Beyond 1.0 the clip would hide the excess anyway; clamping keeps the
        // pixel width representable whatever a worker publishes.
        const double fraction = std::clamp(status.progress, 0.0, 1.0);
        const int filled = static_cast<int>(width * fraction);
        if (fraction > 0.0 && filled > 0)
            FillGradient(graphics, {left, top - 1}, {left, bottom + 1}, kProgressTop, kProgressBottom, left, top,
                         filled, height);
        gdip::GdipResetClip(graphics);
    }

    if (!status.statusText.empty()) PaintStatusLine(app, graphics, status.statusText, track);
    return swept;
}

// A rectangle of whole device pixels, in layout units: what is filled and
// what is clipped to cover exactly the same pixels.
GpRectF PixelAligned(float scale, float left, float top, float right, float bottom) {
    const float l = std::round(left * scale), t = std::round(top * scale);
    const float r = std::round(right * scale), b = std::round(bottom * scale);
    return GpRectF(l / scale, t / scale, std::max(0.0f, r - l) / scale, std::max(0.0f, b - t) / scale);
}

void FillRectF(GpGraphics* graphics, ARGB colour, const GpRectF& rect) {
    unique_gp_brush brush;
    gdip::GdipCreateSolidFill(colour, reinterpret_cast<GpSolidFill**>(brush.put()));
    gdip::GdipFillRectangle(graphics, brush.get(), rect.X, rect.Y, rect.Width, rect.Height);
}

// What the high-contrast track shows: its ground, and the parts in the
// highlight (the fill, the sweep), all in whole device pixels.
struct HighContrastTrack {
    GpRectF ground;
    std::vector<GpRectF> lit;
    bool swept = false;
};

// A plain track outlined in the window's text colour, filled from the left
// in the highlight colour; the sweep is a band of the highlight.
HighContrastTrack PaintTrackHighContrast(const LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status,
                                         const HighContrastColours& colours, const LayoutRect& track) {
    const float scale = app.dpiScale;
    const auto aligned = [scale, &track](float left, float right) {
        return PixelAligned(scale, left, static_cast<float>(track.top), right, static_cast<float>(track.bottom));
    };
    HighContrastTrack shown{aligned(static_cast<float>(track.left), static_cast<float>(track.right)), {}, false};
    if (status.progress < 0.0 && IsChecking(status)) {
        const auto [offset, band] = SweepBand(track.width());
        const int from = std::max(track.left, track.left + offset), to = std::min(track.right, track.left + offset + band);
        if (to > from) shown.lit.push_back(aligned(static_cast<float>(from), static_cast<float>(to)));
        shown.swept = true;
    }
    const double fraction = std::clamp(status.progress, 0.0, 1.0);
    if (fraction > 0.0)
        shown.lit.push_back(aligned(static_cast<float>(track.left),
                                    static_cast<float>(track.left + track.width() * fraction)));

    // Edges on whole pixels, unsmoothed: no pixel is half ground, half fill.
    gdip::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeNone);
    const float pixel = 1.0f / scale;
    unique_gp_pen outline = MakePen(Opaque(colours.windowText), pixel);
    const GpRectF& g = shown.ground;
    gdip::GdipDrawRectangle(graphics, outline.get(), g.X - pixel, g.Y - pixel, g.Width + pixel, g.Height + pixel);
    FillRectF(graphics, Opaque(colours.window), g);
    for (const GpRectF& rect : shown.lit) FillRectF(graphics, Opaque(colours.highlight), rect);
    gdip::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
    return shown;
}

// The status text on solid ground only: in the highlight's text colour over
// the lit parts, in the window's text colour over the rest, each clipped to
// its own pixels.
void PaintStatusHighContrast(LauncherApp& app, GpGraphics* graphics, const std::wstring& text,
                             const LayoutRect& track, const HighContrastTrack& shown,
                             const HighContrastColours& colours) {
    const unique_gp_string_format format = MakeStatusFormat();
    StatusFonts fonts(app.artwork);
    const StatusLineFit fit = FitStatusText(graphics, format.get(), fonts, text, track, &app.statusLine);
    const std::wstring lines = JoinedLines(fit);
    const GpRectF rect(static_cast<float>(track.left), static_cast<float>(track.top),
                       static_cast<float>(track.width()), static_cast<float>(track.height()));
    const GpRectF& g = shown.ground;
    gdip::GdipSetClipRect(graphics, g.X, g.Y, g.Width, g.Height, Gdiplus::CombineModeReplace);
    for (const GpRectF& r : shown.lit)
        gdip::GdipSetClipRect(graphics, r.X, r.Y, r.Width, r.Height, Gdiplus::CombineModeExclude);
    DrawText(graphics, lines, fonts(fit.step), Opaque(colours.windowText), rect, format.get());
    if (!shown.lit.empty()) {
        Gdiplus::CombineMode mode = Gdiplus::CombineModeReplace;
        for (const GpRectF& r : shown.lit) {
            gdip::GdipSetClipRect(graphics, r.X, r.Y, r.Width, r.Height, mode);
            mode = Gdiplus::CombineModeUnion;
        }
        DrawText(graphics, lines, fonts(fit.step), Opaque(colours.highlightText), rect, format.get());
    }
    gdip::GdipResetClip(graphics);
}

bool PaintProgressHighContrast(LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status,
                               const HighContrastColours& colours) {
    const LayoutRect track = TrackRect(app.artwork.trackBox);
    const HighContrastTrack shown = PaintTrackHighContrast(app, graphics, status, colours, track);
    if (!status.statusText.empty()) PaintStatusHighContrast(app, graphics, status.statusText, track, shown, colours);
    return shown.swept;
}

ArtworkImage MainButtonImage(const UpdateStatus& status) {
    switch (MainButtonLookOf(status)) {
    case MainButtonLook::Pause: return kPauseButtonImage;
    case MainButtonLook::Resume: return kResumeButtonImage;
    case MainButtonLook::Update: return kUpdateButtonImage;
    case MainButtonLook::Play: break;
    }
    return kPlayButtonImage;
}

// The main button's image as resampled for the window's scale.
const unique_gp_image& ScaledButton(const PaintBackground& kept, ArtworkImage image) {
    switch (image) {
    case kUpdateButtonImage: return kept.updateButton;
    case kPauseButtonImage: return kept.pauseButton;
    case kResumeButtonImage: return kept.resumeButton;
    default: return kept.playButton;
    }
}

// Where the main button's artwork shows its face inside kMainButtonRect.
constexpr LayoutRect kMainButtonFace{752, 478, 968, 562};

// High contrast: a plain button in the system's button colours with its
// word on it; the highlight under the mouse, grey text while dimmed.
void PaintMainButtonHighContrast(const LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status,
                                 const HighContrastColours& colours) {
    const bool dimmed = IsMainButtonDimmed(app, status);
    const bool lit = !dimmed && (app.hoverItem == kHitMainButton || app.pressedItem == kHitMainButton);
    const int inset = !dimmed && app.pressedItem == kHitMainButton ? 2 : 0;
    const LayoutRect& face = kMainButtonFace;
    const GpRectF rect(static_cast<float>(face.left + inset), static_cast<float>(face.top + inset),
                       static_cast<float>(face.width() - 2 * inset), static_cast<float>(face.height() - 2 * inset));
    FillRectF(graphics, Opaque(lit ? colours.highlight : colours.buttonFace), rect);
    unique_gp_pen border = MakePen(Opaque(dimmed ? colours.grayText : lit ? colours.highlightText : colours.buttonText),
                                   2.0f);
    gdip::GdipDrawRectangle(graphics, border.get(), rect.X + 1.0f, rect.Y + 1.0f, rect.Width - 2.0f,
                            rect.Height - 2.0f);
    const ARGB text = Opaque(dimmed ? colours.grayText : lit ? colours.highlightText : colours.buttonText);
    const unique_gp_string_format centred = MakeCentredFormat();
    constexpr float kLabelPx = 22.0f;  // the artwork's words are about this tall
    unique_gp_font label;
    gdip::GdipCreateFont(app.artwork.family.get(), kLabelPx, Gdiplus::FontStyleBold, Gdiplus::UnitPixel, label.put());
    DrawText(graphics, MainButtonLabel(MainButtonLookOf(status)), label ? label.get() : app.artwork.headingFont.get(),
             text, rect, centred.get());
}

void PaintMainButton(const LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status) {
    if (app.highContrast) {
        PaintMainButtonHighContrast(app, graphics, status, *app.highContrast);
        return;
    }
    const bool busy = IsMainButtonDimmed(app, status);
    const ArtworkImage image = MainButtonImage(status);
    const bool hover = app.hoverItem == kHitMainButton;
    const LayoutRect& button = kMainButtonRect;
    if (app.pressedItem == kHitMainButton && !busy) {
        // Pressed: two units smaller on every side, for as long as the press lasts.
        DrawImageAlpha(graphics, app.artwork.image(image), hover ? 1.0f : kButtonOpacity, button.left + 2,
                       button.top + 2, button.right - 2, button.bottom - 2);
    } else {
        const float opacity = busy ? kBusyOpacity : hover ? 1.0f : kButtonOpacity;
        DrawArtwork(app, graphics, ScaledButton(app.background, image).get(), image, opacity, button);
    }
}

// High contrast: one solid ground for everything, no photograph or emblem,
// and the footer's edge as a line.
void PaintGroundHighContrast(GpGraphics* g, const HighContrastColours& colours) {
    FillRect(g, Opaque(colours.window), 0, 0, kLayoutWidth, kLayoutHeight);
    DrawLine(g, Opaque(colours.windowText), 1.0f, kFooterRect.left, kFooterRect.top, kFooterRect.right,
             kFooterRect.top);
}

// Where the focus ring goes round each drawn control, a little outside it.
LayoutRect FocusRingRect(const LauncherApp& app, GpGraphics* graphics, FocusItem item) {
    switch (item) {
    case FocusItem::MainButton: return {kMainButtonFace.left - 5, kMainButtonFace.top - 5,
                                        kMainButtonFace.right + 5, kMainButtonFace.bottom + 5};
    case FocusItem::Settings: return {kSettingsButtonRect.left - 3, kSettingsButtonRect.top - 3,
                                      kSettingsButtonRect.right + 3, kSettingsButtonRect.bottom + 3};
    case FocusItem::ReleaseNotes: return {kNewsPaneRect.left + 3, kNewsPaneRect.top + 3, kNewsPaneRect.right - 3,
                                          kNewsPaneRect.bottom - 3};
    case FocusItem::NewsLink: {
        const int width = static_cast<int>(
            std::ceil(MeasureTextWidth(graphics, app.artwork.smallFont.get(), nullptr, kNewsLinkText)));
        return {kNewsLinkRect.left - 3, kNewsLinkRect.top - 2, kNewsLinkRect.left + width + 3,
                kNewsLinkRect.bottom + 1};
    }
    case FocusItem::Minimize: return {kMinimizeButtonRect.left + 2, kMinimizeButtonRect.top + 2,
                                      kMinimizeButtonRect.right - 2, kMinimizeButtonRect.bottom - 2};
    case FocusItem::Close: return {kCloseButtonRect.left + 2, kCloseButtonRect.top + 2, kCloseButtonRect.right - 2,
                                   kCloseButtonRect.bottom - 2};
    case FocusItem::SettingsClose: return kSettingsCloseRect;
    case FocusItem::None:
    case FocusItem::Panel: break;
    }
    return {};
}

// The keyboard focus: a ring round the drawn control that has it, while the
// window has the focus and Windows shows keyboard cues.
void PaintFocusRing(const LauncherApp& app, GpGraphics* graphics, const Palette& palette) {
    if (!app.hasKeyboardFocus || app.focusCuesHidden) return;
    FocusFacts shown;
    shown.settingsOpen = app.settings.visible;
    const LayoutRect ring = FocusRingRect(app, graphics, SettleFocus(app.focus, shown));
    if (ring.width() <= 0 || ring.height() <= 0) return;
    constexpr float kRingPen = 2.0f;
    constexpr int kCorner = 8;
    unique_gp_path path;
    gdip::GdipCreatePath(Gdiplus::FillModeAlternate, path.put());
    gdip::GdipAddPathArcI(path.get(), ring.left, ring.top, kCorner, kCorner, 180.0f, 90.0f);
    gdip::GdipAddPathArcI(path.get(), ring.right - kCorner, ring.top, kCorner, kCorner, 270.0f, 90.0f);
    gdip::GdipAddPathArcI(path.get(), ring.right - kCorner, ring.bottom - kCorner, kCorner, kCorner, 0.0f, 90.0f);
    gdip::GdipAddPathArcI(path.get(), ring.left, ring.bottom - kCorner, kCorner, kCorner, 90.0f, 90.0f);
    gdip::GdipClosePathFigure(path.get());
    unique_gp_pen pen = MakePen(palette.focusRing, kRingPen);
    gdip::GdipDrawPath(graphics, pen.get(), path.get());
}

// The photograph, the footer ground and the emblem. Nothing drawn later by
// the footer overlaps the emblem, so they can go first.
void PaintBackgroundLayers(const LauncherApp& app, GpGraphics* g) {
    DrawImageAlpha(g, app.artwork.image(kHeaderImage), 1.0f, kHeaderRect.left, kHeaderRect.top, kHeaderRect.right,
                   kHeaderRect.bottom);
    PaintFooterGround(g);
    DrawImageAlpha(g, app.artwork.image(kEmblemImage), 1.0f, kEmblemRect.left, kEmblemRect.top, kEmblemRect.right,
                   kEmblemRect.bottom);
}

// Draws the background layers into `bitmap` through `memory`; false when
// GDI+ could not draw there.
bool DrawBackground(const LauncherApp& app, HDC memory, HGDIOBJ bitmap) {
    unique_select_object selected(memory, bitmap);
    const unique_gp_graphics graphics = LayoutGraphics(memory, app.dpiScale);
    if (!graphics) return false;
    PaintBackgroundLayers(app, graphics.get());
    return true;
}

// Copies the background layers into `target`, drawing them first when there
// are none yet for this scale. False when no bitmap could be made or drawn;
// a bitmap that was not drawn is not kept, so the next paint tries again.
bool CopyBackground(LauncherApp& app, HDC target, int width, int height) {
    PaintBackground& background = app.background;
    unique_hdc memory(::CreateCompatibleDC(target));
    if (!memory) return false;
    if (!background.bitmap || background.scale != app.dpiScale) {
        background.scale = 0.0f;
        background.bitmap.reset(::CreateCompatibleBitmap(target, width, height));
        if (!background.bitmap) return false;
        if (!DrawBackground(app, memory.get(), background.bitmap.get())) {
            background.bitmap.reset();
            return false;
        }
        const auto scaledCopy = [&](ArtworkImage image, const LayoutRect& rect) {
            return ScaledImageCopy(app.artwork.image(image), ScaledLength(rect.width(), app.dpiScale),
                                   ScaledLength(rect.height(), app.dpiScale));
        };
        background.frame = scaledCopy(kProgressFrameImage, kProgressFrameRect);
        background.playButton = scaledCopy(kPlayButtonImage, kMainButtonRect);
        background.updateButton = scaledCopy(kUpdateButtonImage, kMainButtonRect);
        background.pauseButton = scaledCopy(kPauseButtonImage, kMainButtonRect);
        background.resumeButton = scaledCopy(kResumeButtonImage, kMainButtonRect);
        background.scale = app.dpiScale;
    }
    unique_select_object selected(memory.get(), background.bitmap.get());
    return ::BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

}  // namespace

bool PaintContent(LauncherApp& app, HDC target) {
    const int width = ScaledLength(kLayoutWidth, app.dpiScale);
    const int height = ScaledLength(kLayoutHeight, app.dpiScale);
    const bool highContrast = app.highContrast.has_value();
    const bool copied = !highContrast && CopyBackground(app, target, width, height);
    const unique_gp_graphics graphics = LayoutGraphics(target, app.dpiScale);
    if (!graphics) return false;
    GpGraphics* g = graphics.get();
    if (highContrast) PaintGroundHighContrast(g, *app.highContrast);
    else if (!copied) PaintBackgroundLayers(app, g);

    // One copy for the whole picture, so footer, bar and button agree.
    const UpdateStatus status = CopyUpdateStatus(*app.update);
    const Palette palette = PaletteOf(app);
    PaintFooter(app, g, status, palette);
    PaintPanel(app, g, palette);

    const bool swept = highContrast ? PaintProgressHighContrast(app, g, status, *app.highContrast)
                                    : PaintProgress(app, g, status);
    PaintMainButton(app, g, status);

    DrawCross(g, app.hoverItem == kHitClose ? palette.closeHover : palette.windowButton, kCloseButtonRect);
    // The minimise bar: ten units wide, a little below the button's centre.
    const LayoutRect& minimize = kMinimizeButtonRect;
    DrawLine(g, app.hoverItem == kHitMinimize ? palette.minimizeHover : palette.windowButton, kCrossPen,
             minimize.centreX() - 5, minimize.centreY() + 4, minimize.centreX() + 5, minimize.centreY() + 4);
    PaintFocusRing(app, g, palette);
    return swept;
}

StatusLineFit LayoutStatusLine(const LauncherApp& app, const std::wstring& text) {
    unique_hdc screen(::CreateCompatibleDC(nullptr));
    const unique_gp_graphics graphics = LayoutGraphics(screen.get(), app.dpiScale);
    if (!graphics) return {};
    const unique_gp_string_format format = MakeStatusFormat();
    StatusFonts fonts(app.artwork);
    return FitStatusText(graphics.get(), format.get(), fonts, text, TrackRect(app.artwork.trackBox));
}

void LayoutNewsPanel(LauncherApp& app) {
    unique_hdc screen(::CreateCompatibleDC(nullptr));
    const unique_gp_graphics graphics = LayoutGraphics(screen.get(), app.dpiScale);
    if (!graphics) return;
    NewsView& view = app.newsView;
    LayoutNews(view, graphics.get(), kNewsPanel.right - kNewsPanel.left, app.artwork.headingFont.get(),
               app.artwork.bodyFont.get(), app.artwork.smallFont.get());
    view.viewHeight = kNewsPanel.bottom - kNewsPanel.top;
    ScrollNewsBy(view, 0);
}

void PaintWindow(LauncherApp& app, HWND window, HDC target) {
    RECT client{};
    ::GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;

    bool swept = false;
    if (width > 0 && height > 0) {
        unique_hdc memory(::CreateCompatibleDC(target));
        unique_hgdiobj bitmap(::CreateCompatibleBitmap(target, width, height));
        if (memory && bitmap) {
            unique_select_object selected(memory.get(), bitmap.get());
            swept = PaintContent(app, memory.get());
            ::BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
        }
    }
    if (swept)
        ::SetTimer(window, kSweepTimerId, kSweepTimerMs, nullptr);
    else
        ::KillTimer(window, kSweepTimerId);
}

}  // namespace varnholt
