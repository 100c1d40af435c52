#include "app/paint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/report_handling.h"
#include "app/status_ink.h"
#include "app/status_line.h"
#include "app/window_layout.h"
#include "app/window_placement.h"
#include "gfx/artwork.h"
#include "news/news_draw.h"
#include "varnholt_config.h"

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
void PaintFooter(const LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status) {
    const bool hover = app.hoverItem == kHitSettings;
    const LayoutRect& button = kSettingsButtonRect;
    FillRect(graphics, hover ? kButtonFillHover : kButtonFill, button.left, button.top, button.width(),
             button.height());
    unique_gp_pen outline = MakePen(hover ? kGold : kGoldDark, 1.0f);
    gdip::GdipDrawRectangleI(graphics, outline.get(), button.left, button.top, button.width() - 1,
                             button.height() - 1);
    unique_gp_string_format centred = MakeCentredFormat();
    DrawText(graphics, L"SETTINGS", app.artwork.captionFont.get(), hover ? kGold : kText,
             GpRectF(static_cast<float>(button.left), static_cast<float>(button.top),
                     static_cast<float>(button.width()), static_cast<float>(button.height())),
             centred.get());

    std::wstring versions = std::wstring(L"Launcher ") + VARNHOLT_LAUNCHER_VERSION;
    if (!status.installedVersion.empty()) versions += L"   \u00B7   Client " + status.installedVersion;
    DrawTextAt(graphics, versions, app.artwork.smallFont.get(), kTextMuted, 24.0f, 518.0f);
}

void PaintPanel(LauncherApp& app, GpGraphics* graphics) {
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
    gdip::GdipCreateSolidFill(settingsOpen ? kSettingsPanelFill : kNewsPanelFill,
                              reinterpret_cast<GpSolidFill**>(fill.put()));
    gdip::GdipFillPath(graphics, fill.get(), path.get());
    unique_gp_pen outline = MakePen(settingsOpen ? kSettingsPanelOutline : kNewsPanelOutline, 1.0f);
    gdip::GdipDrawPath(graphics, outline.get(), path.get());

    DrawTextAt(graphics, settingsOpen ? L"SETTINGS" : L"LATEST NEWS", app.artwork.captionFont.get(), kGold, 30.0f,
               146.0f);

    if (settingsOpen) {
        // The controls are child windows and paint themselves.
        DrawCross(graphics, app.hoverItem == kHitSettingsClose ? kCloseHover : kWindowButton, kSettingsCloseRect);
        return;
    }
    DrawNews(app.newsView, graphics, kNewsPanel, app.artwork.headingFont.get(), app.artwork.bodyFont.get(),
             app.artwork.smallFont.get());
    DrawTextAt(graphics, L"Read all on the website \u203A", app.artwork.smallFont.get(),
               app.hoverItem == kHitNewsLink ? kGold : kTextMuted, static_cast<float>(kNewsLinkRect.left),
               static_cast<float>(kNewsLinkRect.top));
}

// The track inside the progress frame, in whole layout units.
LayoutRect TrackRect(const TrackBox& box) {
    return {kFrameLeft + static_cast<int>(kFrameWidth * box.left), kFrameTop + static_cast<int>(kFrameHeight * box.top),
            kFrameLeft + static_cast<int>(kFrameWidth * box.right),
            kFrameTop + static_cast<int>(kFrameHeight * box.bottom)};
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
    std::wstring shown;
    for (const std::wstring& line : fit.lines) shown += (shown.empty() ? L"" : L"\n") + line;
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

        const bool checking = status.phase == UpdatePhase::CheckingForUpdates ||
                              status.phase == UpdatePhase::CheckingFiles;
        if (status.progress < 0.0 && checking) {
            // A bright band crosses the track once per period, brighter at its head.
            const int band = width / 4;
            const int offset = static_cast<int>(static_cast<double>(::GetTickCount() % kSweepPeriodMs) /
                                                kSweepPeriodMs * (width + band));
            const int x = left + offset - band;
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

// PAUSE while an apply downloads, RESUME while it is paused, else UPDATE or PLAY.
ArtworkImage MainButtonImage(const UpdateStatus& status) {
    if (IsPauseOffered(status)) return kPauseButtonImage;
    if (IsResumeOffered(status)) return kResumeButtonImage;
    return status.updateAvailable ? kUpdateButtonImage : kPlayButtonImage;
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

void PaintMainButton(const LauncherApp& app, GpGraphics* graphics, const UpdateStatus& status) {
    const bool busy = status.phase == UpdatePhase::CheckingForUpdates || status.phase == UpdatePhase::CheckingFiles ||
                      app.gameStarted;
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
    const bool copied = CopyBackground(app, target, width, height);
    const unique_gp_graphics graphics = LayoutGraphics(target, app.dpiScale);
    if (!graphics) return false;
    GpGraphics* g = graphics.get();
    if (!copied) PaintBackgroundLayers(app, g);

    // One copy for the whole picture, so footer, bar and button agree.
    const UpdateStatus status = CopyUpdateStatus(*app.update);
    PaintFooter(app, g, status);
    PaintPanel(app, g);

    const bool swept = PaintProgress(app, g, status);
    PaintMainButton(app, g, status);

    DrawCross(g, app.hoverItem == kHitClose ? kCloseHover : kWindowButton, kCloseButtonRect);
    // The minimise bar: ten units wide, a little below the button's centre.
    const LayoutRect& minimize = kMinimizeButtonRect;
    DrawLine(g, app.hoverItem == kHitMinimize ? kGold : kWindowButton, kCrossPen, minimize.centreX() - 5,
             minimize.centreY() + 4, minimize.centreX() + 5, minimize.centreY() + 4);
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
