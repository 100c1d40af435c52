// The launcher's shortcuts, made in folders of the test's own and read back
// through the system's shell link, as the Start menu and the desktop read them.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <functional>
#include <string>

#include "install/install_folder.h"
#include "install/shortcuts.h"
#include "support/temp_folder.h"
#include "util/handles.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CreateDirectoryW fails on an existing folder, so each test starts with empty shortcut
        // folders.
        ASSERT_TRUE(::CreateDirectoryW(places.startMenu.c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(places.desktop.c_str(), nullptr));
        // A file named VarnholtLauncher.exe makes each folder an installation that still holds its
        // launcher; the two bytes are never run.
        for (const std::wstring& folder : {installed.path(), old.path()})
            ASSERT_TRUE(WriteBytes(folder + L"\\VarnholtLauncher.exe", "MZ"));
    }

    // Whether `link` starts the launcher in `folder` in it, with its icon.
    static void ExpectStartsLauncherIn(const std::wstring& link, const std::wstring& folder) {
        ShortcutLink read;
        ASSERT_TRUE(ReadShortcut(link, read)) << link;
        EXPECT_TRUE(SamePath(read.target, folder + L"\\VarnholtLauncher.exe")) << read.target;
        EXPECT_TRUE(SamePath(read.workingDir, folder)) << read.workingDir;
        EXPECT_TRUE(SamePath(read.iconPath, folder + L"\\VarnholtLauncher.exe")) << read.iconPath;
        EXPECT_EQ(read.iconIndex, 0);
        EXPECT_EQ(read.arguments, L"");
    }

    TempFolder user;
    // Members are built in declaration order: user comes before places, and places before the two
    // link paths that read it.
    ShortcutPlaces places{user / L"Programs", user / L"Desktop"};
    std::wstring startMenuLink = places.startMenu + L"\\Varnholt.lnk";
    std::wstring desktopLink = places.desktop + L"\\Varnholt.lnk";
    // installed is where the shortcuts should point; old is a second installation that keeps its
    // launcher.
    TempFolder installed;
    TempFolder old;
};

TEST_F(ShortcutsTest, StartMenuAlwaysDesktopWhenAsked) {
    // false asks for no desktop link; the Start menu link is made regardless.
    MakeShortcuts(places, installed.path(), false);
    ExpectStartsLauncherIn(startMenuLink, installed.path());
    EXPECT_FALSE(Exists(desktopLink));

    MakeShortcuts(places, installed.path(), true);
    ExpectStartsLauncherIn(startMenuLink, installed.path());
    ExpectStartsLauncherIn(desktopLink, installed.path());
}

// A shortcut as any program (or the player) may have made it.
void WriteLink(const std::wstring& link, const std::wstring& target, const std::wstring& workingDir,
               const std::wstring& arguments = L"", const std::wstring& icon = L"") {
    // Declared first, so COM stays set up until both interface pointers, destroyed in reverse
    // order, are released.
    const ComScope com;
    Microsoft::WRL::ComPtr<IShellLinkW> shell;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_PPV_ARGS(shell.GetAddressOf()))));
    Microsoft::WRL::ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(shell->SetPath(target.c_str())));
    ASSERT_TRUE(SUCCEEDED(shell->SetWorkingDirectory(workingDir.c_str())));
    ASSERT_TRUE(SUCCEEDED(shell->SetArguments(arguments.c_str())));
    if (!icon.empty()) {
        ASSERT_TRUE(SUCCEEDED(shell->SetIconLocation(icon.c_str(), 0)));
    }
    // Saving goes through IPersistFile, reached by QueryInterface on the link.
    ASSERT_TRUE(SUCCEEDED(shell.As(&file)));
    ASSERT_TRUE(SUCCEEDED(file->Save(link.c_str(), TRUE)));
}

// A file time long past, so that any rewrite shows.
constexpr FILETIME kLongAgo{0x0C3A0000u, 0x01C00000u};

// Only the last-write time changes; the null pointers leave the other times as they are.
// FILE_WRITE_ATTRIBUTES is all that SetFileTime needs.
void MakeLongAgo(const std::wstring& path) {
    const unique_hfile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &kLongAgo));
}

bool IsLongAgo(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A failed read counts as not long ago, so a missing file fails too.
    return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
           ::CompareFileTime(&data.ftLastWriteTime, &kLongAgo) == 0;
}

// What is at the shortcut's place decides: ours is kept or corrected; another
// live installation's, and anything with the player's own touch, stays.
TEST_F(ShortcutsTest, EnsureKeepsCorrectsOrLeavesAlone) {
    TempFolder other;
    ASSERT_TRUE(WriteBytes(other / L"notepad.exe", "MZ"));
    ASSERT_TRUE(WriteBytes(other / L"varnholt.ico", "icon"));
    TempFolder emptied;  // an installation the player moved away
    const std::wstring launcher = installed / L"VarnholtLauncher.exe";
    // Each case prepares the desktop link, then asks EnsureShortcut for it, either allowed or not
    // allowed to create a missing one. A missing link is written only when wanted. A link to the
    // launcher with another working folder, or to a folder without a launcher, is rewritten even
    // when no new link is wanted. Arguments, an icon of the player's, another target, or a file
    // that is no link at all keep it as it is, even when it is aimed at an emptied folder.
    const struct {
        const char* name;
        std::function<void(const std::wstring&)> before;
        bool createMissing;
        ShortcutChange expected;
    } cases[] = {
        {"missing and wanted", [](const std::wstring&) {}, true, ShortcutChange::kWritten},
        {"missing and not wanted", [](const std::wstring&) {}, false, ShortcutChange::kUnchanged},
        {"right already", [&](const std::wstring& link) { EnsureShortcut(link, installed.path(), true); }, true,
         ShortcutChange::kUnchanged},
        {"pointing at a folder left empty",
         [&](const std::wstring& link) { WriteLink(link, emptied / L"VarnholtLauncher.exe", emptied.path()); }, false,
         ShortcutChange::kWritten},
        {"pointing at a folder that is gone",
         [&](const std::wstring& link) {
             WriteLink(link, emptied / L"gone\\VarnholtLauncher.exe", emptied / L"gone");
         },
         false, ShortcutChange::kWritten},
        {"another working folder", [&](const std::wstring& link) { WriteLink(link, launcher, old.path()); }, true,
         ShortcutChange::kWritten},
        {"another live installation's",
         [&](const std::wstring& link) { WriteLink(link, old / L"VarnholtLauncher.exe", old.path()); }, true,
         ShortcutChange::kLeftAlone},
        {"the player's own arguments",
         [&](const std::wstring& link) { WriteLink(link, launcher, installed.path(), L"--windowed"); }, true,
         ShortcutChange::kLeftAlone},
        {"the player's own icon",
         [&](const std::wstring& link) {
             // Its target alone would get it rewritten, but the player's icon keeps it.
             WriteLink(link, emptied / L"VarnholtLauncher.exe", emptied.path(), L"", other / L"varnholt.ico");
         },
         true, ShortcutChange::kLeftAlone},
        {"starting another program",
         [&](const std::wstring& link) { WriteLink(link, other / L"notepad.exe", other.path()); }, true,
         ShortcutChange::kLeftAlone},
        {"not a shortcut at all", [](const std::wstring& link) { WriteBytes(link, "the player's own notes"); }, true,
         ShortcutChange::kLeftAlone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(desktopLink.c_str());
        c.before(desktopLink);
        const bool existed = Exists(desktopLink);
        // Back-dated so that a rewrite, which brings a fresh write time, shows against a file left
        // alone.
        if (existed) MakeLongAgo(desktopLink);

        EXPECT_EQ(EnsureShortcut(desktopLink, installed.path(), c.createMissing), c.expected);

        if (c.expected == ShortcutChange::kWritten) ExpectStartsLauncherIn(desktopLink, installed.path());
        // Otherwise the link exists just when it did before, and any link that did exist is
        // untouched.
        if (c.expected != ShortcutChange::kWritten) {
            EXPECT_EQ(Exists(desktopLink), existed);
            if (existed) {
                EXPECT_TRUE(IsLongAgo(desktopLink)) << "left as it was";
            }
        }
    }
}

// Once the game has moved away from the old folder, both shortcuts follow the
// new one, whether or not the player asked for a desktop shortcut this time.
TEST_F(ShortcutsTest, ShortcutsFollowTheGameWhenItMoves) {
    // old loses its launcher after getting both links, so it no longer counts as a live
    // installation.
    MakeShortcuts(places, old.path(), true);
    ASSERT_TRUE(::DeleteFileW((old / L"VarnholtLauncher.exe").c_str()));
    // No desktop link is asked for, yet the existing one moves too, since it points at no
    // launcher.
    MakeShortcuts(places, installed.path(), false);
    ExpectStartsLauncherIn(startMenuLink, installed.path());
    ExpectStartsLauncherIn(desktopLink, installed.path());
}

// A second installation that starts leaves the first one's shortcuts as they
// were, and its removal leaves them too.
TEST_F(ShortcutsTest, AnotherLiveInstallationKeepsItsShortcuts) {
    MakeShortcuts(places, old.path(), true);
    MakeLongAgo(startMenuLink);
    MakeLongAgo(desktopLink);
    MakeShortcuts(places, installed.path(), true);
    // This succeeds even though installed had no link of its own to remove.
    EXPECT_TRUE(RemoveShortcuts(places, installed.path()));
    for (const std::wstring& link : {startMenuLink, desktopLink}) {
        ExpectStartsLauncherIn(link, old.path());
        EXPECT_TRUE(IsLongAgo(link)) << link;
    }
}

TEST_F(ShortcutsTest, RemovesOnlyTheShortcutsOfThatFolder) {
    MakeShortcuts(places, installed.path(), true);
    // Neither link points at old, so removal for old touches none and still succeeds.
    EXPECT_TRUE(RemoveShortcuts(places, old.path()));
    EXPECT_TRUE(Exists(startMenuLink));
    EXPECT_TRUE(Exists(desktopLink));

    ASSERT_TRUE(::DeleteFileW(desktopLink.c_str()));
    // Now the desktop link points at old and the Start menu link at installed.
    ASSERT_EQ(EnsureShortcut(desktopLink, old.path(), true), ShortcutChange::kWritten);
    EXPECT_TRUE(RemoveShortcuts(places, installed.path()));
    EXPECT_FALSE(Exists(startMenuLink));
    ExpectStartsLauncherIn(desktopLink, old.path());

    // A plain file there is no link to old, so removal keeps its bytes.
    ASSERT_TRUE(WriteBytes(startMenuLink, "the player's own file"));
    EXPECT_TRUE(RemoveShortcuts(places, old.path()));
    EXPECT_FALSE(Exists(desktopLink));
    EXPECT_EQ(ReadBytes(startMenuLink), "the player's own file");

    // The player's own shortcut to the launcher, with arguments of theirs.
    WriteLink(desktopLink, old / L"VarnholtLauncher.exe", old.path(), L"--windowed");
    // Added arguments make this link the player's own, so it survives removal.
    EXPECT_TRUE(RemoveShortcuts(places, old.path()));
    EXPECT_TRUE(Exists(desktopLink));
}

// The player's own folders, as the system names them in this prefix; the
// shortcuts made there are removed again.
TEST_F(ShortcutsTest, ThePlayersFolders) {
    const ShortcutPlaces user = UserShortcutPlaces();
    ASSERT_FALSE(user.startMenu.empty());
    ASSERT_FALSE(user.desktop.empty());
    EXPECT_NE(user.startMenu.find(L"\\Start Menu\\Programs"), std::wstring::npos) << user.startMenu;
    const std::wstring link = user.startMenu + L"\\Varnholt.lnk";
    // These are the real folders of the current user, so a link already there fails the test
    // rather than being overwritten, and the links made here are removed at the end.
    ASSERT_FALSE(Exists(link)) << "left over from an earlier run";
    ASSERT_FALSE(Exists(user.desktop + L"\\Varnholt.lnk")) << "left over from an earlier run";
    MakeShortcuts(user, installed.path(), true);
    ExpectStartsLauncherIn(link, installed.path());
    ExpectStartsLauncherIn(user.desktop + L"\\Varnholt.lnk", installed.path());
    EXPECT_TRUE(RemoveShortcuts(user, installed.path()));
    EXPECT_FALSE(Exists(link));
    EXPECT_FALSE(Exists(user.desktop + L"\\Varnholt.lnk"));
}

}  // namespace
}  // namespace varnholt
