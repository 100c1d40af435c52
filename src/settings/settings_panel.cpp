/*
 * Builds the launcher's settings panel as child windows of a parent from a table of control specs,
 * and drives it from the parent's messages. OpenSettingsPanel loads the settings into
 * panel.settings, builds the resolution and refresh-rate lists, fills the controls and shows them.
 * HandleSettingsCommand then routes commands: Save reads the controls back and passes the record
 * to SaveGameSettings, while the download limit and repair act at once through the panel's
 * callbacks. Controls are found by dialog ID in panel.controls, so CreateSettingsControls must run
 * before anything touches a control. DrawSettingsItem and ColorSettingsControl paint in the
 * panel's palette or in the high-contrast system colours.
 */
#include "settings/settings_panel.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "settings/download_limit.h"
#include "util/names.h"
#include "util/text.h"

namespace varnholt {

namespace {

// Picks the window style each table entry is created with.
enum class ControlKind { Text, DropDown, CheckBox, Slider, PushButton };

// One child control: its window class, its first text, its position and size in unscaled units,
// its dialog ID (kNoId for plain labels) and, for sliders only, the top of its range.
struct ControlSpec {
    const wchar_t* className;
    const wchar_t* text;
    ControlKind kind;
    int x, y, width, height;
    int id;
    int sliderMax;
};

// Labels that are never looked up all share this ID.
constexpr int kNoId = -1;

// Creation order is the tab order: the game's settings column by column,
// talvor.cfg's three buttons, then the launcher's own group.
constexpr ControlSpec kControls[] = {
    {L"STATIC", L"DISPLAY", ControlKind::Text, 32, 178, 120, 18, kNoId, 0},
    {L"STATIC", L"Resolution", ControlKind::Text, 32, 204, 92, 18, kNoId, 0},
    {L"COMBOBOX", L"", ControlKind::DropDown, 128, 200, 216, 220, kIdResolution, 0},
    {L"STATIC", L"Refresh rate", ControlKind::Text, 32, 232, 92, 18, kNoId, 0},
    {L"COMBOBOX", L"", ControlKind::DropDown, 128, 228, 216, 220, kIdRefreshRate, 0},
    {L"BUTTON", L"Run in a window", ControlKind::CheckBox, 128, 256, 216, 20, kIdWindowed, 0},
    {L"STATIC", L"SOUND", ControlKind::Text, 32, 288, 120, 18, kNoId, 0},
    {L"STATIC", L"Music", ControlKind::Text, 32, 312, 92, 18, kNoId, 0},
    {TRACKBAR_CLASSW, L"", ControlKind::Slider, 128, 308, 160, 24, kIdMusic, 100},
    {L"STATIC", L"", ControlKind::Text, 296, 312, 48, 18, kIdMusicValue, 0},
    {L"STATIC", L"Effects", ControlKind::Text, 32, 340, 92, 18, kNoId, 0},
    {TRACKBAR_CLASSW, L"", ControlKind::Slider, 128, 336, 160, 24, kIdEffects, kMaxVoiceVolume},
    {L"STATIC", L"", ControlKind::Text, 296, 340, 48, 18, kIdEffectsValue, 0},
    {L"STATIC", L"GRAPHICS", ControlKind::Text, 380, 178, 120, 18, kNoId, 0},
    {L"STATIC", L"View distance", ControlKind::Text, 380, 204, 92, 18, kNoId, 0},
    {L"COMBOBOX", L"", ControlKind::DropDown, 476, 200, 216, 220, kIdViewDistance, 0},
    {L"STATIC", L"Shadows", ControlKind::Text, 380, 232, 92, 18, kNoId, 0},
    {L"COMBOBOX", L"", ControlKind::DropDown, 476, 228, 216, 220, kIdShadows, 0},
    {L"STATIC", L"Brightness", ControlKind::Text, 380, 260, 92, 18, kNoId, 0},
    {TRACKBAR_CLASSW, L"", ControlKind::Slider, 476, 256, 160, 24, kIdBrightness, kMaxGamma},
    {L"STATIC", L"", ControlKind::Text, 644, 260, 60, 18, kIdBrightnessValue, 0},
    {L"BUTTON", L"Hide scenery that is out of sight", ControlKind::CheckBox, 380, 288, 300, 20, kIdObjectCulling, 0},
    {L"BUTTON", L"Draw the mouse cursor in software", ControlKind::CheckBox, 380, 310, 300, 20, kIdSoftwareCursor, 0},
    {L"BUTTON", L"Decompress textures (uses more memory)", ControlKind::CheckBox, 380, 332, 300, 20,
     kIdDecompressedTextures, 0},
    {L"BUTTON", L"Use the system input method (IME)", ControlKind::CheckBox, 380, 354, 300, 20, kIdDefaultIme, 0},
    {L"BUTTON", L"Restore defaults", ControlKind::PushButton, 378, 398, 130, 26, kIdRestoreDefaults, 0},
    {L"BUTTON", L"Cancel", ControlKind::PushButton, 516, 398, 90, 26, kIdCancel, 0},
    {L"BUTTON", L"Save", ControlKind::PushButton, 614, 398, 90, 26, kIdSave, 0},
    // The launcher's own settings act when they are picked, so they stand
    // apart from what Save writes and Cancel drops.
    {L"STATIC", L"LAUNCHER", ControlKind::Text, 32, 374, 80, 18, kNoId, 0},
    {L"STATIC", L"These act at once, without Save.", ControlKind::Text, 112, 374, 232, 18, kIdLauncherNote, 0},
    {L"STATIC", L"Download limit", ControlKind::Text, 32, 404, 84, 18, kNoId, 0},
    {L"COMBOBOX", L"", ControlKind::DropDown, 120, 400, 98, 220, kIdDownloadLimit, 0},
    {L"BUTTON", L"Repair game files", ControlKind::PushButton, 226, 398, 118, 26, kIdRepair, 0},
};

// A list's index is the setting's value: VISIBILITY 0 to 3 picks from these four names,
// SHADOW_LEVEL 0 to 5 from the six below, and GAMMA 0 to 4 from the five brightness names.
constexpr const wchar_t* kViewDistanceNames[] = {L"Near", L"Medium", L"Far", L"Very far"};
constexpr const wchar_t* kShadowNames[] = {L"Off", L"Characters", L"Characters and ground", L"All objects",
                                           L"All objects, soft", L"Everything"};
constexpr const wchar_t* kBrightnessNames[] = {L"Darkest", L"Darker", L"Normal", L"Brighter", L"Brightest"};

// The panel's own palette, used while high contrast is off; value labels, the launcher note and
// disabled button text use kValueText.
constexpr COLORREF kPanelBackground = RGB(26, 17, 13);
constexpr COLORREF kControlText = RGB(226, 214, 190);
constexpr COLORREF kValueText = RGB(154, 138, 118);
constexpr COLORREF kItemFill = RGB(28, 23, 19);
constexpr COLORREF kItemFillActive = RGB(58, 44, 28);
constexpr COLORREF kItemFrame = RGB(90, 74, 48);
constexpr COLORREF kGoldText = RGB(242, 212, 138);

// The owner-drawn buttons' and list items' colours.
struct ItemColours {
    // The active fill and frame mark a pressed button or a selected list item; focusText colours a
    // focused button, and disabledText colours a disabled one.
    COLORREF fill, fillActive, frame, frameActive, text, textActive, focusText, disabledText;
};

constexpr ItemColours kOwnItemColours{kItemFill,  kItemFillActive, kItemFrame, kGoldText,
                                      kControlText, kGoldText,     kGoldText,  kValueText};

// High contrast: the system's button and selection colours.
ItemColours SystemItemColours(const HighContrastColours& c) {
    // Pressed or selected items take the selection fill and text, the rest take the button face
    // and text, and disabled text is gray.
    return {c.buttonFace, c.highlight, c.buttonText, c.buttonText, c.buttonText, c.highlightText, c.buttonText,
            c.grayText};
}

// SaveFailureText picks one of these when a save fails.
constexpr const wchar_t* kSaveFailedText =
    L"talvor.cfg could not be written. If the game is running, close it and try again.";
constexpr const wchar_t* kUnknownFormatText = L"talvor.cfg is in a format the launcher cannot edit - nothing was changed";
constexpr const wchar_t* kTooLargeText = L"talvor.cfg is too large for the launcher to edit - nothing was changed";
constexpr const wchar_t* kPartFolderText =
    L"A folder named talvor.cfg.part is in the way - nothing was changed. Remove that folder and try again.";
constexpr const wchar_t* kReadOnlyText =
    L"talvor.cfg is read-only - nothing was changed. Clear its read-only attribute and try again.";

// A misbehaving mode source cannot keep the panel enumerating for ever.
constexpr std::uint32_t kMaxDisplayModes = 65536;

// The longest item or button text that is drawn, in UTF-16 units.
constexpr int kMaxItemText = 63;

// Rounds to the nearest pixel: 22 units at 1.25 give 27.5 + 0.5 = 28.
int Scaled(int units, float scale) {
    return static_cast<int>(static_cast<float>(units) * scale + 0.5f);
}

// Every refusal is something the player can set right, hence one warning icon for all.
const wchar_t* SaveFailureText(ConfigSaveStatus status) {
    // kSaved, kNotWritten and any status not listed get the general message.
    switch (status) {
    case ConfigSaveStatus::kUnknownFormat: return kUnknownFormatText;
    case ConfigSaveStatus::kTooLarge: return kTooLargeText;
    case ConfigSaveStatus::kPartFolderInTheWay: return kPartFolderText;
    case ConfigSaveStatus::kReadOnly: return kReadOnlyText;
    case ConfigSaveStatus::kSaved:
    case ConfigSaveStatus::kNotWritten: break;
    }
    return kSaveFailedText;
}

// A linear search by dialog ID over the created controls; null when the ID is unknown or its
// control could not be created.
HWND Control(const SettingsPanel& panel, int id) {
    for (HWND control : panel.controls)
        if (::GetDlgCtrlID(control) == id) return control;
    return nullptr;
}

LRESULT Send(const SettingsPanel& panel, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    HWND control = Control(panel, id);
    // A missing control answers 0 to every message.
    return control ? ::SendMessageW(control, message, wParam, lParam) : 0;
}

void SetChecked(const SettingsPanel& panel, int id, bool checked) {
    Send(panel, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool IsChecked(const SettingsPanel& panel, int id) {
    return Send(panel, id, BM_GETCHECK) == BST_CHECKED;
}

int SliderPosition(const SettingsPanel& panel, int id) {
    return static_cast<int>(Send(panel, id, TBM_GETPOS));
}

void SetSliderPosition(const SettingsPanel& panel, int id, int position) {
    // TRUE asks the slider to redraw at its new position.
    Send(panel, id, TBM_SETPOS, TRUE, position);
}

void AddItem(const SettingsPanel& panel, int id, const wchar_t* text) {
    Send(panel, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// The selected index when it lies inside a list of `count` entries, else -1.
int SelectedIndex(const SettingsPanel& panel, int id, std::size_t count) {
    // CB_ERR (-1) for no selection fails the first test; the second keeps the index inside the
    // caller's table.
    const LRESULT index = Send(panel, id, CB_GETCURSEL);
    return index >= 0 && static_cast<std::size_t>(index) < count ? static_cast<int>(index) : -1;
}

void Select(const SettingsPanel& panel, int id, int index) {
    // An index of -1 clears the selection, which is how a setting with no matching entry is shown.
    Send(panel, id, CB_SETCURSEL, static_cast<WPARAM>(index));
}

// Only the resolution and refresh-rate lists are rebuilt, since their entries come from the
// display; the other lists were filled at creation and only get a selection here.
void FillSettingsControls(SettingsPanel& panel) {
    const GameSettings& settings = panel.settings;

    Send(panel, kIdResolution, CB_RESETCONTENT);
    int selected = -1;
    for (std::size_t i = 0; i < panel.resolutions.size(); ++i) {
        const Resolution& entry = panel.resolutions[i];
        wchar_t text[32];
        FormatToBuffer(text, L"%d x %d", entry.width, entry.height);
        AddItem(panel, kIdResolution, text);
        // The selection is the entry equal to the record's size; when none matches, -1 leaves the
        // list without a selection.
        if (entry == Resolution{settings.width, settings.height}) selected = static_cast<int>(i);
    }
    Select(panel, kIdResolution, selected);

    Send(panel, kIdRefreshRate, CB_RESETCONTENT);
    selected = -1;
    for (std::size_t i = 0; i < panel.refreshRates.size(); ++i) {
        const std::int32_t rate = panel.refreshRates[i];
        wchar_t text[32];
        // A rate of 0 is the display's default rate, listed as "Default".
        if (rate == 0)
            FormatToBuffer(text, L"Default");
        else
            FormatToBuffer(text, L"%d Hz", rate);
        AddItem(panel, kIdRefreshRate, text);
        if (rate == settings.frequency) selected = static_cast<int>(i);
    }
    Select(panel, kIdRefreshRate, selected);

    // The clamps keep the selection inside the fixed name lists whatever the record holds.
    Select(panel, kIdViewDistance, std::clamp(settings.visibility, 0, kMaxVisibility));
    Select(panel, kIdShadows, std::clamp(settings.shadowLevel, 0, kMaxShadowLevel));
    SetChecked(panel, kIdWindowed, settings.windowed);
    SetChecked(panel, kIdObjectCulling, settings.objectCulling);
    SetChecked(panel, kIdSoftwareCursor, settings.softwareCursor);
    SetChecked(panel, kIdDecompressedTextures, settings.decompressedTexture);
    SetChecked(panel, kIdDefaultIme, settings.useDefaultIme);
    // The 0.0 to 1.0 volume becomes a 0 to 100 position, rounded: 0.398 gives 40.3, so 40.
    SetSliderPosition(panel, kIdMusic, static_cast<int>(settings.musicVolume * 100.0f + 0.5f));
    SetSliderPosition(panel, kIdEffects, settings.voiceVolume);
    SetSliderPosition(panel, kIdBrightness, settings.gamma);
    // Runs after the sliders are set, because the labels are read from the slider positions.
    UpdateSliderLabels(panel);

    const std::span<const std::uint32_t> limits = DownloadLimitChoices();
    const auto chosen = std::find(limits.begin(), limits.end(), panel.downloadLimit);
    // A limit not among the choices shows as entry 0, "No limit", without changing
    // panel.downloadLimit.
    Select(panel, kIdDownloadLimit, chosen == limits.end() ? 0 : static_cast<int>(chosen - limits.begin()));
}

// Takes effect as soon as the selection changes, apart from Save; picking the current value again
// does nothing, and the callback is optional.
void ChooseDownloadLimit(SettingsPanel& panel) {
    const std::span<const std::uint32_t> limits = DownloadLimitChoices();
    const int index = SelectedIndex(panel, kIdDownloadLimit, limits.size());
    if (index < 0 || limits[index] == panel.downloadLimit) return;
    panel.downloadLimit = limits[index];
    if (panel.downloadLimitChosen) panel.downloadLimitChosen(panel.downloadLimit);
}

void ReadSettingsControls(SettingsPanel& panel) {
    GameSettings& settings = panel.settings;
    // A list without a valid selection leaves its setting as loaded.
    if (int i = SelectedIndex(panel, kIdResolution, panel.resolutions.size()); i >= 0) {
        settings.width = panel.resolutions[i].width;
        settings.height = panel.resolutions[i].height;
    }
    if (int i = SelectedIndex(panel, kIdRefreshRate, panel.refreshRates.size()); i >= 0)
        settings.frequency = panel.refreshRates[i];
    settings.windowed = IsChecked(panel, kIdWindowed);
    if (int i = SelectedIndex(panel, kIdViewDistance, std::size(kViewDistanceNames)); i >= 0) settings.visibility = i;
    if (int i = SelectedIndex(panel, kIdShadows, std::size(kShadowNames)); i >= 0) settings.shadowLevel = i;
    settings.objectCulling = IsChecked(panel, kIdObjectCulling);
    settings.softwareCursor = IsChecked(panel, kIdSoftwareCursor);
    settings.decompressedTexture = IsChecked(panel, kIdDecompressedTextures);
    settings.useDefaultIme = IsChecked(panel, kIdDefaultIme);
    // Position 40 becomes 0.4; the effects and brightness positions are stored as they are, within
    // the slider ranges 0 to 5 and 0 to 4.
    settings.musicVolume = static_cast<float>(SliderPosition(panel, kIdMusic)) / 100.0f;
    settings.voiceVolume = SliderPosition(panel, kIdEffects);
    settings.gamma = SliderPosition(panel, kIdBrightness);
}

// Hides the controls and hands the keyboard back to the main window. The
// panel counts as closed first: hiding the focused control already moves
// the focus to the window, which settles it for a closed panel.
void HidePanel(SettingsPanel& panel) {
    panel.visible = false;
    for (HWND control : panel.controls) ::ShowWindow(control, SW_HIDE);
    if (panel.parent) {
        ::SetFocus(panel.parent);
        ::InvalidateRect(panel.parent, nullptr, FALSE);
    }
}

// An item's text, cut to the longest that is drawn.
std::wstring ComboItemText(HWND combo, UINT index) {
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    // CB_ERR (-1) for a bad index ends as empty text.
    if (length <= 0) return {};
    // One extra unit holds the terminator CB_GETLBTEXT writes; the resize then cuts to the copied
    // length, at most 63 units.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ::SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? std::min<std::size_t>(static_cast<std::size_t>(copied), kMaxItemText) : 0);
    return text;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    unique_hgdiobj brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

void Frame(HDC dc, const RECT& rect, COLORREF colour) {
    unique_hgdiobj brush(::CreateSolidBrush(colour));
    ::FrameRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

void DrawItemText(const SettingsPanel& panel, HDC dc, const std::wstring& text, RECT rect, COLORREF colour,
                  UINT format) {
    // Without the panel's font the DC's current font is used; text is drawn on a transparent
    // background so the item's fill shows through, and the mode and colour are put back
    // afterwards.
    HGDIOBJ font = panel.font ? panel.font.get() : ::GetCurrentObject(dc, OBJ_FONT);
    unique_select_object selected(dc, font);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::SetTextColor(dc, colour);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
}

}  // namespace

SettingsPanel::~SettingsPanel() { DestroySettingsControls(*this); }

void CreateSettingsControls(SettingsPanel& panel, HWND parent, HINSTANCE instance, float scale) {
    // Kept for later calls: the parent takes the focus back on close and receives the
    // invalidations, and the scale sizes drawing offsets.
    panel.parent = parent;
    panel.instance = instance;
    panel.scale = scale;
    panel.backgroundBrush.reset(::CreateSolidBrush(kPanelBackground));
    // A negative height asks for a character height: at scale 1.5 the font is 18 logical units
    // high.
    panel.font.reset(::CreateFontW(-Scaled(12, scale), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));

    for (const ControlSpec& item : kControls) {
        // Without WS_VISIBLE every control starts hidden until OpenSettingsPanel shows it.
        DWORD style = WS_CHILD;
        switch (item.kind) {
        case ControlKind::Text: style |= SS_LEFT; break;
        case ControlKind::DropDown:
            // Owner-drawn with strings: DrawSettingsItem paints each item, while the combo box
            // still keeps the text that is read back with CB_GETLBTEXT.
            style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
            break;
        case ControlKind::CheckBox: style |= WS_TABSTOP | BS_AUTOCHECKBOX; break;
        case ControlKind::Slider: style |= WS_TABSTOP | TBS_NOTICKS; break;
        // Push buttons are owner drawn too, painted by DrawSettingsItem.
        case ControlKind::PushButton: style |= WS_TABSTOP | BS_OWNERDRAW; break;
        }
        // The ID passed as the menu handle becomes the child's dialog ID, which Control and
        // ColorSettingsControl look up.
        HWND control = ::CreateWindowExW(0, item.className, item.text, style, Scaled(item.x, scale),
                                         Scaled(item.y, scale), Scaled(item.width, scale),
                                         Scaled(item.height, scale), parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
        // A control that could not be created is left out, and every later call for its ID finds
        // nothing.
        if (!control) continue;
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(panel.font.get()), TRUE);
        panel.controls.push_back(control);
        // Ranges: music 0 to 100, effects 0 to kMaxVoiceVolume, brightness 0 to kMaxGamma.
        if (item.kind == ControlKind::Slider)
            ::SendMessageW(control, TBM_SETRANGE, TRUE, MAKELPARAM(0, item.sliderMax));
        // A closed list's face is sized from its font otherwise, which left
        // the text against its frame at 150 %.
        if (item.kind == ControlKind::DropDown)
            ::SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), SettingsFaceHeight(scale));
        // Themed sliders and check boxes ignore the control-colour answers.
        if (item.kind == ControlKind::Slider || item.kind == ControlKind::CheckBox)
            ::SetWindowTheme(control, L"", L"");
    }

    // The fixed lists are filled once here; their order must match the setting values and
    // DownloadLimitChoices, because only indexes pass between list and setting.
    for (const wchar_t* name : kViewDistanceNames) AddItem(panel, kIdViewDistance, name);
    for (const wchar_t* name : kShadowNames) AddItem(panel, kIdShadows, name);
    for (const std::uint32_t limit : DownloadLimitChoices())
        AddItem(panel, kIdDownloadLimit, DownloadLimitText(limit).c_str());
    // Applies a repair offer made before the button existed.
    OfferRepair(panel, panel.repairOffered);
}

void OfferRepair(SettingsPanel& panel, bool offered) {
    panel.repairOffered = offered;
    const HWND button = Control(panel, kIdRepair);
    if (!button) return;
    // A control that is disabled hands the focus to no one, and keys then
    // reach the window as system keys: Escape would no longer close the
    // panel. The button that was just pressed passes it back to the control
    // before it (the download limit), not on to Cancel, which Enter would press.
    if (!offered && ::GetFocus() == button && panel.parent) {
        // TRUE searches backwards in the tab order.
        const HWND previous = ::GetNextDlgTabItem(panel.parent, button, TRUE);
        ::SetFocus(previous && previous != button ? previous : panel.parent);
    }
    ::EnableWindow(button, offered);
}

// The old high-contrast brush is replaced, or dropped when `colours` is empty, and each control is
// invalidated with erasing so it repaints in the new colours.
void SetSettingsHighContrast(SettingsPanel& panel, const std::optional<HighContrastColours>& colours) {
    panel.highContrast = colours;
    panel.highContrastBrush.reset(colours ? ::CreateSolidBrush(colours->window) : nullptr);
    for (HWND control : panel.controls) ::InvalidateRect(control, nullptr, TRUE);
}

void DestroySettingsControls(SettingsPanel& panel) {
    // Children already destroyed along with the parent are skipped; a second call, as from the
    // destructor, finds an empty list.
    for (HWND control : panel.controls)
        if (::IsWindow(control)) ::DestroyWindow(control);
    panel.controls.clear();
    panel.visible = false;
    panel.font.reset();
    panel.backgroundBrush.reset();
}

// Lists each distinct size and refresh rate the source reports, keeping only 32-bit modes of at
// least 1024 by 600, plus the loaded setting. Modes 1920x1080 at 60 and 144 Hz, 1280x720 at 60 Hz
// and 800x600 at 60 Hz, with 1024x768 at 0 loaded, give sizes 1024x768, 1280x720 and 1920x1080 and
// rates 0, 60 and 144.
void BuildDisplayModeLists(const DisplayModeSource& source, const GameSettings& settings,
                           std::vector<Resolution>& resolutions, std::vector<std::int32_t>& refreshRates) {
    resolutions.clear();
    refreshRates.clear();
    auto addResolution = [&](Resolution entry) {
        if (std::find(resolutions.begin(), resolutions.end(), entry) == resolutions.end())
            resolutions.push_back(entry);
    };
    auto addRate = [&](std::int32_t rate) {
        if (std::find(refreshRates.begin(), refreshRates.end(), rate) == refreshRates.end())
            refreshRates.push_back(rate);
    };

    DisplayMode mode;
    // Stops at the first index the source rejects, at once when there is no source, and after
    // kMaxDisplayModes entries.
    for (std::uint32_t index = 0; source && index < kMaxDisplayModes && source(index, mode); ++index) {
        if (mode.bitsPerPixel != 32 || mode.width < 1024 || mode.height < 600) continue;
        addResolution({mode.width, mode.height});
        // Rates of 1 or less are skipped; only the loaded setting can put 0, "Default", into the
        // list.
        if (mode.frequency > 1) addRate(mode.frequency);
    }
    // The loaded setting is always offered, so opening and saving keeps it.
    addResolution({settings.width, settings.height});
    addRate(settings.frequency);

    // Sizes sort by width, then by height.
    std::sort(resolutions.begin(), resolutions.end(), [](const Resolution& a, const Resolution& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    std::sort(refreshRates.begin(), refreshRates.end());
}

void OpenSettingsPanel(SettingsPanel& panel) {
    // Starting from ResetGameSettings means keys the file lacks keep those values.
    ResetGameSettings(panel.settings);
    LoadGameSettings(panel.settings);  // an unreadable file leaves the defaults

    // panel.displayModes, when set, replaces the enumeration of the primary display.
    const DisplayModeSource& source = panel.displayModes ? panel.displayModes : DisplayModeSource(EnumeratePrimaryDisplayModes);
    BuildDisplayModeLists(source, panel.settings, panel.resolutions, panel.refreshRates);
    FillSettingsControls(panel);

    // The panel is marked open before the parent repaints, and the controls are shown only after
    // that repaint.
    panel.visible = true;
    if (panel.parent) {
        ::InvalidateRect(panel.parent, nullptr, FALSE);
        ::UpdateWindow(panel.parent);
    }
    for (HWND control : panel.controls) ::ShowWindow(control, SW_SHOW);
    // The resolution list gets the keyboard first, matching the table's tab order.
    if (HWND first = Control(panel, kIdResolution)) ::SetFocus(first);
}

void CloseSettingsPanel(SettingsPanel& panel) { HidePanel(panel); }

// Returns whether the command was the panel's to handle; `closed` becomes true only after a
// successful Save or after Cancel. While the panel is hidden nothing is handled.
bool HandleSettingsCommand(SettingsPanel& panel, WPARAM wParam, bool& closed) {
    closed = false;
    if (!panel.visible) return false;
    switch (LOWORD(wParam)) {
    case kIdRestoreDefaults:
        // Only the controls change; nothing is written until Save.
        ResetGameSettings(panel.settings);
        FillSettingsControls(panel);
        return true;
    case kIdSave:
        ReadSettingsControls(panel);
        // A failed save shows its message and keeps the panel open, with the player's choices kept
        // in panel.settings.
        if (const ConfigSaveResult saved = SaveGameSettings(panel.settings); !saved) {
            panel.showMessage(panel.parent, SaveFailureText(saved.status), kLauncherCaption, MB_OK | MB_ICONWARNING);
            return true;
        }
        HidePanel(panel);
        closed = true;
        return true;
    case kIdCancel:
        HidePanel(panel);
        closed = true;
        return true;
    case kIdDownloadLimit:
        // Other notifications from this list are taken without effect.
        if (HIWORD(wParam) == CBN_SELCHANGE) ChooseDownloadLimit(panel);
        return true;
    case kIdRepair:
        // Ignored while repair is not offered or no handler is set.
        if (panel.repairOffered && panel.repairChosen) panel.repairChosen();
        return true;
    default: {
        const WORD code = HIWORD(wParam);
        // For other IDs, notification codes 0 and 1 count as handled, so button clicks and list
        // selection changes (BN_CLICKED, CBN_SELCHANGE) stop here; other notifications go back to
        // the caller.
        return code == 0 || code == 1;
    }
    }
}

void UpdateSliderLabels(SettingsPanel& panel) {
    wchar_t text[32];
    // The music slider already runs 0 to 100; effects at 3 of 5 shows 3 * 100 / 5 = 60%.
    FormatToBuffer(text, L"%d%%", SliderPosition(panel, kIdMusic));
    ::SetWindowTextW(Control(panel, kIdMusicValue), text);
    // Both volumes as shares of their whole, whatever their steps.
    FormatToBuffer(text, L"%d%%", SliderPosition(panel, kIdEffects) * 100 / kMaxVoiceVolume);
    ::SetWindowTextW(Control(panel, kIdEffectsValue), text);
    // The clamp keeps the lookup inside the five brightness names.
    const int brightness = std::clamp(SliderPosition(panel, kIdBrightness), 0, kMaxGamma);
    ::SetWindowTextW(Control(panel, kIdBrightnessValue), kBrightnessNames[brightness]);
}

// Returns false for anything but buttons and combo boxes, so the caller can pass it on; otherwise
// it paints the whole item and returns true.
bool DrawSettingsItem(const SettingsPanel& panel, const DRAWITEMSTRUCT* item) {
    if (!item || (item->CtlType != ODT_BUTTON && item->CtlType != ODT_COMBOBOX)) return false;
    HDC dc = item->hDC;
    const RECT& rect = item->rcItem;
    const ItemColours colours = panel.highContrast ? SystemItemColours(*panel.highContrast) : kOwnItemColours;

    if (item->CtlType == ODT_BUTTON) {
        const bool disabled = (item->itemState & ODS_DISABLED) != 0;
        // A disabled button never looks pressed or focused.
        const bool pressed = !disabled && (item->itemState & ODS_SELECTED) != 0;
        const bool highlighted = pressed || (!disabled && (item->itemState & ODS_FOCUS) != 0);
        FillSolid(dc, rect, pressed ? colours.fillActive : colours.fill);
        Frame(dc, rect, highlighted ? colours.frameActive : colours.frame);
        // High contrast shows the focus as Windows does, a dotted rectangle.
        if (panel.highContrast && highlighted && !pressed) {
            RECT inner = rect;
            ::InflateRect(&inner, -Scaled(3, panel.scale), -Scaled(3, panel.scale));
            ::DrawFocusRect(dc, &inner);
        }
        wchar_t text[kMaxItemText + 1] = {};
        ::GetWindowTextW(item->hwndItem, text, kMaxItemText + 1);
        const COLORREF colour = disabled      ? colours.disabledText
                                : pressed     ? colours.textActive
                                : highlighted ? colours.focusText
                                              : colours.text;
        DrawItemText(panel, dc, text, rect, colour, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return true;
    }

    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    FillSolid(dc, rect, selected ? colours.fillActive : colours.fill);
    // Only the closed list's face gets a frame; items in the dropped list are drawn without one.
    if (item->itemState & ODS_COMBOBOXEDIT) Frame(dc, rect, colours.frame);
    // An item ID of -1 means there is no item, as when nothing is selected, so only the fill and
    // frame are drawn.
    if (item->itemID == static_cast<UINT>(-1)) return true;
    RECT textRect = rect;
    // Text starts 8 units in from the left edge.
    textRect.left += Scaled(8, panel.scale);
    DrawItemText(panel, dc, ComboItemText(item->hwndItem, item->itemID), textRect,
                 selected ? colours.textActive : colours.text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return true;
}

// 22 units, so 33 pixels at scale 1.5.
UINT SettingsItemHeight(float scale) { return static_cast<UINT>(Scaled(22, scale)); }

// The closed list's face height, set on every list at creation: 18 units, 27 pixels at scale 1.5.
UINT SettingsFaceHeight(float scale) { return static_cast<UINT>(Scaled(18, scale)); }

HBRUSH ColorSettingsControl(const SettingsPanel& panel, HDC dc, HWND control) {
    // Null leaves the control to the default colouring: while the panel is hidden, for no control,
    // or when the brush was never made.
    if (!panel.visible || !control || !panel.backgroundBrush) return nullptr;
    if (panel.highContrast && panel.highContrastBrush) {
        // Every text is plain window text: the muted notes would be too faint.
        ::SetTextColor(dc, panel.highContrast->windowText);
        ::SetBkColor(dc, panel.highContrast->window);
        return static_cast<HBRUSH>(panel.highContrastBrush.get());
    }
    const int id = ::GetDlgCtrlID(control);
    // The value labels and the launcher note use the muted colour, and all other text uses
    // kControlText.
    const bool valueLabel =
        id == kIdMusicValue || id == kIdEffectsValue || id == kIdBrightnessValue || id == kIdLauncherNote;
    ::SetTextColor(dc, valueLabel ? kValueText : kControlText);
    ::SetBkColor(dc, kPanelBackground);
    // The returned brush paints the control's background.
    return static_cast<HBRUSH>(panel.backgroundBrush.get());
}

}  // namespace varnholt
