// The uninstaller after the hand-over: the question, a running launcher or
// game, the removal of files, shortcuts and registry values, and what the
// player reads at the end. Shortcuts go to folders of the test's own; the
// registry values are the real ones of this prefix and are cleaned up.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/registration.h"
#include "app/uninstall.h"
#include "app/uninstall_question.h"
#include "install/install_folder.h"
#include "install/install_test_support.h"
#include "install/installed_apps.h"
#include "install/shortcuts.h"
#include "settings/download_limit.h"
#include "support/installation_fixture.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "util/names.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::ShownBoxes;
using testing::StateFileListing;
using testing::TempFolder;
using testing::TreeContents;
using testing::WriteBytes;
using testing::WriteTree;

using Paths = std::vector<std::wstring>;

const Paths kListed = {L"VarnholtLauncher.exe", L"TalvorDistribute.exe", L"data/world.pak", L"data/maps/varnholt.map"};
const Paths kPlayers = {L"talvor.cfg", L"screenshot/shot 1.jpg"};
const Paths kNeverInstalled = {L"my notes.txt"};

std::wstring LinkIn(const std::wstring& place) { return place + L"\\" + kShortcutFileName; }

// Everything the uninstall may touch, to compare before and after.
struct Footprint {
    Paths files;
    std::wstring listedLocation;
    std::wstring installPath;
    bool startMenuShortcut, desktopShortcut;
    friend bool operator==(const Footprint&, const Footprint&) = default;
};

class UninstallTest : public testing::InstallPathGuard {
protected:
    void SetUp() override {
        InstallPathGuard::SetUp();
        ShownBoxes().clear();
        Install();
        site.folder = folder;
        site.shortcuts = places;
        site.ask = [this] {
            ++asked;
            return answer;
        };
        site.messageBox = &testing::RecordBox;
        site.launcher = RunningLauncher{mutexName.c_str(), L"VarnholtUninstallTestWindow", 10000};
    }
    void TearDown() override {
        RemoveInstalledAppsEntry();
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRegistryKey, kDownloadLimitValue);
        InstallPathGuard::TearDown();
    }

    // An installation with the player's files and one of theirs, registered
    // and with both shortcuts, as the launcher leaves it.
    void Install() {
        for (const std::wstring& made : {folder, places.startMenu, places.desktop})
            ::CreateDirectoryW(made.c_str(), nullptr);
        ASSERT_TRUE(WriteTree(folder, kListed));
        ASSERT_TRUE(WriteTree(folder, kPlayers));
        ASSERT_TRUE(WriteTree(folder, kNeverInstalled));
        ASSERT_TRUE(WriteTree(folder, {L"launcher.notes.json"}));
        ASSERT_TRUE(WriteBytes(folder + L"\\launcher.state.json", StateFileListing(L"1.0.7", kListed)));
        RegisterInstallation(folder);
        MakeShortcuts(places, folder, true);
        ASSERT_EQ(ReadInstalledAppsLocation(), folder);
        ASSERT_TRUE(Exists(LinkIn(places.desktop)));
    }

    Footprint Now() const {
        return {TreeContents(folder), ReadInstalledAppsLocation(), RawText(), Exists(LinkIn(places.startMenu)),
                Exists(LinkIn(places.desktop))};
    }

    // The only message the uninstall showed.
    std::wstring Told(UINT icon) const {
        if (ShownBoxes().size() != 1) return L"(" + std::to_wstring(ShownBoxes().size()) + L" boxes)";
        EXPECT_EQ(ShownBoxes()[0].caption, L"Varnholt");
        EXPECT_EQ(ShownBoxes()[0].type, icon);
        return ShownBoxes()[0].text;
    }

    TempFolder root;
    std::wstring folder = root / L"Varnholt";
    TempFolder user;
    ShortcutPlaces places{user / L"Programs", user / L"Desktop"};
    std::wstring mutexName = L"Local\\VarnholtUninstallTest" + std::to_wstring(::GetCurrentProcessId());
    UninstallAnswer answer{true, false};
    int asked = 0;
    UninstallSite site;
};

TEST_F(UninstallTest, RemovesWhatTheLauncherAdded) {
    const struct {
        const char* name;
        bool withPlayerFiles;
        Paths left;
        std::wstring text;
    } cases[] = {
        {"box off",
         false,
         {L"my notes.txt", L"screenshot\\shot 1.jpg", L"talvor.cfg"},
         L"Varnholt was removed. Your settings and screenshots, and files that were not part of the game, were kept "
         L"in " +
             folder + L"."},
        {"box on", true, {L"my notes.txt"},
         L"Varnholt was removed. Files that were not part of the game were kept in " + folder + L"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install();
        std::uint32_t code = 0;
        ASSERT_TRUE(WriteDownloadLimit(5, code));
        answer.withPlayerFiles = c.withPlayerFiles;
        ShownBoxes().clear();

        EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);

        EXPECT_EQ(TreeContents(folder), c.left);
        EXPECT_EQ(ReadInstalledAppsLocation(), L"");
        EXPECT_EQ(RawText(), L"");
        // The download limit is one of the player's settings.
        EXPECT_EQ(ReadDownloadLimit(), c.withPlayerFiles ? 0u : 5u);
        EXPECT_FALSE(Exists(LinkIn(places.startMenu)));
        EXPECT_FALSE(Exists(LinkIn(places.desktop)));
        EXPECT_EQ(Told(MB_ICONINFORMATION), c.text);
        TempFolder::RemoveTree(folder);
        TempFolder::RemoveTree(places.startMenu);
        TempFolder::RemoveTree(places.desktop);
    }
}

// A second uninstall finds nothing: it says so, and neither asks nor changes
// anything, not even a registry value.
TEST_F(UninstallTest, SecondUninstallSaysSoAndChangesNothing) {
    ASSERT_EQ(Uninstall(site), UninstallOutcome::kRemoved);
    ShownBoxes().clear();
    asked = 0;
    const Footprint before = Now();

    EXPECT_EQ(Uninstall(site), UninstallOutcome::kNotInstalled);

    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Told(MB_ICONINFORMATION), L"Varnholt is not installed in " + folder + L", so there is nothing to remove.");
    EXPECT_TRUE(Now() == before);
}

// What stops the uninstall leaves everything as it was.
TEST_F(UninstallTest, StopsWithoutChangingAnything) {
    const Footprint before = Now();

    answer.confirmed = false;
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kDeclined);
    EXPECT_TRUE(ShownBoxes().empty());
    EXPECT_TRUE(Now() == before);
    answer.confirmed = true;

    {
        const testing::RunningGameClient client(folder);
        ASSERT_TRUE(client.running());
        const Footprint running = Now();  // the running game made its own files
        EXPECT_EQ(Uninstall(site), UninstallOutcome::kGameRunning);
        EXPECT_EQ(Told(MB_ICONWARNING), L"The game is running. Close it, then remove Varnholt again.");
        EXPECT_TRUE(Now() == running);
    }
}

std::wstring RunningLauncherCommand(const std::wstring& mutex, const std::wstring& held, bool ignoreClose) {
    return L"\"" + testing::HelperPath(L"launcher_stand_in.exe") + L"\" running \"" + mutex +
           L"\" VarnholtUninstallTestWindow \"" + held + L"\"" + (ignoreClose ? L" --ignore-close" : L"");
}

bool WaitForMarker(const std::wstring& held) {
    return testing::WaitUntil([&] { return Exists(held + L".held"); }, 10000) && ::DeleteFileW((held + L".held").c_str());
}

// The running launcher is asked to close and the files go only once it has
// let go of its mutex: until then its workers may still write a file of the
// release.
TEST_F(UninstallTest, ClosesTheRunningLauncherFirst) {
    const std::wstring held = folder + L"\\data\\world.pak";
    testing::ChildProcess launcher(RunningLauncherCommand(mutexName, held, false));
    ASSERT_TRUE(launcher) << launcher.error();
    ASSERT_TRUE(WaitForMarker(held));

    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);

    EXPECT_EQ(::WaitForSingleObject(launcher.get(), 5000), WAIT_OBJECT_0) << "the launcher ends";
    EXPECT_EQ(TreeContents(folder), (Paths{L"my notes.txt", L"screenshot\\shot 1.jpg", L"talvor.cfg"}));
}

TEST_F(UninstallTest, ALauncherThatStaysStopsIt) {
    const std::wstring held = root / L"held.bin";
    testing::ChildProcess launcher(RunningLauncherCommand(mutexName, held, true));
    ASSERT_TRUE(launcher) << launcher.error();
    ASSERT_TRUE(WaitForMarker(held));
    site.launcher.waitMs = 500;
    const Footprint before = Now();

    EXPECT_EQ(Uninstall(site), UninstallOutcome::kLauncherStillRunning);

    EXPECT_EQ(Told(MB_ICONWARNING), L"The launcher is still running. Close it, then remove Varnholt again.");
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(::WaitForSingleObject(launcher.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A file that stays (a program holds it) keeps the launcher, its state file
// and the Installed-apps entry, so the player can run the uninstall again.
TEST_F(UninstallTest, AnIncompleteRemovalCanRunAgain) {
    {
        const testing::FileHolder holder(folder + L"\\data\\world.pak");
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(Uninstall(site), UninstallOutcome::kIncomplete);
        EXPECT_EQ(Told(MB_ICONWARNING),
                  L"Varnholt could not be removed completely: data\\world.pak is in use or cannot be deleted. Close the "
                  L"program that uses it, then remove Varnholt again.");
        EXPECT_EQ(ReadInstalledAppsLocation(), folder);
        EXPECT_TRUE(Exists(folder + L"\\VarnholtLauncher.exe"));
    }
    ShownBoxes().clear();
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);
    EXPECT_EQ(ReadInstalledAppsLocation(), L"");
    EXPECT_EQ(TreeContents(folder), (Paths{L"my notes.txt", L"screenshot\\shot 1.jpg", L"talvor.cfg"}));
}

// Another installation's entry in Installed apps is that one's way out.
TEST_F(UninstallTest, AnotherInstallationsEntryStays) {
    TempFolder other;
    ASSERT_TRUE(WriteBytes(other / L"launcher.state.json", StateFileListing(L"2.0", {L"a.dat"})));
    RegisterInstallation(other.path());
    ASSERT_EQ(ReadInstalledAppsLocation(), other.path());
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);
    EXPECT_EQ(ReadInstalledAppsLocation(), other.path());
}

TEST(RegistrationTest, EntryFollowsTheStateFile) {
    TempFolder installation;
    InstalledAppsEntry entry;
    EXPECT_FALSE(InstalledAppsEntryFor(installation.path(), entry)) << "no release known without a state file";

    ASSERT_TRUE(WriteBytes(installation / L"launcher.state.json",
                           StateFileListing(L"1.0.7", {L"a.dat", L"b/c.dat", L"d.dat"}, 1500)));
    ASSERT_TRUE(InstalledAppsEntryFor(installation.path(), entry));
    EXPECT_EQ(entry.folder, installation.path());
    EXPECT_EQ(entry.version, L"1.0.7");
    EXPECT_EQ(entry.sizeKiB, 5u);  // 4500 bytes

    ASSERT_TRUE(WriteBytes(installation / L"launcher.state.json",
                           StateFileListing(L"1.0.8", {L"a.dat", L"b/c.dat", L"d.dat", L"e.dat"}, 1048576)));
    ASSERT_TRUE(InstalledAppsEntryFor(installation.path(), entry));
    EXPECT_EQ(entry.version, L"1.0.8");
    EXPECT_EQ(entry.sizeKiB, 4096u);
}

TEST(UninstallSwitches, ReadFromTheCommandLine) {
    const struct {
        const wchar_t* commandLine;
        bool uninstall;
        const wchar_t* folder;
        std::uint32_t previousProcessId;
    } cases[] = {
        {nullptr, false, L"", 0},
        {L"--relaunch", false, L"", 0},
        {L"\"D:\\Games\\Varnholt\\VarnholtLauncher.exe\" --uninstall", true, L"", 0},
        {L"\"C:\\Temp\\copy.exe\" --uninstall-from \"D:\\My Games\\Varnholt\" --previous-pid 77", true,
         L"D:\\My Games\\Varnholt", 77},
        {L"--uninstall-from D:\\unquoted", true, L"", 0},
        {L"--uninstall-from \"D:\\never closed", true, L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine ? Utf16ToUtf8(c.commandLine) : "null");
        const UninstallSwitches switches = ReadUninstallSwitches(c.commandLine);
        EXPECT_EQ(switches.uninstall, c.uninstall);
        EXPECT_EQ(switches.folder, c.folder);
        EXPECT_EQ(switches.previousProcessId, c.previousProcessId);
    }
    const UninstallSwitches back = ReadUninstallSwitches(
        UninstallCommandLine(L"C:\\Users\\p\\AppData\\Local\\Temp\\Varnholt-uninstall-9.exe", L"E:\\Spiele\\Varnholt", 9)
            .c_str());
    EXPECT_TRUE(back.uninstall);
    EXPECT_EQ(back.folder, L"E:\\Spiele\\Varnholt");
    EXPECT_EQ(back.previousProcessId, 9u);
}

TEST(RemovalReport, SaysWhatWasKept) {
    const std::wstring folder = L"D:\\Games\\Varnholt";
    const struct {
        const char* name;
        RemovalResult result;
        std::wstring text;
    } cases[] = {
        {"all gone", {{}, false, false, true}, L"Varnholt was removed."},
        {"settings kept", {{}, true, false, false},
         L"Varnholt was removed. Your settings and screenshots were kept in D:\\Games\\Varnholt."},
        {"other files kept", {{}, false, true, false},
         L"Varnholt was removed. Files that were not part of the game were kept in D:\\Games\\Varnholt."},
        {"one file held", {{L"data\\world.pak"}, true, true, false},
         L"Varnholt could not be removed completely: data\\world.pak is in use or cannot be deleted. Close the "
         L"program that uses it, then remove Varnholt again."},
        {"three files held", {{L"a.dat", L"b.dat", L"c.dat"}, false, false, false},
         L"Varnholt could not be removed completely: 3 of its files, such as a.dat, are in use or cannot be deleted. "
         L"Close the programs that use them, then remove Varnholt again."},
    };
    for (const auto& c : cases) EXPECT_EQ(RemovalReportText(folder, c.result), c.text) << c.name;
}

BOOL CALLBACK MatchText(HWND child, LPARAM search) {
    auto* wanted = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(search);
    wchar_t text[128] = {};
    ::GetWindowTextW(child, text, 128);
    if (std::wstring(text) != wanted->first) return TRUE;
    wanted->second = child;
    return FALSE;
}

HWND ChildWithText(HWND parent, const wchar_t* text) {
    std::pair<const wchar_t*, HWND> search{text, nullptr};
    ::EnumChildWindows(parent, &MatchText, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// The real question, answered by clicking its controls as a player would.
TEST(UninstallQuestion, TheBoxIsThePlayersChoice) {
    const struct {
        const char* name;
        bool tick;
        int button;
        bool confirmed, withPlayerFiles;
    } cases[] = {
        {"yes", false, IDYES, true, false},
        {"yes with the box", true, IDYES, true, true},
        {"no with the box", true, IDNO, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallAnswer answer{};
        std::thread asking([&] { answer = AskToUninstall(nullptr, L"D:\\Games\\Varnholt"); });
        HWND dialog = nullptr;
        ASSERT_TRUE(testing::WaitUntil(
            [&] { return (dialog = ::FindWindowW(L"#32770", L"Varnholt")) != nullptr && ::IsWindowVisible(dialog); },
            10000));
        const HWND box = ChildWithText(dialog, L"Also delete my settings and screenshots");
        ASSERT_NE(box, nullptr) << "the box is shown";
        EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "unticked at first";
        // What a click on the box and on the button do: the box ticks itself
        // and tells the dialog, the button tells the dialog.
        if (c.tick) {
            ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
            ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(box), BN_CLICKED),
                           reinterpret_cast<LPARAM>(box));
        }
        const HWND button = ::GetDlgItem(dialog, c.button);
        ASSERT_NE(button, nullptr);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        asking.join();
        EXPECT_EQ(answer.confirmed, c.confirmed);
        EXPECT_EQ(answer.withPlayerFiles, c.withPlayerFiles);
    }
}

TEST(UninstallQuestion, WithoutATaskDialogTwoBoxesAsk) {
    const struct {
        const char* name;
        std::vector<int> answers;
        bool confirmed, withPlayerFiles;
    } cases[] = {
        {"no", {IDNO}, false, false},
        {"yes, keep them", {IDYES, IDNO}, true, false},
        {"yes, delete them", {IDYES, IDYES}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UINT> types;
        std::size_t next = 0;
        const UninstallAnswer answer = AskToUninstallWithBoxes(
            nullptr, L"D:\\Games\\Varnholt", [&](HWND, const wchar_t*, const wchar_t*, UINT type) {
                types.push_back(type);
                return c.answers[next++];
            });
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(answer.confirmed, c.confirmed);
        EXPECT_EQ(answer.withPlayerFiles, c.withPlayerFiles);
        if (types.size() == 2) {
            EXPECT_TRUE(types[1] & MB_DEFBUTTON2) << "deleting the player's files is not the default";
        }
    }
}

}  // namespace
}  // namespace varnholt
