// Deleting inside one folder only: what a removal may take, and the links it
// must go around. The links come from ctest's link_fixture; Wine shows Unix
// links as Windows would show links, but follows a link to a file and removes
// what a folder link points at, so a link there is kept rather than removed.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "support/link_fixture.h"
#include "support/temp_folder.h"
#include "util/removal.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::TempFolder;
using testing::WriteBytes;

// Plain files and folders inside: what each removal takes and what it refuses.
TEST(ConfinedRemovalTest, TakesOnlyWhatItIsAskedFor) {
    TempFolder root;
    const std::wstring folder = root / L"Varnholt";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\empty").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\full").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(folder + L"\\full\\a.dat", "a"));
    ASSERT_TRUE(WriteBytes(folder + L"\\read-only.dat", "r"));
    ASSERT_TRUE(::SetFileAttributesW((folder + L"\\read-only.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteBytes(root / L"beside.dat", "b"));
    const ConfinedRemoval removal(folder);

    using Remove = Removal (ConfinedRemoval::*)(const std::wstring&) const;
    const struct {
        const char* name;
        Remove remove;
        std::wstring path;
        Removal outcome;
        bool goneAfter;
    } cases[] = {
        {"a read-only file", &ConfinedRemoval::RemoveFile, folder + L"\\read-only.dat", Removal::kRemoved, true},
        {"nothing there", &ConfinedRemoval::RemoveFile, folder + L"\\missing.dat", Removal::kAbsent, true},
        {"below a missing folder", &ConfinedRemoval::RemoveFile, folder + L"\\missing\\a.dat", Removal::kAbsent, true},
        {"a folder asked for as a file", &ConfinedRemoval::RemoveFile, folder + L"\\empty", Removal::kFailed, false},
        {"a file asked for as a folder", &ConfinedRemoval::RemoveFolder, folder + L"\\full\\a.dat", Removal::kFailed,
         false},
        {"a folder that is not empty", &ConfinedRemoval::RemoveEmptyFolder, folder + L"\\full", Removal::kFailed,
         false},
        {"an empty folder", &ConfinedRemoval::RemoveEmptyFolder, folder + L"\\empty", Removal::kRemoved, true},
        {"a file beside the folder", &ConfinedRemoval::RemoveFile, root / L"beside.dat", Removal::kKept, false},
        {"beside, reached through ..", &ConfinedRemoval::RemoveFile, folder + L"\\..\\beside.dat", Removal::kKept,
         false},
        {"the folder itself", &ConfinedRemoval::RemoveEmptyFolder, folder, Removal::kKept, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((removal.*c.remove)(c.path), c.outcome);
        EXPECT_EQ(Exists(c.path), !c.goneAfter);
    }
}

// Every kind of link a player makes: none of what they lead to changes. A link
// itself may go as a link (Windows) or stay (Wine); one that stays is kept,
// and named by the outermost link on its way.
TEST(ConfinedRemovalTest, GoesAroundLinks) {
    const std::wstring folder = testing::LinkFixture(L"util") + L"\\Varnholt";
    if (!testing::IsFolderLink(folder + L"\\data")) GTEST_SKIP() << "no links: ctest makes them before this test";
    const ConfinedRemoval removal(folder);

    using Remove = Removal (ConfinedRemoval::*)(const std::wstring&) const;
    const struct {
        const char* name;
        Remove remove;
        std::wstring relative;
        bool mayGoAsALink;  // else it is always kept
        std::wstring keptAs;
    } cases[] = {
        {"a link to a file", &ConfinedRemoval::RemoveFile, L"s\\000.dat", true, L"s\\000.dat"},
        {"a link to an empty folder", &ConfinedRemoval::RemoveFolder, L"mark", true, L"mark"},
        {"a link to a folder with files", &ConfinedRemoval::RemoveFolder, L"screenshot", true, L"screenshot"},
        {"a link is no empty folder", &ConfinedRemoval::RemoveEmptyFolder, L"launcher.chunks", false,
         L"launcher.chunks"},
        {"a file under a linked folder", &ConfinedRemoval::RemoveFileAndPrune, L"data\\world.pak", false, L"data"},
        {"a file through a link, pictured as a file", &ConfinedRemoval::RemoveFile, L"screenshot\\shot.jpg", false,
         L"screenshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder + L"\\" + c.relative;
        if (!Exists(path)) continue;  // gone as a link in an earlier case
        const Removal outcome = (removal.*c.remove)(path);
        if (outcome == Removal::kKept) {
            EXPECT_TRUE(Exists(path));
            EXPECT_EQ(removal.KeptAs(path), c.keptAs);
        } else {
            EXPECT_TRUE(c.mayGoAsALink) << ::testing::PrintToString(outcome);
            EXPECT_EQ(outcome, Removal::kRemoved);
        }
    }
    testing::ExpectUntouched(testing::OutsideOf(L"util"));
}

}  // namespace
}  // namespace varnholt
