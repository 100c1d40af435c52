/*
 * Drives the settings panel through real Win32 controls inside a hidden borderless parent: layout
 * at three scales, the display-mode lists, reading and saving talvor.cfg beside the test program,
 * command routing, control colours and owner drawing. ParentProc answers WM_MEASUREITEM from
 * gMeasureScale, so each test sets that scale before CreateSettingsControls builds the owner-drawn
 * lists. The SettingsPanelFile fixture deletes any old file, builds the controls at scale 1,
 * supplies a fixed three-mode display source and records message boxes in messages instead of
 * showing them. Its tests follow the panel's call order: create, OpenSettingsPanel to read the
 * file and show the controls, commands through HandleSettingsCommand, then close or destroy.
 */
#include "settings/settings_panel.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "util/paths.h"

namespace varnholt {
namespace {

// Registered once per process; every later ParentWindow reuses the class.
constexpr wchar_t kParentClass[] = L"SettingsPanelTestParent";

// Answers WM_MEASUREITEM like the main window, at the scale of the panel being built.
float gMeasureScale = 1.0f;

// Owner-drawn lists ask their parent for item heights while they are being created, so the answer
// must come from the scale of the panel being built. TRUE reports the message handled.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = SettingsItemHeight(gMeasureScale);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A hidden borderless parent, so control positions are client coordinates.
class ParentWindow {
public:
    ParentWindow() {
        WNDCLASSEXW windowClass{sizeof windowClass};
        windowClass.lpfnWndProc = ParentProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kParentClass;
        ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
        // Created without WS_VISIBLE, so nothing appears on screen while the tests run.
        window_ = ::CreateWindowExW(0, kParentClass, L"parent", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 1500, 900, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    // Destroying the parent also destroys any controls still on it.
    ~ParentWindow() { ::DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// The control's screen rectangle, mapped as its two corner points into the parent's client
// coordinates.
RECT ControlRect(HWND parent, HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// At most 127 characters plus the terminator; a longer text comes back cut.
std::wstring WindowText(HWND control) {
    wchar_t text[128] = {};
    ::GetWindowTextW(control, text, 128);
    return text;
}

// Reads every entry through CB_GETLBTEXT, which works on the owner-drawn lists because they keep
// their strings. Each entry must fit in 64 characters with its terminator.
std::vector<std::wstring> ListEntries(HWND combo) {
    std::vector<std::wstring> entries;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    return entries;
}

// CB_GETCURSEL gives CB_ERR, a negative value, when nothing is selected; that case is reported as
// the text (none).
std::wstring SelectedEntry(HWND combo) {
    const LRESULT index = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0) return L"(none)";
    wchar_t text[64] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

// True only when every bit of the given style is set, so a combined style checks all of its parts.
bool HasStyle(HWND control, DWORD style) {
    return (static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE)) & style) == style;
}

// Turns a fixed mode list into the panel's enumeration callback: index i yields the i-th mode, and
// any index past the end returns false, which ends the enumeration. The list is copied into the
// lambda, so it outlives the argument.
DisplayModeSource ModesFrom(std::vector<DisplayMode> modes) {
    return [modes](std::uint32_t index, DisplayMode& mode) {
        if (index >= modes.size()) return false;
        mode = modes[index];
        return true;
    };
}

// The current talvor.cfg bytes, read up to kMaxConfigFileSize.
std::string ReadConfig() {
    std::string bytes;
    ReadWholeFile(GameConfigPath(), bytes, kMaxConfigFileSize);
    return bytes;
}

// Writes the given bytes to talvor.cfg and fails the test if that write fails.
void WriteConfig(const std::string& bytes) { ASSERT_TRUE(testing::WriteBytes(GameConfigPath(), bytes)); }

struct ExpectedControl {
    std::size_t order;  // position in creation (tab) order
    // Control id, -1 for the sampled titles and labels that have none.
    int id;
    int x, y, width, height;  // layout units; height < 0: not checked (a closed list's face)
    // Whether WS_TABSTOP is expected; titles and value labels are not tab stops.
    bool tabStop;
};

// A sample of the table: a title, both kinds of list, a slider, a value label,
// a check box and the buttons. talvor.cfg's three buttons end the game's
// settings; the launcher's own group (its title, the note that it acts at
// once, the download limit and the repair) comes last, in tab order too.
constexpr ExpectedControl kExpectedControls[] = {
    {0, -1, 32, 178, 120, 18, false},
    {2, kIdResolution, 128, 200, 216, -1, true},
    {5, kIdWindowed, 128, 256, 216, 20, true},
    {8, kIdMusic, 128, 308, 160, 24, true},
    {9, kIdMusicValue, 296, 312, 48, 18, false},
    {17, kIdShadows, 476, 228, 216, -1, true},
    {20, kIdBrightnessValue, 644, 260, 60, 18, false},
    {24, kIdDefaultIme, 380, 354, 300, 20, true},
    {25, kIdRestoreDefaults, 378, 398, 130, 26, true},
    {26, kIdCancel, 516, 398, 90, 26, true},
    {27, kIdSave, 614, 398, 90, 26, true},
    {28, -1, 32, 374, 80, 18, false},
    {29, kIdLauncherNote, 112, 374, 232, 18, false},
    {30, -1, 32, 404, 84, 18, false},
    {31, kIdDownloadLimit, 120, 400, 98, -1, true},
    {32, kIdRepair, 226, 398, 118, 26, true},
};
// Every control the panel creates, sampled or not; the table's orders fall within 0 to 32.
constexpr std::size_t kControlCount = 33;

// Rounds half up for the positive values used here: 178 units at 1.25 is 222.5, which gives 223.
int Round(int units, float scale) { return static_cast<int>(units * scale + 0.5f); }

// Runs the layout test once for each scale given to INSTANTIATE_TEST_SUITE_P.
class SettingsPanelLayout : public ::testing::TestWithParam<float> {};

TEST_P(SettingsPanelLayout, ControlsSitAtTheirScaledPlaces) {
    const float scale = GetParam();
    ParentWindow parent;
    SettingsPanel panel;
    // Set before creation, since the lists send WM_MEASUREITEM to ParentProc while they are built.
    gMeasureScale = scale;
    CreateSettingsControls(panel, parent.get(), ::GetModuleHandleW(nullptr), scale);
    // Asserted so that controls[expected.order] below stays in range.
    ASSERT_EQ(panel.controls.size(), kControlCount);
    EXPECT_TRUE(panel.font);
    // Creation makes the font but leaves the panel hidden; OpenSettingsPanel shows it later.
    EXPECT_FALSE(panel.visible);

    for (const ExpectedControl& expected : kExpectedControls) {
        SCOPED_TRACE(::testing::Message() << "control " << expected.id << " at order " << expected.order);
        // Tab order is creation order, so the table's order indexes panel.controls directly.
        HWND control = panel.controls[expected.order];
        EXPECT_EQ(::GetDlgCtrlID(control), expected.id);
        const RECT rect = ControlRect(parent.get(), control);
        EXPECT_EQ(rect.left, Round(expected.x, scale));
        EXPECT_EQ(rect.top, Round(expected.y, scale));
        EXPECT_EQ(rect.right - rect.left, Round(expected.width, scale));
        // A closed list's window height follows its face, which is checked separately below.
        if (expected.height >= 0) {
            EXPECT_EQ(rect.bottom - rect.top, Round(expected.height, scale));
        }
        EXPECT_EQ(HasStyle(control, WS_TABSTOP), expected.tabStop);
        EXPECT_FALSE(HasStyle(control, WS_VISIBLE));
    }

    HWND resolution = ::GetDlgItem(parent.get(), kIdResolution);
    // A list the player cannot type into, drawn by the panel at a fixed item height, with its
    // strings kept so CB_GETLBTEXT can read them.
    EXPECT_TRUE(HasStyle(resolution, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS));
    // Each closed list's face holds a line of the panel's font with room above
    // and below, where it is drawn centred.
    TEXTMETRICW metrics{};
    {
        // The font goes into a memory DC only to read its metrics. Locals are destroyed in reverse
        // order, so the braces undo the selection before the DC is freed.
        const unique_hdc dc(::CreateCompatibleDC(nullptr));
        const unique_select_object font(dc.get(), panel.font.get());
        ASSERT_TRUE(::GetTextMetricsW(dc.get(), &metrics));
    }
    for (const int id : {kIdResolution, kIdRefreshRate, kIdViewDistance, kIdShadows, kIdDownloadLimit}) {
        SCOPED_TRACE(id);
        // An index of -1 asks for the height of the selection field, the face shown while the list
        // is closed.
        const LRESULT face = ::SendMessageW(::GetDlgItem(parent.get(), id), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        EXPECT_GE(face, static_cast<LRESULT>(SettingsFaceHeight(scale)));  // Wine counts its frame in
        // At least 4 pixels beyond one line of text, leaving room above and below the centred
        // text.
        EXPECT_GE(face - metrics.tmHeight, 4) << "the text against the frame";
    }
    EXPECT_TRUE(HasStyle(::GetDlgItem(parent.get(), kIdSave), BS_OWNERDRAW));
    // Slider ranges: music in whole percent, effects in five steps of 20 percent, brightness in
    // five named steps, as the label test shows.
    EXPECT_EQ(::SendMessageW(::GetDlgItem(parent.get(), kIdMusic), TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(::SendMessageW(::GetDlgItem(parent.get(), kIdEffects), TBM_GETRANGEMAX, 0, 0), 5);
    EXPECT_EQ(::SendMessageW(::GetDlgItem(parent.get(), kIdBrightness), TBM_GETRANGEMAX, 0, 0), 4);
    EXPECT_EQ(ListEntries(::GetDlgItem(parent.get(), kIdViewDistance)),
              (std::vector<std::wstring>{L"Near", L"Medium", L"Far", L"Very far"}));
    EXPECT_EQ(ListEntries(::GetDlgItem(parent.get(), kIdShadows)).size(), 6u);

    // Destroying releases the font and brush, clears the control list and removes the controls
    // from the parent, so their ids no longer resolve.
    DestroySettingsControls(panel);
    EXPECT_TRUE(panel.controls.empty());
    EXPECT_FALSE(panel.font);
    EXPECT_FALSE(panel.backgroundBrush);
    EXPECT_EQ(::GetDlgItem(parent.get(), kIdResolution), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scales, SettingsPanelLayout, ::testing::Values(1.0f, 1.25f, 1.5f));

// The item height is 22 units, scaled and rounded half up: 22 times 1.25 is 27.5, which becomes
// 28, and 22 times 1.5 is exactly 33.
TEST(SettingsPanelMeasure, ItemHeightRoundsHalfUp) {
    EXPECT_EQ(SettingsItemHeight(1.0f), 22u);
    EXPECT_EQ(SettingsItemHeight(1.25f), 28u);  // 27.5
    EXPECT_EQ(SettingsItemHeight(1.5f), 33u);
    EXPECT_EQ(SettingsItemHeight(2.0f), 44u);
}

struct ModeListCase {
    const char* name;
    std::vector<DisplayMode> modes;
    int width, height, frequency;  // the loaded setting
    // Expected resolution list, in order.
    std::vector<Resolution> resolutions;
    // Expected rate list, in order.
    std::vector<std::int32_t> rates;
};

// Modes below 32 bits, 1000 wide or 599 high are dropped, yet the loaded setting always joins the
// lists, even when it is below those limits or only 16-bit. Repeats collapse, and rates of 0 and 1
// from the display are skipped while a loaded 0 is kept. Both lists come out in ascending order.
// Rates are pooled from all kept modes, not only those of the selected size.
TEST(SettingsPanelModes, ListsFilterDeduplicateAndSort) {
    const ModeListCase cases[] = {
        {"setting joins the display's modes",
         {{1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1280, 720, 32, 60}},
         800, 600, 75,
         {{800, 600}, {1280, 720}, {1920, 1080}},
         {60, 75, 144}},
        {"16-bit, narrow and low modes are left out",
         {{1920, 1080, 16, 60}, {1000, 768, 32, 60}, {1280, 599, 32, 70}, {1024, 600, 32, 60}, {1600, 900, 24, 85}},
         1024, 600, 60,
         {{1024, 600}},
         {60}},
        {"a 16-bit mode that is the setting still shows",
         {{1280, 720, 16, 60}},
         1280, 720, 60,
         {{1280, 720}},
         {60}},
        {"repeats collapse and rates of 0 or 1 are ignored",
         {{1280, 1024, 32, 1}, {1280, 1024, 32, 0}, {1280, 1024, 32, 60}, {1280, 960, 32, 60}, {1280, 1024, 32, 75}},
         1280, 1024, 0,
         {{1280, 960}, {1280, 1024}},
         {0, 60, 75}},
        {"no modes leaves only the setting", {}, 1024, 768, 60, {{1024, 768}}, {60}},
    };
    for (const ModeListCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.frequency = c.frequency;
        // Pre-filled with an unrelated entry, to show that the builder replaces the lists rather
        // than appending to them.
        std::vector<Resolution> resolutions{{1, 1}};
        std::vector<std::int32_t> rates{7};
        BuildDisplayModeLists(ModesFrom(c.modes), settings, resolutions, rates);
        EXPECT_EQ(resolutions, c.resolutions);
        EXPECT_EQ(rates, c.rates);
    }
}

// A panel in a hidden parent whose talvor.cfg lies beside the test program.
class SettingsPanelFile : public ::testing::Test {
protected:
    // Removes any talvor.cfg left behind so each test starts without one, and resets the measure
    // scale a layout test may have changed.
    void SetUp() override {
        ::DeleteFileW(GameConfigPath().c_str());
        gMeasureScale = 1.0f;
        CreateSettingsControls(panel, parent.get(), ::GetModuleHandleW(nullptr), 1.0f);
        // The display reports these three modes, so list contents are the same on every machine.
        panel.displayModes = ModesFrom({{1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1280, 720, 32, 60}});
        // Records each message box instead of showing one, since a real one would wait for a
        // click; returning IDOK answers it.
        panel.showMessage = [this](HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
            messages.push_back({owner, text, caption, type});
            return IDOK;
        };
    }
    // Read-only is cleared first because DeleteFileW fails on a read-only file; any .part folder a
    // test made is removed too.
    void TearDown() override {
        ::SetFileAttributesW(GameConfigPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(GameConfigPath().c_str());
        ::RemoveDirectoryW((GameConfigPath() + L".part").c_str());
    }

    HWND Item(int id) const { return ::GetDlgItem(parent.get(), id); }
    // Sends a command the way WM_COMMAND's wParam carries it, the id in the low word and the
    // notification code in the high word, and returns whether the panel took it. closed is reset
    // first, so afterwards it reports only this command's closing.
    bool Command(int id, WORD code = BN_CLICKED) {
        closed = false;
        return HandleSettingsCommand(panel, MAKEWPARAM(id, code), closed);
    }
    // Moves the slider directly, then refreshes the value labels with UpdateSliderLabels so the
    // label checks see the new position.
    void SetSlider(int id, int position) {
        ::SendMessageW(Item(id), TBM_SETPOS, TRUE, position);
        UpdateSliderLabels(panel);
    }
    // Selects the first entry starting with the text, searching the whole list. Tests that need
    // the panel to react follow it with a CBN_SELCHANGE command.
    void SelectEntry(int id, const wchar_t* text) {
        ::SendMessageW(Item(id), CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    }
    bool Checked(int id) const { return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    // One recorded message box: owner window, text, caption and MB_ flags.
    struct Shown {
        HWND owner;
        std::wstring text;
        std::wstring caption;
        UINT type;
    };

    ParentWindow parent;
    SettingsPanel panel;
    // Every message box the panel asked to show, in order.
    std::vector<Shown> messages;
    // Set by HandleSettingsCommand when a command closes the panel.
    bool closed = false;
};

// A file without BPP or the last keys still opens. Its 800 x 600 at 75 Hz, absent from the
// display's modes, joins both lists and is selected. VISIBILITY 3 picks Very far, SHADOW_LEVEL 3
// picks All objects, volume 0.5 gives position 50, VOICE_VOLUME 2 on its 0 to 5 slider shows 40
// percent, and GAMMA 3 shows Brighter.
TEST_F(SettingsPanelFile, OpenShowsTheFileAgainstTheDisplayModes) {
    WriteConfig(
        "WIDTH 800\nHEIGHT 600\nFREQUENCY 75\nWINDOWED 1\nMUSIC_VOLUME 0.5\nVOICE_VOLUME 2\nGAMMA 3\nVISIBILITY 3\n"
        "SHADOW_LEVEL 3\nOBJECT_CULLING 0\nSOFTWARE_CURSOR 1\n");
    OpenSettingsPanel(panel);

    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(ListEntries(Item(kIdResolution)),
              (std::vector<std::wstring>{L"800 x 600", L"1280 x 720", L"1920 x 1080"}));
    EXPECT_EQ(SelectedEntry(Item(kIdResolution)), L"800 x 600");
    EXPECT_EQ(ListEntries(Item(kIdRefreshRate)), (std::vector<std::wstring>{L"60 Hz", L"75 Hz", L"144 Hz"}));
    EXPECT_EQ(SelectedEntry(Item(kIdRefreshRate)), L"75 Hz");
    EXPECT_EQ(SelectedEntry(Item(kIdViewDistance)), L"Very far");
    EXPECT_EQ(SelectedEntry(Item(kIdShadows)), L"All objects");
    EXPECT_EQ(::SendMessageW(Item(kIdMusic), TBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(WindowText(Item(kIdMusicValue)), L"50%");
    EXPECT_EQ(WindowText(Item(kIdEffectsValue)), L"40%");
    EXPECT_EQ(WindowText(Item(kIdBrightnessValue)), L"Brighter");
    EXPECT_TRUE(Checked(kIdWindowed));
    EXPECT_FALSE(Checked(kIdObjectCulling));
    EXPECT_TRUE(Checked(kIdSoftwareCursor));
    // Opening shows every control, not only the sampled ones.
    for (HWND control : panel.controls) EXPECT_TRUE(HasStyle(control, WS_VISIBLE));
}

// The launcher's own settings are not talvor.cfg's: a limit applies when it
// is picked (Cancel does not take it back, nothing is written to the file),
// and the repair answers only while it is offered, across a re-creation too.
TEST_F(SettingsPanelFile, DownloadLimitAppliesOnPickingAndRepairOnlyWhenOffered) {
    std::vector<std::uint32_t> chosen;
    int repairs = 0;
    // A preset limit of 5 MB/s, which opening selects.
    panel.downloadLimit = 5;
    // Records each limit the panel reports: the MB/s number, or 0 for No limit.
    panel.downloadLimitChosen = [&](std::uint32_t limit) { chosen.push_back(limit); };
    panel.repairChosen = [&] { ++repairs; };
    OpenSettingsPanel(panel);
    EXPECT_EQ(ListEntries(Item(kIdDownloadLimit)),
              (std::vector<std::wstring>{L"No limit", L"1 MB/s", L"2 MB/s", L"5 MB/s", L"10 MB/s", L"20 MB/s",
                                         L"50 MB/s"}));
    EXPECT_EQ(SelectedEntry(Item(kIdDownloadLimit)), L"5 MB/s");

    SelectEntry(kIdDownloadLimit, L"20 MB/s");
    EXPECT_TRUE(Command(kIdDownloadLimit, CBN_SELCHANGE));
    SelectEntry(kIdDownloadLimit, L"No limit");
    EXPECT_TRUE(Command(kIdDownloadLimit, CBN_SELCHANGE));
    EXPECT_TRUE(Command(kIdDownloadLimit, CBN_SELCHANGE));  // the same again: nothing new
    // Two picks are reported; the repeated No limit is not.
    EXPECT_EQ(chosen, (std::vector<std::uint32_t>{20, 0}));
    EXPECT_TRUE(panel.visible);
    EXPECT_TRUE(Command(kIdCancel));
    // Cancel wrote nothing; SetUp deleted the file, so there still is none.
    EXPECT_EQ(::GetFileAttributesW(GameConfigPath().c_str()), INVALID_FILE_ATTRIBUTES);
    OpenSettingsPanel(panel);
    // The pick was applied at once, so reopening after Cancel still shows it.
    EXPECT_EQ(SelectedEntry(Item(kIdDownloadLimit)), L"No limit");

    EXPECT_FALSE(::IsWindowEnabled(Item(kIdRepair)));  // not offered until the window says so
    // The command is taken, but while the button is disabled it reaches no callback.
    EXPECT_TRUE(Command(kIdRepair));
    EXPECT_EQ(repairs, 0);
    // The offer is remembered across DestroySettingsControls and CreateSettingsControls, so the
    // new button comes up enabled.
    OfferRepair(panel, true);
    DestroySettingsControls(panel);
    CreateSettingsControls(panel, parent.get(), ::GetModuleHandleW(nullptr), 1.0f);
    OpenSettingsPanel(panel);
    EXPECT_TRUE(::IsWindowEnabled(Item(kIdRepair)));
    EXPECT_TRUE(Command(kIdRepair));
    EXPECT_EQ(repairs, 1);
    // Withdrawing the offer disables the open panel's button at once.
    OfferRepair(panel, false);
    EXPECT_FALSE(::IsWindowEnabled(Item(kIdRepair)));
}

// A loaded rate of 0 is listed as Default and sorts before the display's 60 and 144 Hz.
TEST_F(SettingsPanelFile, RateZeroShowsDefaultFirst) {
    WriteConfig("WIDTH 1920\nHEIGHT 1080\nFREQUENCY 0\n");
    OpenSettingsPanel(panel);
    EXPECT_EQ(ListEntries(Item(kIdRefreshRate)), (std::vector<std::wstring>{L"Default", L"60 Hz", L"144 Hz"}));
    EXPECT_EQ(SelectedEntry(Item(kIdRefreshRate)), L"Default");
}

// Music shows its position as a percentage, effects moves in steps of 20 percent, and brightness
// names positions 0 to 4 from Darkest to Brightest.
TEST_F(SettingsPanelFile, SliderLabelsFollowThePositions) {
    OpenSettingsPanel(panel);
    const struct {
        int music, effects, brightness;
        const wchar_t *musicText, *effectsText, *brightnessText;
    } cases[] = {
        {0, 0, 0, L"0%", L"0%", L"Darkest"},
        {37, 1, 1, L"37%", L"20%", L"Darker"},
        {100, 5, 2, L"100%", L"100%", L"Normal"},
        {99, 4, 4, L"99%", L"80%", L"Brightest"},
    };
    for (const auto& c : cases) {
        SetSlider(kIdMusic, c.music);
        SetSlider(kIdEffects, c.effects);
        SetSlider(kIdBrightness, c.brightness);
        EXPECT_EQ(WindowText(Item(kIdMusicValue)), c.musicText);
        EXPECT_EQ(WindowText(Item(kIdEffectsValue)), c.effectsText);
        EXPECT_EQ(WindowText(Item(kIdBrightnessValue)), c.brightnessText);
    }
}

// Only the edited values change in the saved file, and the unknown GRAPHICS_API line survives.
// Music 37 is written as 0.370, brightness position 1 as GAMMA 1, the Characters shadow entry as
// SHADOW_LEVEL 1 and the checked IME box as 1.
TEST_F(SettingsPanelFile, SaveMergesTheEditsAndCloses) {
    WriteConfig("WIDTH 800\nHEIGHT 600\nFREQUENCY 75\nWINDOWED 1\nGRAPHICS_API dx9 legacy\n");
    OpenSettingsPanel(panel);
    SetSlider(kIdMusic, 37);
    SetSlider(kIdBrightness, 1);
    SelectEntry(kIdResolution, L"1920 x 1080");
    SelectEntry(kIdRefreshRate, L"144 Hz");
    SelectEntry(kIdShadows, L"Characters");
    ::SendMessageW(Item(kIdWindowed), BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendMessageW(Item(kIdDefaultIme), BM_SETCHECK, BST_CHECKED, 0);

    // A successful save closes the panel, hides every control and shows no message.
    EXPECT_TRUE(Command(kIdSave));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(messages.empty());
    for (HWND control : panel.controls) EXPECT_FALSE(HasStyle(control, WS_VISIBLE));

    // Each line is looked up on its own, since key order is not checked here.
    const std::string text = ReadConfig();
    for (const char* line : {"WIDTH\t\t1920\r\n", "HEIGHT\t\t1080\r\n", "FREQUENCY\t\t144\r\n", "WINDOWED\t\t0\r\n",
                             "GRAPHICS_API\t\tdx9 legacy\r\n", "MUSIC_VOLUME\t\t0.370\r\n", "GAMMA\t\t1\r\n",
                             "SHADOW_LEVEL\t\t1\r\n", "USE_DEFAULT_IME\t\t1\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;

    // Opening again reads back what was saved.
    OpenSettingsPanel(panel);
    EXPECT_EQ(SelectedEntry(Item(kIdResolution)), L"1920 x 1080");
    EXPECT_EQ(::SendMessageW(Item(kIdMusic), TBM_GETPOS, 0, 0), 37);
    EXPECT_TRUE(Checked(kIdDefaultIme));
}

// Both Cancel and CloseSettingsPanel drop the edits and leave the file exactly as written.
TEST_F(SettingsPanelFile, CancelAndCloseLeaveTheFileAlone) {
    const std::string original = "WIDTH 800\nHEIGHT 600\nMUSIC_VOLUME 0.25\n";
    WriteConfig(original);
    OpenSettingsPanel(panel);
    SetSlider(kIdMusic, 90);
    EXPECT_TRUE(Command(kIdCancel));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(ReadConfig(), original);

    OpenSettingsPanel(panel);
    EXPECT_EQ(::SendMessageW(Item(kIdMusic), TBM_GETPOS, 0, 0), 25);  // the edit is gone
    SetSlider(kIdMusic, 90);
    // Closing from code discards the edit just as Cancel does.
    CloseSettingsPanel(panel);
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(ReadConfig(), original);
}

// Restore Defaults fills the controls from the ResetGameSettings record without writing or
// closing: music 50, Brighter, Very far and culling on. The desktop size is selected only when the
// display lists it. Otherwise nothing is selected, and a save still writes the default size.
TEST_F(SettingsPanelFile, RestoreDefaultsShowsThemWithoutWriting) {
    GameSettings defaults;
    ResetGameSettings(defaults);
    const std::string original = "WIDTH 800\nHEIGHT 600\nMUSIC_VOLUME 0.1\nGAMMA 0\nVISIBILITY 0\nOBJECT_CULLING 0\n";

    for (const bool desktopListed : {true, false}) {
        SCOPED_TRACE(desktopListed ? "desktop mode listed" : "desktop mode not listed");
        WriteConfig(original);
        // Off by 16 when the size must be missing from the list.
        const int listedWidth = desktopListed ? defaults.width : defaults.width + 16;
        // Raised to at least 1024 x 600, since the mode-list test shows smaller modes are dropped.
        panel.displayModes = ModesFrom({{std::max(listedWidth, 1024), std::max<int>(defaults.height, 600), 32, 60}});
        OpenSettingsPanel(panel);

        EXPECT_TRUE(Command(kIdRestoreDefaults));
        EXPECT_FALSE(closed);
        EXPECT_TRUE(panel.visible);
        EXPECT_EQ(ReadConfig(), original);
        EXPECT_EQ(::SendMessageW(Item(kIdMusic), TBM_GETPOS, 0, 0), 50);
        EXPECT_EQ(WindowText(Item(kIdBrightnessValue)), L"Brighter");
        EXPECT_EQ(SelectedEntry(Item(kIdViewDistance)), L"Very far");
        EXPECT_TRUE(Checked(kIdObjectCulling));
        wchar_t desktop[32];
        // Resolution entries read width x height, as the open test shows.
        swprintf(desktop, 32, L"%d x %d", defaults.width, defaults.height);
        EXPECT_EQ(SelectedEntry(Item(kIdResolution)), desktopListed ? std::wstring(desktop) : L"(none)");

        // Without a selection the default size is what gets saved.
        EXPECT_TRUE(Command(kIdSave));
        const std::string text = ReadConfig();
        EXPECT_NE(text.find("WIDTH\t\t" + std::to_string(defaults.width) + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("HEIGHT\t\t" + std::to_string(defaults.height) + "\r\n"), std::string::npos) << text;
    }
}

// While FileHolder holds talvor.cfg, the write fails: the panel warns once, with the parent as
// owner, and stays open with its edits.
TEST_F(SettingsPanelFile, FailedSaveWarnsAndStaysOpen) {
    WriteConfig("WIDTH 800\nHEIGHT 600\n");
    OpenSettingsPanel(panel);
    SetSlider(kIdMusic, 12);
    testing::FileHolder holder(GameConfigPath());
    ASSERT_TRUE(holder.held());

    EXPECT_TRUE(Command(kIdSave));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(panel.visible);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].owner, parent.get());
    EXPECT_EQ(messages[0].text, L"talvor.cfg could not be written. If the game is running, close it and try again.");
    EXPECT_EQ(messages[0].caption, L"Varnholt");
    EXPECT_EQ(messages[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(::SendMessageW(Item(kIdMusic), TBM_GETPOS, 0, 0), 12);  // the edit survives
}

// Four reasons a save is refused before anything is written, each with its own warning; every case
// checks that the file's bytes are unchanged.
TEST_F(SettingsPanelFile, RefusedSaveSaysWhyAndStaysOpen) {
    const std::wstring part = GameConfigPath() + L".part";
    std::string overCap = "WIDTH 800\n";
    // A WIDTH line padded with # to one byte over the read cap.
    overCap.resize(kMaxConfigFileSize + 1, '#');
    const struct {
        const char* name;
        std::string file;
        bool partFolder;
        DWORD attributes;
        const wchar_t* text;
    } cases[] = {
        {"UTF-16", std::string("\xff\xfeW\0I\0D\0T\0H\0 \0" "8\0" "0\0" "0\0", 20), false, FILE_ATTRIBUTE_NORMAL,
         L"talvor.cfg is in a format the launcher cannot edit - nothing was changed"},
        {"over the read cap", overCap, false, FILE_ATTRIBUTE_NORMAL,
         L"talvor.cfg is too large for the launcher to edit - nothing was changed"},
        {"a folder in the way", "WIDTH 800\n", true, FILE_ATTRIBUTE_NORMAL,
         L"A folder named talvor.cfg.part is in the way - nothing was changed. Remove that folder and try again."},
        {"read-only", "WIDTH 800\n", false, FILE_ATTRIBUTE_READONLY,
         L"talvor.cfg is read-only - nothing was changed. Clear its read-only attribute and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.file);
        if (c.partFolder) {
            // Creates the talvor.cfg.part folder that the warning reports as in the way.
            ASSERT_TRUE(::CreateDirectoryW(part.c_str(), nullptr));
        }
        // Applied in every case; only the read-only case sets anything other than normal.
        ASSERT_TRUE(::SetFileAttributesW(GameConfigPath().c_str(), c.attributes));
        OpenSettingsPanel(panel);
        SetSlider(kIdMusic, 12);
        // Cleared so only this save's warning is counted.
        messages.clear();

        EXPECT_TRUE(Command(kIdSave));
        EXPECT_FALSE(closed);
        EXPECT_TRUE(panel.visible);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].caption, L"Varnholt");
        EXPECT_EQ(messages[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
        EXPECT_EQ(testing::ReadBytes(GameConfigPath()), c.file);

        ::SetFileAttributesW(GameConfigPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        ::RemoveDirectoryW(part.c_str());
        // Closed again, so the next case's open reads its own file.
        CloseSettingsPanel(panel);
    }
}

// While closed, the panel takes no command. While open, it takes button clicks and list selection
// changes but not a list's drop-down notification.
TEST_F(SettingsPanelFile, CommandsAreThePanelsOnlyWhileOpen) {
    const struct {
        bool open;
        int id;
        WORD code;
        bool consumed;
    } cases[] = {
        {false, kIdSave, BN_CLICKED, false},
        {false, kIdWindowed, BN_CLICKED, false},
        {true, kIdWindowed, BN_CLICKED, true},
        {true, kIdResolution, CBN_SELCHANGE, true},
        {true, kIdResolution, CBN_DROPDOWN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " code " << c.code << (c.open ? " open" : " closed"));
        // The panel is opened or closed only when the case needs a change, so consecutive cases
        // share one open panel.
        if (c.open && !panel.visible) OpenSettingsPanel(panel);
        if (!c.open && panel.visible) CloseSettingsPanel(panel);
        EXPECT_EQ(Command(c.id, c.code), c.consumed);
    }
}

// ColorSettingsControl answers only while the panel is open and only for a control. It then
// returns the panel's background brush, sets the background colour, and sets a dimmer text colour
// for value labels and the launcher note than for check boxes and lists.
TEST_F(SettingsPanelFile, ControlColoursOnlyWhileOpen) {
    unique_hdc dc(::CreateCompatibleDC(nullptr));
    EXPECT_EQ(ColorSettingsControl(panel, dc.get(), Item(kIdWindowed)), nullptr);
    OpenSettingsPanel(panel);
    EXPECT_EQ(ColorSettingsControl(panel, dc.get(), nullptr), nullptr);

    const struct {
        int id;
        COLORREF text;
    } cases[] = {{kIdMusicValue, RGB(154, 138, 118)}, {kIdBrightnessValue, RGB(154, 138, 118)},
                 {kIdLauncherNote, RGB(154, 138, 118)}, {kIdWindowed, RGB(226, 214, 190)},
                 {kIdResolution, RGB(226, 214, 190)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ColorSettingsControl(panel, dc.get(), Item(c.id)), panel.backgroundBrush.get());
        EXPECT_EQ(::GetTextColor(dc.get()), c.text);
        EXPECT_EQ(::GetBkColor(dc.get()), RGB(26, 17, 13));
    }
}

// Owner drawing into a 40 x 20 bitmap: pixel (0, 0) is the frame, (2, 2) the fill.
class SettingsPanelDrawing : public SettingsPanelFile {
protected:
    // A new memory DC holds a one-pixel monochrome bitmap, so a colour bitmap is selected into it
    // before drawing to let GetPixel read real colours.
    void SetUp() override {
        SettingsPanelFile::SetUp();
        dc.reset(::CreateCompatibleDC(nullptr));
        unique_hdc_window screen(nullptr);
        // 40 x 20, the rectangle every DRAWITEMSTRUCT below covers.
        bitmap.reset(::CreateCompatibleBitmap(screen.get(), 40, 20));
        ::SelectObject(dc.get(), bitmap.get());
    }
    // Builds the draw request the system would send for the control, covering the whole bitmap. It
    // hides the fixture's Item(int), hence the qualified call inside.
    DRAWITEMSTRUCT Item(UINT type, int id, UINT state, UINT itemId = 0) {
        DRAWITEMSTRUCT item{};
        item.CtlType = type;
        item.CtlID = static_cast<UINT>(id);
        item.itemID = itemId;
        item.itemState = state;
        item.hwndItem = SettingsPanelFile::Item(id);
        item.hDC = dc.get();
        item.rcItem = {0, 0, 40, 20};
        return item;
    }
    unique_hdc dc;
    unique_hgdiobj bitmap;
};

// Each case reads one frame pixel and one fill pixel. Focus turns the frame gold and pressing
// fills with the active colour, while a disabled button ignores both. The closed list face uses
// the plain frame and fill, a selected list item is all active, and any other item is all fill.
TEST_F(SettingsPanelDrawing, ButtonsAndListItemsUseThePanelColours) {
    const COLORREF gold = RGB(242, 212, 138), frame = RGB(90, 74, 48);
    const COLORREF fill = RGB(28, 23, 19), active = RGB(58, 44, 28);
    const struct {
        const char* name;
        UINT type;
        int id;
        UINT state;
        UINT itemId;
        COLORREF frameColour, fillColour;
    } cases[] = {
        {"button", ODT_BUTTON, kIdSave, 0, 0, frame, fill},
        {"focused button", ODT_BUTTON, kIdSave, ODS_FOCUS, 0, gold, fill},
        {"pressed button", ODT_BUTTON, kIdCancel, ODS_SELECTED | ODS_FOCUS, 0, gold, active},
        {"disabled button is never pressed", ODT_BUTTON, kIdRepair, ODS_DISABLED | ODS_SELECTED | ODS_FOCUS, 0,
         frame, fill},
        {"list face without selection", ODT_COMBOBOX, kIdShadows, ODS_COMBOBOXEDIT, static_cast<UINT>(-1), frame,
         fill},
        {"selected list item", ODT_COMBOBOX, kIdShadows, ODS_SELECTED, 2, active, active},
        {"list item", ODT_COMBOBOX, kIdShadows, 0, 1, fill, fill},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DRAWITEMSTRUCT item = Item(c.type, c.id, c.state, c.itemId);
        EXPECT_TRUE(DrawSettingsItem(panel, &item));
        EXPECT_EQ(::GetPixel(dc.get(), 0, 0), c.frameColour);
        EXPECT_EQ(::GetPixel(dc.get(), 2, 2), c.fillColour);
    }

    // List-box items and a null request are not the panel's, so it reports them as not drawn.
    const DRAWITEMSTRUCT listBox = Item(ODT_LISTBOX, kIdShadows, 0);
    EXPECT_FALSE(DrawSettingsItem(panel, &listBox));
    EXPECT_FALSE(DrawSettingsItem(panel, nullptr));
}

}  // namespace
}  // namespace varnholt
