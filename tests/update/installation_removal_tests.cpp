// Removing an installation: what the launcher put there goes, the player's
// protected files stay unless asked for, and what it never installed stays.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/installation_fixture.h"
#include "support/link_fixture.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "update/installation_removal.h"

using namespace varnholt;
using varnholt::testing::Exists;
using varnholt::testing::ReadBytes;
using varnholt::testing::StateFileListing;
using varnholt::testing::TempFolder;
using varnholt::testing::TreeContents;
using varnholt::testing::WriteBytes;
using varnholt::testing::WriteTree;

namespace {

using Paths = std::vector<std::wstring>;

// The release lists one of the player's protected files too (a default it
// ships); the launcher never touched it, so it is the player's.
const Paths kListed = {L"VarnholtLauncher.exe", L"TalvorDistribute.exe", L"readme.txt", L"data/world.pak",
                       L"data/maps/varnholt.map", L"interface.cfg"};
// Left by the launcher's own work: the news cache, a self-update, a download.
const Paths kLaunchersOwn = {L"launcher.notes.json", L"VarnholtLauncher.exe.old", L"data/world.pak.part",
                             L"VarnholtLauncher.exe.part"};
const Paths kPlayers = {L"talvor.cfg", L"syslog.txt", L"screenshot/shot 1.jpg", L"screenshot/2024/shot 2.jpg",
                        L"mark/"};
const Paths kNeverInstalled = {L"my notes.txt", L"data/mods/mine.pak"};

class RemovalTest : public ::testing::Test {
protected:
    void Install(bool withNeverInstalled = true) {
        ASSERT_TRUE(WriteTree(folder, kListed));
        ASSERT_TRUE(WriteTree(folder, kLaunchersOwn));
        ASSERT_TRUE(WriteTree(folder, kPlayers));
        if (withNeverInstalled) {
            ASSERT_TRUE(WriteTree(folder, kNeverInstalled));
        }
        ASSERT_TRUE(WriteBytes(folder + L"\\launcher.state.json", StateFileListing(L"1.0.7", kListed)));
    }

    TempFolder root;
    std::wstring folder = root / L"Varnholt";
    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)); }
};

TEST_F(RemovalTest, KeepsWhatIsNotTheLaunchers) {
    const struct {
        const char* name;
        bool withPlayerFiles, withNeverInstalled;
        Paths left;
        bool playerKept, otherKept, folderRemoved;
    } cases[] = {
        {"settings kept",
         false,
         true,
         {L"data\\mods\\mine.pak", L"interface.cfg", L"mark\\", L"my notes.txt", L"screenshot\\2024\\shot 2.jpg",
          L"screenshot\\shot 1.jpg", L"syslog.txt", L"talvor.cfg"},
         true,
         true,
         false},
        {"settings deleted", true, true, {L"data\\mods\\mine.pak", L"my notes.txt"}, false, true, false},
        {"only the player's left",
         false,
         false,
         {L"interface.cfg", L"mark\\", L"screenshot\\2024\\shot 2.jpg", L"screenshot\\shot 1.jpg", L"syslog.txt",
          L"talvor.cfg"},
         true,
         false,
         false},
        {"nothing left", true, false, {}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        Install(c.withNeverInstalled);

        const RemovalResult result = RemoveInstallation(folder, c.withPlayerFiles);

        EXPECT_EQ(TreeContents(folder), c.left);
        EXPECT_TRUE(result.notRemoved.empty());
        EXPECT_EQ(result.playerFilesKept, c.playerKept);
        EXPECT_EQ(result.otherFilesKept, c.otherKept);
        EXPECT_EQ(result.folderRemoved, c.folderRemoved);
        EXPECT_EQ(Exists(folder), !c.folderRemoved);
        TempFolder::RemoveTree(folder);
    }
}

// A file that a program holds open cannot go: the launcher and its state file
// stay with it, so that a second run finishes the job once it is free.
TEST_F(RemovalTest, AHeldFileKeepsTheLauncherForAnotherRun) {
    Install();
    {
        const varnholt::testing::FileHolder holder(folder + L"\\data\\world.pak");
        ASSERT_TRUE(holder.held());
        const RemovalResult first = RemoveInstallation(folder, false);
        EXPECT_EQ(first.notRemoved, Paths{L"data\\world.pak"});
        EXPECT_FALSE(first.folderRemoved);
        for (const wchar_t* kept : {L"VarnholtLauncher.exe", L"launcher.state.json", L"launcher.notes.json",
                                    L"data\\world.pak", L"talvor.cfg"})
            EXPECT_TRUE(Exists(folder + L"\\" + kept)) << kept;
        for (const wchar_t* gone : {L"TalvorDistribute.exe", L"readme.txt", L"data\\maps", L"data\\world.pak.part"})
            EXPECT_FALSE(Exists(folder + L"\\" + gone)) << gone;
    }
    const RemovalResult second = RemoveInstallation(folder, true);
    EXPECT_TRUE(second.notRemoved.empty());
    EXPECT_EQ(TreeContents(folder), (Paths{L"data\\mods\\mine.pak", L"my notes.txt"}));
}

// An uninstall while an update was under way: the files it already moved in
// and the ".part" files of those in flight are the launcher's too, named by
// its apply record, and nothing is left that the report would call the
// player's own.
TEST_F(RemovalTest, AnUpdateUnderWayGoesWithTheInstallation) {
    Install(false);
    ASSERT_TRUE(WriteTree(folder, {L"new/added.pak", L"big/b1.bin.part", L"data/maps/varnholt.map.part"}));
    ASSERT_TRUE(WriteBytes(folder + L"\\launcher.apply.json",
                           "{\"applying\":\"1.0.8\",\"files\":[\"data/maps/varnholt.map\",\"big/b1.bin\","
                           "\"new/added.pak\"]}"));
    const RemovalResult result = RemoveInstallation(folder, true);
    EXPECT_EQ(TreeContents(folder), Paths{});
    EXPECT_TRUE(result.notRemoved.empty());
    EXPECT_FALSE(result.otherFilesKept);
    EXPECT_TRUE(result.folderRemoved);
}

// Without a state file no release is known: only the launcher and its
// bookkeeping are surely the launcher's.
TEST_F(RemovalTest, WithoutAStateFileOnlyTheLauncherGoes) {
    Install();
    ASSERT_TRUE(::DeleteFileW((folder + L"\\launcher.state.json").c_str()));
    const RemovalResult result = RemoveInstallation(folder, false);
    EXPECT_TRUE(result.notRemoved.empty());
    EXPECT_TRUE(result.otherFilesKept);
    for (const wchar_t* gone : {L"VarnholtLauncher.exe", L"VarnholtLauncher.exe.old", L"launcher.notes.json"})
        EXPECT_FALSE(Exists(folder + L"\\" + gone)) << gone;
    for (const wchar_t* kept : {L"TalvorDistribute.exe", L"data\\world.pak", L"readme.txt"})
        EXPECT_TRUE(Exists(folder + L"\\" + kept)) << kept;
}

// A state file names files inside the folder only; anything else it says is
// dropped, and a read-only file of the launcher's goes all the same.
TEST_F(RemovalTest, StateFileReachesNothingOutside) {
    ASSERT_TRUE(WriteBytes(root / L"outside.txt", "the player's"));
    ASSERT_TRUE(WriteTree(folder, {L"readme.txt", L"VarnholtLauncher.exe"}));
    ASSERT_TRUE(::SetFileAttributesW((folder + L"\\readme.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteBytes(folder + L"\\launcher.state.json",
                           StateFileListing(L"1", {L"../outside.txt", L"data/../../outside.txt", L"readme.txt",
                                                   L"C:/outside.txt", L"VarnholtLauncher.exe"})));
    const RemovalResult result = RemoveInstallation(folder, true);
    EXPECT_TRUE(result.folderRemoved);
    EXPECT_EQ(ReadBytes(root / L"outside.txt"), "the player's");
}

// A screenshot folder that is a link to pictures kept elsewhere: with the box
// ticked the link goes, never what it points at. The build makes the link
// (update_link_fixture); Wine cannot. Wine cannot remove such a link either,
// so the link may stay, but then it is reported as kept, and the removal is
// complete all the same.
TEST(RemovalOfALink, ALinkedFolderIsRemovedAsALink) {
    std::wstring fixture = L"Z:" VARNHOLT_BINARY_DIR "/harness/link-fixture";
    std::replace(fixture.begin(), fixture.end(), L'/', L'\\');
    const std::wstring folder = fixture + L"\\Varnholt";
    const DWORD attributes = ::GetFileAttributesW((folder + L"\\screenshot").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no linked folder: ctest makes it before this test";
    ASSERT_TRUE(WriteBytes(folder + L"\\launcher.state.json", StateFileListing(L"1", {L"readme.txt"})));
    const RemovalResult result = RemoveInstallation(folder, true);
    EXPECT_EQ(ReadBytes(fixture + L"\\pictures\\shot.jpg"), "picture\n");
    EXPECT_TRUE(result.notRemoved.empty());
    if (Exists(folder + L"\\screenshot")) {
        EXPECT_EQ(result.keptLinks, Paths{L"screenshot"});
    } else {
        EXPECT_TRUE(result.notRemoved.empty());
        EXPECT_TRUE(result.folderRemoved);
    }
}

// The links a player makes (link_fixture): the release's files under a linked
// data folder, a link to a file, and, with the box ticked, linked screenshot,
// mark and chunk folders. What they lead to stays as it was; each link still
// there is reported as kept, once, and the removal is complete all the same.
TEST(RemovalOfALink, NothingOutsideIsTouched) {
    const std::wstring folder = varnholt::testing::LinkFixture(L"removal") + L"\\Varnholt";
    if (!varnholt::testing::IsFolderLink(folder + L"\\data"))
        GTEST_SKIP() << "no links: ctest makes them before this test";
    const Paths listed = {L"VarnholtLauncher.exe", L"readme.txt", L"s/000.dat", L"data/world.pak"};
    ASSERT_TRUE(WriteTree(folder, {L"VarnholtLauncher.exe", L"readme.txt", L"talvor.cfg"}));
    ASSERT_TRUE(WriteBytes(folder + L"\\launcher.state.json", StateFileListing(L"1", listed)));

    RemovalResult result = RemoveInstallation(folder, true);

    varnholt::testing::ExpectUntouched(varnholt::testing::OutsideOf(L"removal"));
    EXPECT_TRUE(result.notRemoved.empty());
    for (const wchar_t* gone : {L"VarnholtLauncher.exe", L"readme.txt", L"talvor.cfg", L"launcher.state.json"})
        EXPECT_FALSE(Exists(folder + L"\\" + gone)) << gone;
    Paths stayed;
    for (const wchar_t* link : {L"data", L"launcher.chunks", L"mark", L"s\\000.dat", L"screenshot"}) {
        if (Exists(folder + L"\\" + link)) stayed.push_back(link);
    }
    EXPECT_EQ(stayed.front(), L"data") << "a linked parent always stays";
    std::sort(result.keptLinks.begin(), result.keptLinks.end());
    EXPECT_EQ(result.keptLinks, stayed);
    EXPECT_FALSE(result.playerFilesKept) << "the links are reported as links";
    EXPECT_FALSE(result.otherFilesKept);
}

}  // namespace
