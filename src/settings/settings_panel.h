#pragma once
// The settings panel: standard child controls inside the main window that edit
// talvor.cfg. Hidden while closed; the pane behind them is painted by the window.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gfx/high_contrast.h"
#include "settings/config_file.h"
#include "settings/config_values.h"
#include "util/handles.h"
#include "util/message_box.h"

namespace varnholt {

enum SettingsControlId : int {
    kIdResolution = 1001,
    kIdRefreshRate = 1002,
    kIdWindowed = 1003,
    kIdViewDistance = 1004,
    kIdShadows = 1005,
    kIdObjectCulling = 1006,
    kIdSoftwareCursor = 1007,
    kIdDecompressedTextures = 1008,
    kIdDefaultIme = 1009,
    kIdMusic = 1010,
    kIdEffects = 1011,
    kIdBrightness = 1012,
    kIdMusicValue = 1013,
    kIdEffectsValue = 1014,
    kIdBrightnessValue = 1015,
    kIdRestoreDefaults = 1016,
    kIdSave = 1017,
    kIdCancel = 1018,
    kIdDownloadLimit = 1019,
    kIdRepair = 1020,
    kIdLauncherNote = 1021,
};

// Fills `mode` with mode number `index` of the primary display; false when
// there is no such mode (EnumDisplaySettingsW's contract).
using DisplayModeSource = std::function<bool(std::uint32_t index, DisplayMode& mode)>;

struct Resolution {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

struct SettingsPanel {
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    float scale = 1.0f;
    bool visible = false;
    unique_hgdiobj font;
    unique_hgdiobj backgroundBrush;
    GameSettings settings;
    std::vector<Resolution> resolutions;
    std::vector<std::int32_t> refreshRates;
    std::vector<HWND> controls;

    // The launcher's own two, apart from talvor.cfg's Save and Cancel: the
    // download limit (MB/s, 0: none) applies as soon as it is picked, and
    // the repair is offered only while no update run is going on.
    std::uint32_t downloadLimit = 0;
    bool repairOffered = false;
    // While the system's high contrast is on, the controls take its colours
    // (kept across a re-creation), painting on a brush of its window colour.
    std::optional<HighContrastColours> highContrast;
    unique_hgdiobj highContrastBrush;
    std::function<void(std::uint32_t megabytesPerSecond)> downloadLimitChosen;
    std::function<void()> repairChosen;

    // Empty: the primary display's modes. Tests answer the warning themselves.
    DisplayModeSource displayModes;
    MessageBoxFunction showMessage = &::MessageBoxW;

    SettingsPanel() = default;
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;
    ~SettingsPanel();
};

// Creates every control, hidden, at `scale` (window DPI / 96). Called after
// the main window exists and again after each DPI change.
void CreateSettingsControls(SettingsPanel& panel, HWND parent, HINSTANCE instance, float scale);

// Destroys the controls, the font and the brush; the panel counts as closed.
void DestroySettingsControls(SettingsPanel& panel);

// Re-reads talvor.cfg, rebuilds the mode lists, fills and shows the controls.
void OpenSettingsPanel(SettingsPanel& panel);

// Hides the controls without saving and gives the focus back to the window.
void CloseSettingsPanel(SettingsPanel& panel);

// Enables or disables "Repair game files" (kept across a re-creation).
void OfferRepair(SettingsPanel& panel, bool offered);

// The system's high-contrast colours, or none: the controls repaint in them.
void SetSettingsHighContrast(SettingsPanel& panel, const std::optional<HighContrastColours>& colours);

// WM_COMMAND: returns whether the command was the panel's; `closed` tells
// whether the panel closed (the whole window then needs a repaint).
bool HandleSettingsCommand(SettingsPanel& panel, WPARAM wParam, bool& closed);

// WM_HSCROLL from a slider: refreshes the three value labels.
void UpdateSliderLabels(SettingsPanel& panel);

// WM_DRAWITEM: draws the owner-drawn push buttons and list items; false when
// the item is not one of them.
bool DrawSettingsItem(const SettingsPanel& panel, const DRAWITEMSTRUCT* item);

// WM_MEASUREITEM for the drop-down lists: item height in pixels.
UINT SettingsItemHeight(float scale);

// The height of a closed list's face inside its frame, in pixels: room for
// the text above and below at every scale.
UINT SettingsFaceHeight(float scale);

// WM_CTLCOLORSTATIC/BTN/LISTBOX: sets the control's text and background
// colours on `dc` and returns the panel brush (in high contrast the system's
// window colours and brush); null when the panel is closed, has no brush or
// `control` is null (the window then uses default handling).
HBRUSH ColorSettingsControl(const SettingsPanel& panel, HDC dc, HWND control);

// Builds the two mode lists: 32-bit modes of at least 1024 x 600, without
// repeats, plus the loaded setting, each sorted ascending.
void BuildDisplayModeLists(const DisplayModeSource& source, const GameSettings& settings,
                           std::vector<Resolution>& resolutions, std::vector<std::int32_t>& refreshRates);

}  // namespace varnholt
