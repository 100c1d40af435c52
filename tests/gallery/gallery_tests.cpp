// The gallery: every screen of the launcher as the player sees it, taken from
// the display, compared with its reviewed picture in tests/data/gallery.
//
// gallery_test.py runs this program once per screen setting (96 DPI, 144 DPI,
// and 144 DPI on a 1024 x 768 screen), each in a Wine prefix and on an X
// display of its own, and names the setting in VARNHOLT_GALLERY_SCREEN. Each
// picture is written to <build>/tests/gallery/pictures/<setting>; one that
// differs gets a .diff.png beside it. VARNHOLT_GALLERY_UPDATE=1 writes the
// pictures over the references instead: for after a reviewed change of look.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gfx/high_contrast.h"
#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/paint.h"
#include "app/recording_actions.h"
#include "app/uninstall.h"
#include "app/uninstall_question.h"
#include "gallery/picture_io.h"
#include "gfx/artwork.h"
#include "install/folder_picker.h"
#include "settings/settings_panel.h"
#include "support/test_window.h"
#include "util/names.h"
#include "util/text.h"

namespace varnholt {
namespace {

using testing::Picture;

// The screen settings the runner knows, with the scale each gives the window.
struct ScreenSetting {
    const char* name;
    int dpi;
    float scale;
    bool everyScreen;  // false: the main screens only
};

constexpr ScreenSetting kSettings[] = {
    {"96-dpi", 96, 1.0f, true},
    {"144-dpi", 144, 1.5f, true},
    {"small-screen", 144, 1.024f, false},
};

const ScreenSetting* CurrentSetting() {
    const char* name = std::getenv("VARNHOLT_GALLERY_SCREEN");
    for (const ScreenSetting& setting : kSettings)
        if (name && std::string(name) == setting.name) return &setting;
    return nullptr;
}

bool UpdatingReferences() {
    const char* update = std::getenv("VARNHOLT_GALLERY_UPDATE");
    return update && std::string(update) == "1";
}

// A path of the build machine as Wine's Z: drive sees it.
std::wstring WinePath(const std::string& unixPath) {
    std::wstring path = L"Z:" + Utf8ToUtf16(unixPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring ReferencePath(const std::string& picture) {
    return WinePath(std::string(VARNHOLT_SOURCE_DIR "/tests/data/gallery/") + CurrentSetting()->name + "/" + picture +
                    ".png");
}

std::wstring OutputPath(const std::string& picture, const char* suffix = ".png") {
    return WinePath(std::string(VARNHOLT_BINARY_DIR "/tests/gallery/pictures/") + CurrentSetting()->name + "/" +
                    picture + suffix);
}

// Takes the picture once it holds still: two captures in a row alike.
Picture SettledPicture(const std::function<Picture()>& capture) {
    Picture last = capture();
    for (int attempt = 0; attempt < 20; ++attempt) {
        testing::PumpMessagesFor(150);
        Picture next = capture();
        if (next.pixels == last.pixels && next.width == last.width) return next;
        last = std::move(next);
    }
    return last;
}

// Compares `picture` with its reference, or replaces the reference.
void ExpectAsReviewed(const Picture& picture, const std::string& name) {
    ASSERT_GT(picture.width, 0) << "nothing could be taken from the screen";
    ASSERT_TRUE(testing::WritePng(picture, OutputPath(name)));
    if (UpdatingReferences()) {
        ASSERT_TRUE(testing::WritePng(picture, ReferencePath(name))) << "could not write the reference";
        return;
    }
    const Picture reference = testing::ReadPng(ReferencePath(name));
    ASSERT_GT(reference.width, 0) << "no reference picture " << Utf16ToUtf8(ReferencePath(name))
                                  << "; look at " << Utf16ToUtf8(OutputPath(name))
                                  << " and keep it with VARNHOLT_GALLERY_UPDATE=1";
    const testing::PictureDiff diff = testing::ComparePictures(reference, picture);
    if (diff.sameSize && !diff.Passes()) testing::WritePng(diff.marked, OutputPath(name, ".diff.png"));
    EXPECT_TRUE(diff.sameSize) << name << " is " << picture.width << " x " << picture.height << ", its reference "
                               << reference.width << " x " << reference.height;
    EXPECT_TRUE(diff.Passes()) << name << ": " << diff.changedPixels << " pixels changed; see "
                               << Utf16ToUtf8(OutputPath(name, ".diff.png"));
}

// Release notes long enough to scroll, with a bullet that wraps.
std::vector<NewsRelease> GalleryNotes() {
    using K = NewsBlockKind;
    return {
        {L"1.0.8", L"2026-03-14", L"Release 1.0.8",
         {{K::Heading, L"What is new"},
          {K::BulletItem, L"The northern pass is open again, with a camp for travellers who arrive after dark"},
          {K::BulletItem, L"Fishing in the frozen lakes"},
          {K::BulletItem, L"The harbour district loads twice as fast"},
          {K::Heading, L"Fixes"},
          {K::BulletItem, L"Quests in the old mine can be finished again after a disconnect"},
          {K::BulletItem, L"The map remembers its zoom"},
          {K::Paragraph, L"Thank you for playing."}}},
        {L"1.0.7", L"2026-02-02", L"Release 1.0.7",
         {{K::BulletItem, L"Winter festival in Varnholt"}, {K::Paragraph, L"See you in the snow."}}},
    };
}

struct StatusScene {
    const char* name;
    UpdatePhase phase;
    double progress;
    bool updateAvailable;
    const wchar_t* text;
    const wchar_t* installedVersion;
};

// What the workers publish on each screen, as the launcher words it.
constexpr StatusScene kStatusScenes[] = {
    {"offer-whole", UpdatePhase::Finished, 0.0, true, L"Update 1.0.7 available - 5 files, 2 MB", L""},
    {"offer-chunked", UpdatePhase::Finished, 0.0, true, L"Update 1.0.8 available - 5 files, 21 MB to download",
     L"1.0.7"},
    {"downloading", UpdatePhase::Downloading, 0.057, true,
     L"data/world.pak  120 MB of 2.1 GB - 11.3 MB/s - 3 min left", L"1.0.7"},
    {"retry", UpdatePhase::Downloading, 0.31, true, L"data/world.pak: connection dropped - retrying in 2 s",
     L"1.0.7"},
    {"paused", UpdatePhase::Paused, 0.057, true, L"Paused - 120 MB of 2.1 GB", L"1.0.7"},
    {"limited", UpdatePhase::Downloading, 0.068, true,
     L"data/world.pak  143 MB of 2.1 GB - 5.0 MB/s - 7 min left (limited to 5 MB/s)", L"1.0.7"},
    {"long-error", UpdatePhase::Failed, -1.0, true,
     L"Update failed - data/textures/terrain/highlands/atlas-2048.pak: could not reach the server: error 12029",
     L"1.0.7"},
    {"up-to-date", UpdatePhase::Finished, 1.0, false, L"Up to date - version 1.0.8", L"1.0.8"},
    {"repair-damaged", UpdatePhase::CheckingFiles, 0.0, false, L"Repair: 2 files damaged - 40 MB", L"1.0.8"},
    {"repair-downloading", UpdatePhase::Downloading, 0.21, false,
     L"Repair: data/music.pak  4 MB of 19 MB - 2.0 MB/s - 8 s left", L"1.0.8"},
    {"repair-done", UpdatePhase::Finished, 1.0, false, L"Repair: 2 files replaced - version 1.0.8", L"1.0.8"},
};

// A fixed talvor.cfg beside this program, so the panel shows the same
// values whatever the display.
void WriteGameSettings() {
    const std::string text =
        "WIDTH\t1920\r\nHEIGHT\t1080\r\nBPP\t32\r\nFREQUENCY\t60\r\nWINDOWED\t0\r\nVISIBILITY\t2\r\n"
        "SHADOW_LEVEL\t3\r\nOBJECT_CULLING\t1\r\nSOFTWARE_CURSOR\t0\r\nDECOMPRESSED_TEXTURE\t0\r\n"
        "USE_DEFAULT_IME\t1\r\nMUSIC_VOLUME\t0.500\r\nVOICE_VOLUME\t3\r\nGAMMA\t3\r\n";
    const unique_hfile file(::CreateFileW(GameConfigPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool FixedDisplayModes(std::uint32_t index, DisplayMode& mode) {
    constexpr DisplayMode kModes[] = {{1280, 720, 32, 60}, {1920, 1080, 32, 60}, {1920, 1080, 32, 144},
                                      {2560, 1440, 32, 60}};
    if (index >= std::size(kModes)) return false;
    mode = kModes[index];
    return true;
}

// The system draws the dialogs; their pictures are taken from inside their
// own message loops, where a thread timer keeps running, once they hold
// still, and then they are closed as the player's Escape would.
struct DialogCamera {
    Picture last;
    Picture taken;
    int stillTicks = 0;
    DWORD started = 0;
};
DialogCamera gCamera;

constexpr DWORD kDialogTimeoutMs = 15000;

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (!::IsWindowVisible(window) || std::wstring(name) != L"#32770") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void CALLBACK DialogTick(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindVisibleDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    // Wine draws no frame or caption without a window manager: the client
    // area is what shows.
    Picture now = testing::CaptureClientArea(dialog);
    const bool still = now.width == gCamera.last.width && now.pixels == gCamera.last.pixels;
    gCamera.stillTicks = still ? gCamera.stillTicks + 1 : 0;
    gCamera.last = std::move(now);
    if (gCamera.stillTicks >= 2) gCamera.taken = gCamera.last;
    if (gCamera.stillTicks >= 2 || ::GetTickCount() - gCamera.started > kDialogTimeoutMs)
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
}

// Runs `show`, which opens a modal dialog, and returns the dialog's picture.
Picture PictureOfDialog(const std::function<void()>& show) {
    gCamera = DialogCamera{};
    gCamera.started = ::GetTickCount();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 200, &DialogTick);
    show();
    ::KillTimer(nullptr, timer);
    return gCamera.taken;
}

// One launcher window for the whole run, as CreateMainWindow makes it but
// without the workers: each screen sets the status block itself.
class GalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ScreenSetting* setting = CurrentSetting();
        ASSERT_NE(setting, nullptr) << "VARNHOLT_GALLERY_SCREEN names no screen setting; run gallery_test.py";
        {
            const unique_hdc_window screen(nullptr);
            ASSERT_EQ(::GetDeviceCaps(screen.get(), LOGPIXELSX), setting->dpi) << "the prefix's DPI";
        }
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        WriteGameSettings();
        app = new LauncherApp;
        actions = new testing::RecordingActions;
        app->actions = actions;
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        ASSERT_TRUE(LoadArtwork(app->artwork, instance));
        const HWND window = CreateLauncherWindow(*app, instance);
        ASSERT_NE(window, nullptr);
        ASSERT_NEAR(app->dpiScale, setting->scale, 0.002f);
        app->settings.displayModes = &FixedDisplayModes;
        CreateSettingsControls(app->settings, window, instance, app->dpiScale);
        app->newsView.releases = GalleryNotes();
        app->newsView.needsLayout = true;
        LayoutNewsPanel(*app);
        ::ShowWindow(window, SW_SHOW);
        ::SetForegroundWindow(window);
        // The pointer stays off the window: no button lights up under it.
        ::SetCursorPos(0, 0);
        testing::PumpMessagesFor(300);
    }
    static void TearDownTestSuite() {
        if (app && app->window) ::DestroyWindow(app->window);
        delete app;
        delete actions;
        app = nullptr;
        actions = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(app && app->window) << "the launcher's window could not be made"; }

    static void SetStatus(const StatusScene& scene) {
        CsLock lock(app->update->lock);
        UpdateStatus& status = app->update->status;
        status.phase = scene.phase;
        status.progress = scene.progress;
        status.updateAvailable = scene.updateAvailable;
        status.statusText = scene.text;
        status.clientPresent = scene.installedVersion[0] != L'\0';
        status.installedVersion = scene.installedVersion;
    }

    static void Repaint() {
        ::RedrawWindow(app->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }

    static Picture TakeWindow() {
        Repaint();
        return SettledPicture([] { return testing::CaptureWindow(app->window); });
    }

    static LauncherApp* app;
    static testing::RecordingActions* actions;
};

LauncherApp* GalleryTest::app = nullptr;
testing::RecordingActions* GalleryTest::actions = nullptr;

const StatusScene& Scene(const char* name) {
    for (const StatusScene& scene : kStatusScenes)
        if (std::string(scene.name) == name) return scene;
    return kStatusScenes[0];
}

TEST_F(GalleryTest, MainWindow) {
    if (!CurrentSetting()->everyScreen) {
        // The small screen: the window at the largest scale that fits, downloading.
        SetStatus(Scene("downloading"));
        ExpectAsReviewed(TakeWindow(), "downloading");
        return;
    }
    for (const StatusScene& scene : kStatusScenes) {
        SCOPED_TRACE(scene.name);
        SetStatus(scene);
        ExpectAsReviewed(TakeWindow(), scene.name);
    }
}

// The settings panel over an installed, up-to-date game, with the download
// limit's list closed and then open.
TEST_F(GalleryTest, SettingsPanel) {
    if (!CurrentSetting()->everyScreen) GTEST_SKIP() << "the main screens only";
    SetStatus(Scene("up-to-date"));
    OfferRepair(app->settings, true);
    OpenSettingsPanel(app->settings);
    ExpectAsReviewed(TakeWindow(), "settings");

    const HWND limit = ::GetDlgItem(app->window, kIdDownloadLimit);
    ASSERT_NE(limit, nullptr);
    ::SendMessageW(limit, CB_SHOWDROPDOWN, TRUE, 0);
    ExpectAsReviewed(TakeWindow(), "settings-limit-list");
    ::SendMessageW(limit, CB_SHOWDROPDOWN, FALSE, 0);
    CloseSettingsPanel(app->settings);
}

// "Where should Varnholt be installed?" for a launcher started in a
// downloads folder: D: is a folder of the runner's, the same on every run.
TEST_F(GalleryTest, FolderQuestion) {
    if (!CurrentSetting()->everyScreen) GTEST_SKIP() << "the main screens only";
    SetStatus(Scene("offer-whole"));
    Repaint();
    const FolderPickerContext downloads{L"D:\\Downloads", &OpenSystemFolderDialog};
    const Picture picture = PictureOfDialog([&] {
        std::wstring folder;
        bool desktopShortcut = true;
        EXPECT_FALSE(PickInstallFolder(app->window, folder, desktopShortcut, downloads)) << "closed, not answered";
    });
    ExpectAsReviewed(picture, "folder-question");
}

// The uninstaller's question and its report, as the copy in the temporary
// folder shows them: owned by no window.
TEST_F(GalleryTest, UninstallQuestionAndReport) {
    if (!CurrentSetting()->everyScreen) GTEST_SKIP() << "the main screens only";
    const std::wstring folder = L"D:\\Games\\Varnholt";
    const Picture question = PictureOfDialog([&] { EXPECT_FALSE(AskToUninstall(nullptr, folder).confirmed); });
    ExpectAsReviewed(question, "uninstall-question");

    RemovalResult kept;
    kept.playerFilesKept = true;
    const std::wstring report = RemovalReportText(folder, kept);
    const Picture told = PictureOfDialog(
        [&] { ::MessageBoxW(nullptr, report.c_str(), kLauncherCaption, MB_OK | MB_ICONINFORMATION); });
    ExpectAsReviewed(told, "uninstall-report");
}

// The focus ring where the keyboard's first Tab puts it: on the main button.
TEST_F(GalleryTest, FocusRing) {
    if (!CurrentSetting()->everyScreen) GTEST_SKIP() << "the main screens only";
    SetStatus(Scene("offer-chunked"));
    ::SetFocus(app->window);
    ::SendMessageW(app->window, WM_KEYDOWN, VK_TAB, 1);
    ASSERT_EQ(app->focus, FocusItem::MainButton);
    ExpectAsReviewed(TakeWindow(), "focus-ring");
    app->focus = FocusItem::None;
}

// Windows' "High Contrast Black": the system's colours, no artwork, during a
// download and with the settings panel open.
TEST_F(GalleryTest, HighContrast) {
    if (!CurrentSetting()->everyScreen) GTEST_SKIP() << "the main screens only";
    static const std::optional<HighContrastColours> black = HighContrastColours{
        RGB(0, 0, 0), RGB(255, 255, 255), RGB(26, 235, 255), RGB(0, 0, 0),
        RGB(0, 0, 0), RGB(255, 255, 255), RGB(63, 242, 63),  RGB(255, 255, 0)};
    app->readHighContrast = [] { return black; };
    ::SendMessageW(app->window, WM_SYSCOLORCHANGE, 0, 0);
    ASSERT_TRUE(app->highContrast);
    SetStatus(Scene("downloading"));
    ExpectAsReviewed(TakeWindow(), "high-contrast");
    SetStatus(Scene("up-to-date"));
    OpenSettingsPanel(app->settings);
    ExpectAsReviewed(TakeWindow(), "high-contrast-settings");
    CloseSettingsPanel(app->settings);
    app->readHighContrast = [] { return std::optional<HighContrastColours>(); };
    ::SendMessageW(app->window, WM_SYSCOLORCHANGE, 0, 0);
}

}  // namespace
}  // namespace varnholt
