// The uninstaller after the hand-over: the question, a running launcher or
// game, the removal of files, shortcuts and registry values, and what the
// player reads at the end. Shortcuts go to folders of the test's own; the
// registry values are the real ones of this prefix and are cleaned up.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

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
#include "support/link_fixture.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "util/handles.h"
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

// kListed is what the state file names as the release and is always removed. kPlayers is the
// player's settings and screenshots, removed only with the box ticked. kNeverInstalled was never
// the launcher's and is always kept.
const Paths kListed = {L"VarnholtLauncher.exe", L"TalvorDistribute.exe", L"data/world.pak", L"data/maps/varnholt.map"};
const Paths kPlayers = {L"talvor.cfg", L"screenshot/shot 1.jpg"};
const Paths kNeverInstalled = {L"my notes.txt"};

// The launcher's shortcut file inside one shortcut folder.
std::wstring LinkIn(const std::wstring& place) { return place + L"\\" + kShortcutFileName; }

// Everything the uninstall may touch, to compare before and after.
struct Footprint {
    // Tree listing of the installation folder, the InstallLocation of the Installed-apps entry,
    // the InstallPath text read by RawText, and whether each shortcut exists.
    Paths files;
    std::wstring listedLocation;
    std::wstring installPath;
    bool startMenuShortcut, desktopShortcut;
    // The defaulted comparison covers every field, so a test that expects nothing changed fails on
    // any one of them.
    friend bool operator==(const Footprint&, const Footprint&) = default;
};

// Each test starts from a fresh installation in a temporary folder. The site points at that folder
// and the test's own shortcut folders, asks through a scripted answer and records each message box
// instead of showing it. TearDown removes the Installed-apps entry and the download limit so later
// tests start clean.
class UninstallTest : public testing::InstallPathGuard {
protected:
    void SetUp() override {
        InstallPathGuard::SetUp();
        // ShownBoxes is shared by all tests; emptied here so Told sees only this test's boxes.
        ShownBoxes().clear();
        Install();
        site.folder = folder;
        site.shortcuts = places;
        // Counting the calls lets tests prove that a refusal comes before the question. The answer
        // is the fixture's member, so a test may change it between uninstalls.
        site.ask = [this] {
            ++asked;
            return answer;
        };
        site.messageBox = &testing::RecordBox;
        // The mutex name carries this process's id, so test processes running side by side never
        // see each other's launcher. The last value is the wait in milliseconds that
        // ALauncherThatStaysStopsIt shortens through waitMs.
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
        // Failures are ignored because Install also runs again after a case has removed these
        // folders, and a folder that already exists is fine.
        for (const std::wstring& made : {folder, places.startMenu, places.desktop})
            ::CreateDirectoryW(made.c_str(), nullptr);
        ASSERT_TRUE(WriteTree(folder, kListed));
        ASSERT_TRUE(WriteTree(folder, kPlayers));
        ASSERT_TRUE(WriteTree(folder, kNeverInstalled));
        // Not in kListed, yet the box-off case expects it gone with the launcher's other files.
        ASSERT_TRUE(WriteTree(folder, {L"launcher.notes.json"}));
        // The state file records release 1.0.7 and lists kListed, the files the uninstall may
        // delete as the game's.
        ASSERT_TRUE(WriteBytes(folder + L"\\launcher.state.json", StateFileListing(L"1.0.7", kListed)));
        RegisterInstallation(folder);
        MakeShortcuts(places, folder, true);
        // Checks that registration and shortcuts took effect, so the later checks that they are
        // gone prove something.
        ASSERT_EQ(ReadInstalledAppsLocation(), folder);
        ASSERT_TRUE(Exists(LinkIn(places.desktop)));
    }

    Footprint Now() const {
        return {TreeContents(folder), ReadInstalledAppsLocation(), RawText(), Exists(LinkIn(places.startMenu)),
                Exists(LinkIn(places.desktop))};
    }

    // The only message the uninstall showed.
    std::wstring Told(UINT icon) const {
        // With zero or several boxes, the returned text names the count, so the EXPECT_EQ that
        // follows fails with a readable message and nothing is indexed out of range.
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

// The first row expects the player's files kept with the box off; the second expects only the
// never-installed note left with it on.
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
        // The previous row removed the folder and shortcuts, so each row installs again.
        Install();
        std::uint32_t code = 0;
        ASSERT_TRUE(WriteDownloadLimit(5, code));
        answer.withPlayerFiles = c.withPlayerFiles;
        ShownBoxes().clear();

        EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);

        // TreeContents returns backslashed paths, so the files written with forward slashes
        // compare as screenshot\shot 1.jpg.
        EXPECT_EQ(TreeContents(folder), c.left);
        EXPECT_EQ(ReadInstalledAppsLocation(), L"");
        EXPECT_EQ(RawText(), L"");
        // The download limit is one of the player's settings.
        EXPECT_EQ(ReadDownloadLimit(), c.withPlayerFiles ? 0u : 5u);
        EXPECT_FALSE(Exists(LinkIn(places.startMenu)));
        EXPECT_FALSE(Exists(LinkIn(places.desktop)));
        EXPECT_EQ(Told(MB_ICONINFORMATION), c.text);
        // Whatever the row left behind is cleared, so the next Install starts from empty folders.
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
    // The footprint is taken after the first removal, so the second may not change even what that
    // one left.
    const Footprint before = Now();

    EXPECT_EQ(Uninstall(site), UninstallOutcome::kNotInstalled);

    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Told(MB_ICONINFORMATION), L"Varnholt is not installed in " + folder + L", so there is nothing to remove.");
    EXPECT_TRUE(Now() == before);
}

// What stops the uninstall leaves everything as it was.
TEST_F(UninstallTest, StopsWithoutChangingAnything) {
    const Footprint before = Now();

    // Declining returns kDeclined with no message box at all; confirmed is restored for the rest
    // of the test.
    answer.confirmed = false;
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kDeclined);
    EXPECT_TRUE(ShownBoxes().empty());
    EXPECT_TRUE(Now() == before);
    answer.confirmed = true;

    {
        // The client is ended when it leaves scope. The footprint is taken after it starts, since
        // the game writes files of its own.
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
    // The file lies outside the installation, so only the mutex shows the launcher is still
    // running.
    const std::wstring held = root / L"held.bin";
    testing::ChildProcess launcher(RunningLauncherCommand(mutexName, held, true));
    ASSERT_TRUE(launcher) << launcher.error();
    ASSERT_TRUE(WaitForMarker(held));
    site.launcher.waitMs = 500;
    const Footprint before = Now();

    EXPECT_EQ(Uninstall(site), UninstallOutcome::kLauncherStillRunning);

    EXPECT_EQ(Told(MB_ICONWARNING), L"The launcher is still running. Close it, then remove Varnholt again.");
    EXPECT_TRUE(Now() == before);
    // A zero wait that times out shows the launcher still runs: the uninstall gave up rather than
    // ending it.
    EXPECT_EQ(::WaitForSingleObject(launcher.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A file that stays (a program holds it) keeps the launcher, its state file
// and the Installed-apps entry, so the player can run the uninstall again.
TEST_F(UninstallTest, AnIncompleteRemovalCanRunAgain) {
    {
        // The holder keeps world.pak open for the whole block, so it cannot be deleted.
        const testing::FileHolder holder(folder + L"\\data\\world.pak");
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(Uninstall(site), UninstallOutcome::kIncomplete);
        EXPECT_EQ(Told(MB_ICONWARNING),
                  L"Varnholt could not be removed completely: data\\world.pak is in use or cannot be deleted. Close the "
                  L"program that uses it, then remove Varnholt again.");
        // The entry and the launcher stay, so the player has a way to run the uninstall again.
        EXPECT_EQ(ReadInstalledAppsLocation(), folder);
        EXPECT_TRUE(Exists(folder + L"\\VarnholtLauncher.exe"));
    }
    ShownBoxes().clear();
    // With the holder gone, a second run completes and takes the entry too.
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);
    EXPECT_EQ(ReadInstalledAppsLocation(), L"");
    EXPECT_EQ(TreeContents(folder), (Paths{L"my notes.txt", L"screenshot\\shot 1.jpg", L"talvor.cfg"}));
}

// A player's links (link_fixture) with the box ticked: the uninstall ends as
// removed, with the launcher and its entry gone, says what it kept, and what
// the links lead to is as it was.
TEST_F(UninstallTest, LinksKeepWhatTheyLeadTo) {
    const std::wstring linked = testing::LinkFixture(L"uninstall") + L"\\Varnholt";
    // Without links in place the test would check nothing, so it is skipped.
    if (!testing::IsFolderLink(linked + L"\\data")) GTEST_SKIP() << "no links: ctest makes them before this test";
    // This listing names files under the fixture's links, such as s/000.dat and data/world.pak.
    const Paths listed = {L"VarnholtLauncher.exe", L"TalvorDistribute.exe", L"s/000.dat", L"data/world.pak"};
    ASSERT_TRUE(WriteTree(linked, {L"VarnholtLauncher.exe", L"TalvorDistribute.exe", L"talvor.cfg"}));
    ASSERT_TRUE(WriteBytes(linked + L"\\launcher.state.json", StateFileListing(L"1.0.7", listed)));
    // The fixture's own entry is replaced, so the entry read afterwards is the linked folder's.
    RemoveInstalledAppsEntry();
    RegisterInstallation(linked);
    ASSERT_EQ(ReadInstalledAppsLocation(), linked);
    site.folder = linked;
    answer.withPlayerFiles = true;

    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);

    // Nothing outside the linked installation may have changed, whatever the links point to.
    testing::ExpectUntouched(testing::OutsideOf(L"uninstall"));
    const std::wstring told = Told(MB_ICONINFORMATION);
    // rfind from position 0 checks the text starts with this, leaving the list of kept links open.
    EXPECT_EQ(told.rfind(L"Varnholt was removed. Kept: ", 0), 0u) << told;
    EXPECT_EQ(ReadInstalledAppsLocation(), L"");
    for (const wchar_t* gone : {L"VarnholtLauncher.exe", L"launcher.state.json", L"talvor.cfg"})
        EXPECT_FALSE(Exists(linked + L"\\" + gone)) << gone;
}

// Returns an empty string when the folder cannot be found; CoTaskText owns the returned buffer.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    CoTaskText path;
    if (FAILED(::SHGetKnownFolderPath(id, 0, nullptr, path.put())) || !path.get()) return {};
    return path.get();
}

// GetTempPathW returns the length without the terminating null, or 0 on failure, which gives an
// empty string. Its trailing backslash is dropped so the result has the same form as a
// known-folder path.
std::wstring TemporaryFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    std::wstring folder(path, ::GetTempPathW(MAX_PATH + 1, path));
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// What a hostile state file lists in a folder that is no installation, with
// the file it would have the uninstaller delete; taken away again afterwards.
class Bait {
public:
    // An empty folder plants nothing; planted_ is true only when both the bait file and the state
    // file listing it were written.
    explicit Bait(std::wstring folder) : folder_(std::move(folder)) {
        if (folder_.empty()) return;
        planted_ = WriteBytes(Victim(), "the player's") &&
                   WriteBytes(State(), StateFileListing(L"1.0.7", {L"varnholt-bait.txt", L"VarnholtLauncher.exe"}));
    }
    // Both files are deleted whether or not they were planted.
    ~Bait() {
        ::DeleteFileW(Victim().c_str());
        ::DeleteFileW(State().c_str());
    }
    // True when the bait file still holds its text and the state file still exists; an empty
    // folder counts as intact.
    bool Intact() const {
        return folder_.empty() || (testing::ReadBytes(Victim()) == "the player's" && Exists(State()));
    }
    bool planted() const { return folder_.empty() || planted_; }

private:
    std::wstring Victim() const { return folder_ + L"\\varnholt-bait.txt"; }
    std::wstring State() const { return folder_ + L"\\launcher.state.json"; }
    std::wstring folder_;
    bool planted_ = false;
};

// Folders that are never an installation, however the command line, the
// Installed-apps entry and InstallPath name them, and whatever a state file
// there lists: refused before anything is asked, with nothing changed.
TEST_F(UninstallTest, RefusesWhatIsNoInstallation) {
    // The profile, documents, Windows and temporary folders must all be known, or the rows built
    // from them would test nothing.
    const std::wstring profile = KnownFolder(FOLDERID_Profile);
    const std::wstring documents = KnownFolder(FOLDERID_Documents);
    const std::wstring windows = KnownFolder(FOLDERID_Windows);
    const std::wstring temp = TemporaryFolder();
    ASSERT_FALSE(profile.empty() || documents.empty() || windows.empty() || temp.empty());
    std::wstring shouted = profile;
    // The profile in capitals with forward slashes checks that the refusal does not depend on
    // spelling or separators.
    for (wchar_t& c : shouted) c = c == L'\\' ? L'/' : static_cast<wchar_t>(::towupper(c));
    // One folder with an unrelated file, one with only the launcher, one with only the client;
    // none has a state file.
    TempFolder nothing, launcherAlone, clientAlone;
    ASSERT_TRUE(WriteBytes(nothing / L"readme.txt", "not the launcher's"));
    ASSERT_TRUE(WriteBytes(launcherAlone / L"VarnholtLauncher.exe", "MZ"));
    ASSERT_TRUE(WriteBytes(clientAlone / L"TalvorDistribute.exe", "MZ"));
    // Appended to the folder in the expected message for every row refusing a Windows or account
    // folder.
    const std::wstring account = L" is a folder of Windows or of your account, not the game's folder.";
    const struct {
        const char* name;
        std::wstring folder;
        std::wstring bait;  // where a state file is planted; empty: none
        UninstallOutcome outcome;
        std::wstring text;
    } cases[] = {
        {"the profile", profile, profile, UninstallOutcome::kRefused, account},
        {"the profile, shouted with slashes", shouted, profile, UninstallOutcome::kRefused, account},
        {"the profile as a device path", L"\\\\?\\" + profile, profile, UninstallOutcome::kRefused, account},
        {"the profile reached through ..", documents + L"\\..", profile, UninstallOutcome::kRefused, account},
        {"the profile with a trailing backslash", profile + L"\\", profile, UninstallOutcome::kRefused, account},
        {"a known folder", documents, documents, UninstallOutcome::kRefused, account},
        {"a folder above the profile", profile.substr(0, profile.rfind(L'\\')), L"", UninstallOutcome::kRefused,
         account},
        {"a folder holding known folders", profile + L"\\AppData", L"", UninstallOutcome::kRefused, account},
        {"the Windows folder", windows, windows, UninstallOutcome::kRefused, account},
        {"the temporary folder", temp, temp, UninstallOutcome::kRefused, account},
        {"a drive", L"C:\\", L"C:", UninstallOutcome::kRefused, L" is a whole drive, not the game's folder."},
        {"a network share", testing::kTestShare, testing::kTestShare, UninstallOutcome::kRefused,
         L" is a whole drive, not the game's folder."},
        {"a drive without a folder", L"C:", L"", UninstallOutcome::kRefused, L""},
        {"a relative folder", L"Varnholt", L"", UninstallOutcome::kRefused, L""},
        {"a folder with nothing of the launcher's", nothing.path(), L"", UninstallOutcome::kNotInstalled, L""},
        {"a launcher alone", launcherAlone.path(), L"", UninstallOutcome::kNotInstalled, L""},
        {"a client the launcher never installed", clientAlone.path(), L"", UninstallOutcome::kNotInstalled, L""},
        {"the state file itself", folder + L"\\launcher.state.json", L"", UninstallOutcome::kNotInstalled, L""},
    };
    // Each row plants its bait, writes the folder into InstallPath and the Installed-apps entry,
    // uninstalls, then checks that nothing was asked, nothing changed and the bait is untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bait bait(c.bait);
        ASSERT_TRUE(bait.planted());
        // As an attack sets them: the registry names the folder too.
        SetText(REG_SZ, c.folder);
        // The byte count includes the terminating null, as REG_SZ data needs.
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kInstalledAppsKey, L"InstallLocation", REG_SZ,
                                    c.folder.c_str(), static_cast<DWORD>((c.folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        // A refused folder written into InstallPath must read back as empty.
        if (c.outcome == UninstallOutcome::kRefused) {
            EXPECT_EQ(ReadInstallPath(), L"") << "never suggested as the install folder";
        }
        ShownBoxes().clear();
        asked = 0;
        site.folder = c.folder;
        const Footprint before = Now();

        EXPECT_EQ(Uninstall(site), c.outcome);

        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(Now() == before);
        EXPECT_TRUE(bait.Intact());
        // A refusal is a warning; finding no installation is information.
        const std::wstring told = Told(c.outcome == UninstallOutcome::kRefused ? MB_ICONWARNING : MB_ICONINFORMATION);
        // Three message shapes: not installed, refused with the row's reason, or not a full path
        // when the row has no reason.
        if (c.outcome == UninstallOutcome::kNotInstalled) {
            EXPECT_EQ(told, L"Varnholt is not installed in " + c.folder + L", so there is nothing to remove.");
        } else if (!c.text.empty()) {
            EXPECT_EQ(told, L"Varnholt was not removed: " + c.folder + c.text + L" Nothing was changed.");
        } else {
            EXPECT_EQ(told, L"Varnholt was not removed: \"" + c.folder +
                                L"\" is not the full path of a folder. Nothing was changed.");
        }
    }
}

// Arguments that cannot be read end the uninstaller with a message: the
// launcher's own folder is never taken in their place.
TEST_F(UninstallTest, UnreadableArgumentsChangeNothing) {
    // One footprint for all three lines: none of them may change anything.
    const Footprint before = Now();
    for (const wchar_t* arguments : {L"--uninstall-from C:\\My Games\\Varnholt", L"--uninstall now",
                                     L"--uninstall-from \"C:\\Games\\Varnholt"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(arguments)));
        ShownBoxes().clear();
        const UninstallSwitches switches = ReadUninstallSwitches(arguments);
        ASSERT_TRUE(switches.uninstall);
        // RunUninstaller is given the unreadable switches; it must return 1 and show the warning
        // rather than fall back to the fixture's folder.
        EXPECT_EQ(RunUninstaller(switches, &testing::RecordBox), 1);
        EXPECT_EQ(Told(MB_ICONWARNING), L"Varnholt was not removed: the folder to remove could not be read from the "
                                        L"command line. Nothing was changed.");
        EXPECT_TRUE(Now() == before);
    }
}

// Another installation's entry in Installed apps is that one's way out.
TEST_F(UninstallTest, AnotherInstallationsEntryStays) {
    // A second folder with a state file, made the registered entry in place of the fixture's.
    TempFolder other;
    ASSERT_TRUE(WriteBytes(other / L"launcher.state.json", StateFileListing(L"2.0", {L"a.dat"})));
    RemoveInstalledAppsEntry();
    RegisterInstallation(other.path());
    ASSERT_EQ(ReadInstalledAppsLocation(), other.path());
    // Removing the fixture's installation must leave the other folder's entry, since it is no
    // longer this one's.
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);
    EXPECT_EQ(ReadInstalledAppsLocation(), other.path());
}

// True when the shortcut can be read and its target is the launcher inside the given folder.
bool StartsLauncherIn(const std::wstring& link, const std::wstring& folder) {
    ShortcutLink read;
    return ReadShortcut(link, read) && SamePath(read.target, folder + L"\\VarnholtLauncher.exe");
}

// A second installation, started and then removed, leaves the first one's
// entry, InstallPath and shortcuts as they were. Once the first holds no
// installation any more, the next one takes them over.
TEST_F(UninstallTest, AnotherLiveInstallationKeepsWhatNamesIt) {
    TempFolder second;
    ASSERT_TRUE(WriteTree(second.path(), kListed));
    ASSERT_TRUE(WriteBytes(second / L"launcher.state.json", StateFileListing(L"1.0.8", kListed)));
    const Footprint first = Now();

    // The first installation is still live, so registering the second and making its shortcuts
    // must change nothing the first owns.
    RegisterInstallation(second.path());
    MakeShortcuts(places, second.path(), true);
    EXPECT_TRUE(Now() == first);
    site.folder = second.path();
    EXPECT_EQ(Uninstall(site), UninstallOutcome::kRemoved);

    EXPECT_FALSE(Exists(second / L"VarnholtLauncher.exe"));
    EXPECT_TRUE(Now() == first);
    EXPECT_TRUE(StartsLauncherIn(LinkIn(places.startMenu), folder));
    EXPECT_TRUE(StartsLauncherIn(LinkIn(places.desktop), folder));

    // Once the first folder is gone, a third installation takes over the entry, InstallPath and
    // both shortcuts.
    TempFolder::RemoveTree(folder);
    TempFolder third;
    ASSERT_TRUE(WriteBytes(third / L"launcher.state.json", StateFileListing(L"1.0.9", kListed)));
    RegisterInstallation(third.path());
    MakeShortcuts(places, third.path(), false);
    EXPECT_EQ(ReadInstalledAppsLocation(), third.path());
    EXPECT_EQ(RawText(), third.path());
    EXPECT_TRUE(StartsLauncherIn(LinkIn(places.startMenu), third.path()));
    EXPECT_TRUE(StartsLauncherIn(LinkIn(places.desktop), third.path()));
}

// Without a state file there is no entry. With one, version and size come from it: the size is the
// listed files' sizes in KiB.
TEST(RegistrationTest, EntryFollowsTheStateFile) {
    TempFolder installation;
    InstalledAppsEntry entry;
    EXPECT_FALSE(InstalledAppsEntryFor(installation.path(), entry)) << "no release known without a state file";

    ASSERT_TRUE(WriteBytes(installation / L"launcher.state.json",
                           StateFileListing(L"1.0.7", {L"a.dat", L"b/c.dat", L"d.dat"}, 1500)));
    ASSERT_TRUE(InstalledAppsEntryFor(installation.path(), entry));
    EXPECT_EQ(entry.folder, installation.path());
    EXPECT_EQ(entry.version, L"1.0.7");
    // Three files of 1500 bytes make 4500 bytes, about 4.4 KiB, reported as 5.
    EXPECT_EQ(entry.sizeKiB, 5u);  // 4500 bytes

    ASSERT_TRUE(WriteBytes(installation / L"launcher.state.json",
                           StateFileListing(L"1.0.8", {L"a.dat", L"b/c.dat", L"d.dat", L"e.dat"}, 1048576)));
    ASSERT_TRUE(InstalledAppsEntryFor(installation.path(), entry));
    EXPECT_EQ(entry.version, L"1.0.8");
    // Four files of 1048576 bytes make 4194304 bytes, exactly 4096 KiB.
    EXPECT_EQ(entry.sizeKiB, 4096u);
}

// One file that could not be deleted is named; three are counted, with the first as the example.
// Kept links follow the same rule: one is named, two are counted.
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
        {"a linked folder kept", {{}, true, false, false, {L"data"}},
         L"Varnholt was removed. Your settings and screenshots were kept in D:\\Games\\Varnholt. Kept: data, a link "
         L"to another place."},
        {"two links kept", {{}, false, false, false, {L"data", L"s\\000.dat"}},
         L"Varnholt was removed. Kept: 2 links to other places, such as data."},
    };
    for (const auto& c : cases) EXPECT_EQ(RemovalReportText(folder, c.result), c.text) << c.name;
}

// Callback for EnumChildWindows. Returning FALSE stops the walk at the first child whose text
// matches and stores that child's handle. Texts are compared up to 255 characters.
BOOL CALLBACK MatchText(HWND child, LPARAM search) {
    auto* wanted = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(search);
    wchar_t text[256] = {};
    ::GetWindowTextW(child, text, 256);
    if (std::wstring(text) != wanted->first) return TRUE;
    wanted->second = child;
    return FALSE;
}

// Returns the first child window with exactly this text, or null when none has it.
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
        const wchar_t* button;
        bool confirmed, withPlayerFiles;
    } cases[] = {
        {"uninstall", false, L"Uninstall", true, false},
        {"uninstall with the box", true, L"Uninstall", true, true},
        {"cancel with the box", true, L"Cancel", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallAnswer answer{};
        // AskToUninstall blocks until its dialog ends, so it runs on its own thread while this
        // thread finds and clicks its controls.
        std::thread asking([&] { answer = AskToUninstall(nullptr, L"D:\\Games\\Varnholt"); });
        HWND dialog = nullptr;
        // Waits up to 10 seconds for a visible dialog of the standard dialog class with the game's
        // caption.
        ASSERT_TRUE(testing::WaitUntil(
            [&] { return (dialog = ::FindWindowW(L"#32770", L"Varnholt")) != nullptr && ::IsWindowVisible(dialog); },
            10000));
        const HWND box = ChildWithText(dialog, L"Also delete my settings and screenshots");
        ASSERT_NE(box, nullptr) << "the box is shown";
        // The player's files are kept unless the player ticks the box.
        EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "unticked at first";
        // What a click on the box and on the button do: the box ticks itself
        // and tells the dialog, the button tells the dialog.
        if (c.tick) {
            ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
            ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(box), BN_CLICKED),
                           reinterpret_cast<LPARAM>(box));
        }
        // It says what will happen, and its buttons are named for what they do.
        EXPECT_NE(ChildWithText(dialog, L"The game's files in D:\\Games\\Varnholt will be deleted, with its shortcuts "
                                        L"and its entry in Installed apps."),
                  nullptr);
        // No generic Yes button: the buttons are named Uninstall and Cancel.
        EXPECT_EQ(ChildWithText(dialog, L"&Yes"), nullptr);
        const HWND button = ChildWithText(dialog, c.button);
        ASSERT_NE(button, nullptr);
        // The box's label on one line, level with the buttons and clear of them.
        const HWND uninstall = ChildWithText(dialog, L"Uninstall");
        ASSERT_NE(uninstall, nullptr);
        RECT boxRect{}, buttonRect{};
        ::GetWindowRect(box, &boxRect);
        ::GetWindowRect(uninstall, &buttonRect);
        // The box must lie left of the Uninstall button and within 2 pixels of its top and bottom.
        EXPECT_LT(boxRect.right, buttonRect.left);
        EXPECT_GE(boxRect.top, buttonRect.top - 2);
        EXPECT_LE(boxRect.bottom, buttonRect.bottom + 2);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
        // The click ends the dialog, so the thread returns and its answer can be read.
        asking.join();
        EXPECT_EQ(answer.confirmed, c.confirmed);
        EXPECT_EQ(answer.withPlayerFiles, c.withPlayerFiles);
    }
}

// Scripted answers take the place of the message boxes. next counts the boxes shown, so "no" must
// stop after one box and "yes" must ask a second time about the player's files.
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
        // Only when a second box was shown does its style need the second button as default, so
        // Enter keeps the player's files.
        if (types.size() == 2) {
            EXPECT_TRUE(types[1] & MB_DEFBUTTON2) << "deleting the player's files is not the default";
        }
    }
}

}  // namespace
}  // namespace varnholt
