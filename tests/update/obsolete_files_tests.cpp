// The files a release drops: they go, but never through a link.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/installation_fixture.h"
#include "support/link_fixture.h"
#include "support/temp_folder.h"
#include "update/obsolete_files.h"

namespace varnholt {
namespace {

using testing::Exists;

std::vector<ManifestEntry> Listing(const std::vector<std::wstring>& paths) {
    std::vector<ManifestEntry> entries;
    for (const std::wstring& path : paths) entries.push_back(ManifestEntry{path, 1, std::string(64, 'a'), {}});
    return entries;
}

// A dropped link to a file and a dropped file of a linked data folder stay
// with what they lead to, and are named; a plain dropped file goes with the
// folder it leaves empty.
TEST(DroppedFiles, NothingOutsideIsTouched) {
    const std::wstring folder = testing::LinkFixture(L"dropped") + L"\\Varnholt";
    if (!testing::IsFolderLink(folder + L"\\data")) GTEST_SKIP() << "no links: ctest makes them before this test";
    ASSERT_TRUE(testing::WriteTree(folder, {L"old/gone.dat", L"kept.dat"}));

    std::vector<std::wstring> kept = RemoveObsoleteFiles(
        folder, Listing({L"s/000.dat", L"data/world.pak", L"old/gone.dat", L"kept.dat"}), Listing({L"kept.dat"}));

    testing::ExpectUntouched(testing::OutsideOf(L"dropped"));
    EXPECT_FALSE(Exists(folder + L"\\old"));
    EXPECT_TRUE(Exists(folder + L"\\kept.dat"));
    std::vector<std::wstring> stayed = {L"data"};
    if (Exists(folder + L"\\s\\000.dat")) stayed.insert(stayed.begin(), L"s\\000.dat");
    EXPECT_EQ(kept, stayed);
}

// A dropped file whose download was cut off before its ".part" began left
// only the folders made for it: they go, and a folder the player put a file
// in stays.
TEST(DroppedFiles, FoldersMadeForAFileThatNeverArrivedGo) {
    const testing::TempFolder temp;
    const std::wstring folder = temp.path();
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\new").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\new\\deep").c_str(), nullptr));
    ASSERT_TRUE(testing::WriteTree(folder, {L"mine/notes.txt", L"kept.dat"}));

    RemoveObsoleteFiles(folder, Listing({L"new/deep/added.pak", L"mine/added.pak", L"kept.dat"}),
                        Listing({L"kept.dat"}));

    EXPECT_FALSE(Exists(folder + L"\\new"));
    EXPECT_TRUE(Exists(folder + L"\\mine\\notes.txt"));
    EXPECT_TRUE(Exists(folder + L"\\kept.dat"));
}

}  // namespace
}  // namespace varnholt
