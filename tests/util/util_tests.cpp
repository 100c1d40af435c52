#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/path_forms.h"
#include "util/paths.h"
#include "util/removal.h"
#include "util/text.h"

using namespace varnholt;
using varnholt::testing::Exists;
using varnholt::testing::kTestShare;
using varnholt::testing::TempFolder;
using varnholt::testing::WriteBytes;

namespace {

// A scratch folder inside the launcher folder, removed with its contents.
class LauncherFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = MakeLauncherPath(L"scratch-" + std::wstring(name.begin(), name.end()));
        TempFolder::RemoveTree(root_);
    }
    void TearDown() override { TempFolder::RemoveTree(root_); }

    static void WriteFile(const std::wstring& path, const std::string& bytes) {
        ASSERT_TRUE(CreateParentDirs(path));
        ASSERT_TRUE(WriteBytes(path, bytes));
    }
    std::wstring root_;
};

// A module-path source that reports `path` the way GetModuleFileNameW does.
auto ModulePath(std::wstring path) {
    return [path](wchar_t* buffer, unsigned long size) -> unsigned long {
        if (path.size() < size) {
            path.copy(buffer, path.size());
            buffer[path.size()] = 0;
            ::SetLastError(ERROR_SUCCESS);
            return static_cast<unsigned long>(path.size());
        }
        path.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    };
}

}  // namespace

TEST(LauncherDir, FolderOfModulePath) {
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"C:\\Games\\Client\\launcher.exe")), L"C:\\Games\\Client");
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"C:\\launcher.exe")), L"C:");
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"launcher.exe")), L".");
    EXPECT_EQ(LauncherDirFromModule([](wchar_t*, unsigned long) -> unsigned long { return 0; }), L".");
    // Started from a network share or through an extended-length path.
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"\\\\server\\share\\launcher.exe")), L"\\\\server\\share");
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"\\\\?\\UNC\\server\\share\\Games\\launcher.exe")),
              L"\\\\?\\UNC\\server\\share\\Games");
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"\\\\?\\C:\\launcher.exe")), L"\\\\?\\C:");
    // How Wine names a program started from a network folder.
    EXPECT_EQ(LauncherDirFromModule(ModulePath(L"UNC\\server\\share\\launcher.exe")), L"\\\\server\\share");
}

TEST(LauncherDir, LongModulePathGrowsTheBuffer) {
    const std::wstring folder = L"C:\\" + std::wstring(600, L'a');
    EXPECT_EQ(LauncherDirFromModule(ModulePath(folder + L"\\x.exe")), folder);
    const std::wstring huge = L"C:\\" + std::wstring(40000, L'b') + L"\\x.exe";
    EXPECT_EQ(LauncherDirFromModule(ModulePath(huge)), L".");
}

TEST(LauncherDir, RealFolderAndJoinedPaths) {
    const std::wstring& dir = GetLauncherDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), L'\\');
    EXPECT_EQ(MakeLauncherPath(L"pack/x.dat"), dir + L"\\pack\\x.dat");
    EXPECT_EQ(MakeLauncherPath(L""), dir + L"\\");
    EXPECT_EQ(MakeLauncherPath(L"a\\..\\b"), dir + L"\\a\\..\\b");
}

TEST_F(LauncherFolderTest, CreateParentDirsMakesEveryLevelOnce) {
    const std::wstring file = root_ + L"\\a\\b\\c.txt";
    EXPECT_TRUE(CreateParentDirs(file));
    EXPECT_TRUE(Exists(root_ + L"\\a\\b"));
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(CreateParentDirs(file));  // already there
    EXPECT_TRUE(CreateParentDirs(L"bare-name.txt"));
}

TEST_F(LauncherFolderTest, CreateParentDirsFailsBelowAFile) {
    WriteFile(root_ + L"\\plain", "x");
    EXPECT_FALSE(CreateParentDirs(root_ + L"\\plain\\sub\\c.txt"));
}

TEST_F(LauncherFolderTest, ReadWholeFileHonoursTheCap) {
    const std::wstring exact = root_ + L"\\exact.bin";
    const std::wstring over = root_ + L"\\over.bin";
    WriteFile(exact, std::string(262144, 'x'));
    WriteFile(over, std::string(262145, 'x'));
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(exact, bytes, 262144));
    EXPECT_EQ(bytes.size(), 262144u);
    EXPECT_FALSE(ReadWholeFile(over, bytes, 262144));
    EXPECT_FALSE(ReadWholeFile(root_ + L"\\missing.bin", bytes, 262144));

    WriteFile(root_ + L"\\empty.bin", "");
    bytes = "stale";
    EXPECT_TRUE(ReadWholeFile(root_ + L"\\empty.bin", bytes, 10));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(LauncherFolderTest, ReadWholeFileRefusesAFileOpenForWriting) {
    const std::wstring path = root_ + L"\\busy.bin";
    WriteFile(path, "data");
    unique_hfile writer(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    std::string bytes;
    EXPECT_FALSE(ReadWholeFile(path, bytes, 100));
}

TEST_F(LauncherFolderTest, DeleteFileAndPruneRemovesEmptiedFolders) {
    const std::wstring inner = root_ + L"\\outer\\inner\\file.dat";
    WriteFile(inner, "1");
    DeleteFileAndPrune(inner);
    EXPECT_FALSE(Exists(root_ + L"\\outer"));
    EXPECT_FALSE(Exists(root_));  // emptied too: only the launcher folder itself stays
    EXPECT_TRUE(Exists(GetLauncherDir()));
}

TEST_F(LauncherFolderTest, DeleteFileAndPruneKeepsFoldersWithOtherFiles) {
    const std::wstring inner = root_ + L"\\outer\\inner\\file.dat";
    WriteFile(inner, "1");
    WriteFile(root_ + L"\\outer\\keep.dat", "2");
    DeleteFileAndPrune(inner);
    EXPECT_FALSE(Exists(root_ + L"\\outer\\inner"));
    EXPECT_TRUE(Exists(root_ + L"\\outer\\keep.dat"));

    DeleteFileAndPrune(root_ + L"\\outer\\missing.dat");  // nothing to delete: nothing else touched
    EXPECT_TRUE(Exists(root_ + L"\\outer"));
}

TEST_F(LauncherFolderTest, WriteWholeFileReplacesInOneStep) {
    const std::wstring path = root_ + L"\\sub\\file.cfg";
    ASSERT_TRUE(WriteWholeFile(path, "first"));
    ASSERT_TRUE(WriteWholeFile(path, "second, longer"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes, 100));
    EXPECT_EQ(bytes, "second, longer");
    EXPECT_FALSE(Exists(path + L".part"));
    ASSERT_TRUE(WriteWholeFile(path, ""));
    ASSERT_TRUE(ReadWholeFile(path, bytes, 100));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(LauncherFolderTest, WriteWholeFileFailureKeepsTheOldFile) {
    const std::wstring path = root_ + L"\\kept.cfg";
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    {
        // A reader that allows no deletion makes the final move fail.
        unique_hfile reader(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        ASSERT_TRUE(reader);
        EXPECT_FALSE(WriteWholeFile(path, "new"));
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes, 100));
    EXPECT_EQ(bytes, "old");
    EXPECT_FALSE(Exists(path + L".part"));
    EXPECT_FALSE(WriteWholeFile(root_ + L"\\kept.cfg\\below-a-file", "x"));
}

namespace {

// Folder names of 70 units, `count` deep: past MAX_PATH from four on.
std::wstring DeepFolders(int count) {
    std::wstring folders;
    for (int i = 0; i < count; ++i) folders += L"\\" + std::wstring(69, static_cast<wchar_t>(L'a' + i)) + L"x";
    return folders;
}

}  // namespace

// The file a ".part" is written for, in whatever letter case the ending has.
TEST(PartTarget, StripsOnlyATrailingPartEnding) {
    const struct {
        std::wstring_view path;
        std::wstring_view target;
    } cases[] = {
        {L"data/world.pak.part", L"data/world.pak"},
        {L"data/World.PAK.Part", L"data/World.PAK"},
        {L"twice.part.part", L"twice.part"},
        {L"x.part", L"x"},
        {L".part", L""},  // nothing before the ending names no file
        {L"world.pak", L""},
        {L"world.par", L""},
        {L"part", L""},
        {L"world.part.pak", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(PartTarget(c.path), c.target) << Utf16ToUtf8(std::wstring(c.path));
}

TEST(ExtendedLength, OnlyLongPathsChangeAndAreNormalisedFirst) {
    const std::wstring deep = DeepFolders(4);  // 284 units
    struct Case {
        const char* name;
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        {"short drive path", L"C:\\Games\\x.dat", L"C:\\Games\\x.dat"},
        {"short relative path", L"Games/x.dat", L"Games/x.dat"},
        {"long drive path", L"C:" + deep + L"\\x.dat", L"\\\\?\\C:" + deep + L"\\x.dat"},
        {"long, with the separators and names the system rewrites", L"C:" + deep + L"/sub/../x.dat.",
         L"\\\\?\\C:" + deep + L"\\x.dat"},
        {"long network path", L"\\\\server\\share" + deep + L"\\x.dat",
         L"\\\\?\\UNC\\server\\share" + deep + L"\\x.dat"},
        {"already extended: taken literally", L"\\\\?\\C:" + deep + L"\\..\\x.dat",
         L"\\\\?\\C:" + deep + L"\\..\\x.dat"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtendedLengthPath(c.path), c.expected) << c.name;
}

// A folder whose parent is a volume root needs nothing created, in any form.
TEST(VolumeRoots, NothingIsCreatedThere) {
    ASSERT_TRUE(Exists(kTestShare)) << "wine-run serves the test share";
    for (const std::wstring& path : {std::wstring(L"C:\\x.txt"), std::wstring(L"\\\\?\\C:\\x.txt"),
                                     std::wstring(kTestShare) + L"\\x.txt",
                                     AddExtendedLengthPrefix(kTestShare) + L"\\x.txt"}) {
        EXPECT_TRUE(CreateParentDirs(path)) << path;
        EXPECT_FALSE(Exists(path)) << path;
    }
}

// Files far past MAX_PATH, on a drive and on a network share, each reached as
// given and through its extended-length form; the pruning floor may be
// spelled in the other form and still holds.
TEST_F(LauncherFolderTest, FileOperationsPastMaxPathInEveryForm) {
    ASSERT_TRUE(Exists(kTestShare)) << "wine-run serves the test share";
    TempFolder share(kTestShare);
    ASSERT_FALSE(share.path().empty());
    ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
    struct Case {
        const char* name;
        std::wstring floor;
        bool extendedPath;   // the file's path in the extended-length form
        bool extendedFloor;  // the floor in that form
    };
    const Case cases[] = {
        {"drive", root_ + L"\\plain", false, false},
        {"drive through \\\\?\\", root_ + L"\\path-extended", true, false},
        {"drive, floor through \\\\?\\", root_ + L"\\floor-extended", false, true},
        {"share", share / L"plain", false, false},
        {"share through \\\\?\\UNC", share / L"path-extended", true, false},
        {"share, floor through \\\\?\\UNC", share / L"floor-extended", false, true},
    };
    const std::wstring deep = DeepFolders(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(::CreateDirectoryW(c.floor.c_str(), nullptr));
        const std::wstring floor = c.extendedFloor ? AddExtendedLengthPrefix(c.floor) : c.floor;
        const std::wstring path = (c.extendedPath ? AddExtendedLengthPrefix(c.floor) : c.floor) + deep + L"\\x.cfg";
        ASSERT_GT(path.size(), 300u);

        ASSERT_TRUE(WriteWholeFile(path, "first"));
        ASSERT_TRUE(WriteWholeFile(path, "second"));
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes, 100));
        EXPECT_EQ(bytes, "second");
        EXPECT_FALSE(Exists(path + L".part"));

        DeleteFileAndPrune(path, floor);
        EXPECT_FALSE(Exists(c.floor + deep.substr(0, 71))) << "the emptied folders go";
        EXPECT_TRUE(Exists(c.floor)) << "the floor stays, empty as it is";
    }
}

// The existing part of a path comes back in its long form, the missing rest
// as given, in every spelling of a folder; a missing network share stays as
// it was written.
TEST_F(LauncherFolderTest, LongPathNameResolvesWhatExistsAndKeepsTheRest) {
    ASSERT_TRUE(Exists(kTestShare)) << "wine-run serves the test share";
    TempFolder share(kTestShare);
    ASSERT_FALSE(share.path().empty());
    const std::wstring drive = root_ + L"\\Long Folder Name";
    ASSERT_TRUE(CreateParentDirs(drive + L"\\x"));
    // Wine gives no 8.3 alias on a network folder (the copy of these tests
    // that runs from the share); the long name stands in there.
    wchar_t alias[MAX_PATH] = {};
    if (::GetShortPathNameW(drive.c_str(), alias, MAX_PATH) == 0) drive.copy(alias, drive.size());
    const std::wstring tail = L"\\missing\\file.txt";
    struct Case {
        const char* name;
        std::wstring given;
        std::wstring expected;
    };
    const Case cases[] = {
        {"drive", drive + tail, drive + tail},
        {"short alias", alias + tail, drive + tail},
        {"drive through \\\\?\\", AddExtendedLengthPrefix(drive) + tail, AddExtendedLengthPrefix(drive) + tail},
        {"share", share.path() + tail, share.path() + tail},
        {"missing share", L"\\\\localhost\\no-such-share" + tail, L"\\\\localhost\\no-such-share" + tail},
        {"bare file name", L"file.txt", L"file.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PathsEqualIgnoringCase(LongPathName(c.given), c.expected)) << LongPathName(c.given);
    }
}

// A size for files only: nothing there and a folder both read as -1, so a
// caller comparing with a listed size never takes a folder for an empty file.
TEST_F(LauncherFolderTest, QueryFileSizeOfFilesOnly) {
    WriteFile(root_ + L"\\empty.dat", "");
    WriteFile(root_ + L"\\five.dat", "12345");
    WriteFile(root_ + L"\\folder\\inside.dat", "1");
    EXPECT_EQ(QueryFileSize(root_ + L"\\empty.dat"), 0);
    EXPECT_EQ(QueryFileSize(root_ + L"\\five.dat"), 5);
    EXPECT_EQ(QueryFileSize(root_ + L"\\folder"), -1);
    EXPECT_EQ(QueryFileSize(root_ + L"\\missing.dat"), -1);
}

TEST_F(LauncherFolderTest, PruningNeverLeavesTheFloor) {
    const std::wstring floor = root_ + L"\\floor";
    WriteFile(floor + L"\\keep.dat", "1");
    const std::wstring elsewhere = root_ + L"\\elsewhere\\deeper\\file.dat";
    WriteFile(elsewhere, "2");
    EXPECT_EQ(DeleteFileAndPrune(elsewhere, floor), Removal::kKept);
    EXPECT_TRUE(Exists(elsewhere)) << "outside the floor: nothing is deleted";

    const std::wstring beside = root_ + L"\\floor-sibling\\file.dat";  // shares the floor's text, not its folder
    WriteFile(beside, "3");
    EXPECT_EQ(DeleteFileAndPrune(beside, floor), Removal::kKept);
    EXPECT_TRUE(Exists(beside));

    const std::wstring inside = floor + L"\\inner\\file.dat";
    WriteFile(inside, "4");
    EXPECT_EQ(DeleteFileAndPrune(inside, floor), Removal::kRemoved);
    EXPECT_FALSE(Exists(floor + L"\\inner"));
    EXPECT_TRUE(Exists(floor + L"\\keep.dat"));
}

// Runs only in the copy that the next test starts from the network share.
TEST(NetworkLauncherFolder, DISABLED_IsTheShare) {
    const std::wstring share = kTestShare;
    ASSERT_GT(GetLauncherDir().size(), share.size());
    EXPECT_TRUE(PathsEqualIgnoringCase(std::wstring_view(GetLauncherDir()).substr(0, share.size()), share))
        << GetLauncherDir();
}

// A launcher started from a network folder: every file operation relative to
// its folder (the settings, the state file, the news cache, the downloads)
// works there. The same tests run in a copy of this program on the share.
TEST(NetworkLauncherFolder, FileOperationsWorkThere) {
    ASSERT_TRUE(Exists(kTestShare)) << "wine-run serves the test share";
    TempFolder share(kTestShare);
    const std::wstring copy = share / L"util_tests.exe";
    const TempFolder local;  // gtest writes no report to a network path
    const std::wstring results = local / L"results.xml";
    ASSERT_TRUE(::CopyFileW(GetOwnExecutablePath().c_str(), copy.c_str(), TRUE));
    std::wstring command = L"\"" + copy + L"\" --gtest_also_run_disabled_tests --gtest_filter="
                           L"NetworkLauncherFolder.DISABLED_IsTheShare:LauncherDir.*:LauncherFolderTest.*"
                           L" --gtest_output=xml:" + results;
    const varnholt::testing::ChildProcess process(command, copy.c_str(), share.path().c_str());
    ASSERT_TRUE(process) << "error " << process.error();
    ASSERT_EQ(::WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, 0u) << "the copy on the share failed; its output is above";

    // A filter that matches nothing passes too: the copy must have run the
    // share's own check and the folder tests.
    const std::string report = varnholt::testing::ReadBytes(results);
    const auto ran = [&report](const std::string& name) {
        const std::size_t at = report.find("<testcase name=\"" + name + "\"");
        return at != std::string::npos && report.substr(at, report.find('>', at) - at).find("status=\"run\"") !=
                                              std::string::npos;
    };
    EXPECT_TRUE(ran("DISABLED_IsTheShare")) << report;
    EXPECT_TRUE(ran("FileOperationsPastMaxPathInEveryForm")) << report;
    EXPECT_TRUE(ran("FolderOfModulePath")) << report;
}

TEST(Text, Utf8Conversions) {
    EXPECT_EQ(Utf16ToUtf8(L""), "");
    EXPECT_EQ(Utf8ToUtf16(""), L"");
    EXPECT_EQ(Utf16ToUtf8(L"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9"), L"\u00e9");
    EXPECT_EQ(Utf8ToUtf16("\xFF"), L"\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD83D))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

TEST(Text, FormatToBufferFitsOrFailsEmpty) {
    char narrow[32];
    EXPECT_EQ(FormatToBuffer(narrow, "%.3f", 0.5), 5);
    EXPECT_STREQ(narrow, "0.500");
    wchar_t wide[64];
    EXPECT_EQ(FormatToBuffer(wide, L"%d x %d", 1920, 1080), 11);
    EXPECT_STREQ(wide, L"1920 x 1080");
    wchar_t small[8];
    EXPECT_EQ(FormatToBuffer(small, L"%s", L"1234567"), 7);  // exactly fills with its zero
    EXPECT_EQ(FormatToBuffer(small, L"%s", L"12345678"), -1);
    EXPECT_STREQ(small, L"");
}

// The support log: stamped lines, and one older file once the cap is reached.
TEST(SupportLog, AppendsStampedLinesAndKeepsOneOlderFile) {
    const std::wstring folder = MakeLauncherPath(L"log-test");
    const std::wstring path = folder + L"\\nested\\launcher.log";
    const std::wstring older = folder + L"\\nested\\launcher.old.log";
    ::DeleteFileW(path.c_str());
    ::DeleteFileW(older.c_str());
    RedirectLogForTesting(path, 200);
    EXPECT_EQ(LogFilePath(), path);

    LogLine(L"first \u00E4");
    LogFormat(L"second %d of %ls", 2, L"three");
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes, 4096));  // the folder was made for it
    const std::size_t firstEnd = bytes.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    // "YYYY-MM-DD hh:mm:ss.mmm [pid] text"
    EXPECT_EQ(bytes[4], '-');
    EXPECT_EQ(bytes[19], '.');
    EXPECT_NE(bytes.find("] first \xC3\xA4\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("] second 2 of three\r\n"), std::string::npos);

    LogLine(std::wstring(150, L'x'));  // would pass the cap: the log moves aside
    std::string moved, fresh;
    ASSERT_TRUE(ReadWholeFile(older, moved, 4096));
    ASSERT_TRUE(ReadWholeFile(path, fresh, 4096));
    EXPECT_EQ(moved, bytes);
    EXPECT_NE(fresh.find(std::string(150, 'x')), std::string::npos);
    EXPECT_LE(fresh.size(), 200u);

    LogLine(std::wstring(150, L'y'));  // and again: only one older file is kept
    ASSERT_TRUE(ReadWholeFile(older, moved, 4096));
    EXPECT_EQ(moved, fresh);

    ::DeleteFileW(path.c_str());
    ::DeleteFileW(older.c_str());
    ::RemoveDirectoryW((folder + L"\\nested").c_str());
    ::RemoveDirectoryW(folder.c_str());
}

// A log folder past MAX_PATH (a long user profile path) is written and moved
// aside like any other.
TEST_F(LauncherFolderTest, SupportLogPastMaxPath) {
    const std::wstring folder = root_ + DeepFolders(4);
    const std::wstring path = folder + L"\\launcher.log";
    const std::wstring older = folder + L"\\launcher.old.log";
    ASSERT_GT(path.size(), 300u);
    RedirectLogForTesting(path, 200);

    LogLine(std::wstring(150, L'x'));
    LogLine(std::wstring(150, L'y'));  // would pass the cap: the first line moves aside
    std::string moved, fresh;
    ASSERT_TRUE(ReadWholeFile(older, moved, 4096));
    ASSERT_TRUE(ReadWholeFile(path, fresh, 4096));
    EXPECT_NE(moved.find(std::string(150, 'x')), std::string::npos);
    EXPECT_NE(fresh.find(std::string(150, 'y')), std::string::npos);
    EXPECT_EQ(fresh.find('x'), std::string::npos);

    DeleteFileAndPrune(older, root_);
    DeleteFileAndPrune(path, root_);
}

// When the log cannot be moved aside, it starts over instead of growing past
// its cap; what stands at the older name is left alone.
TEST_F(LauncherFolderTest, SupportLogThatCannotMoveAsideStartsOver) {
    const std::wstring path = root_ + L"\\launcher.log";
    const std::wstring older = root_ + L"\\launcher.old.log";
    WriteFile(older + L"\\keep.txt", "k");  // a folder in the older file's way
    RedirectLogForTesting(path, 200);

    for (const wchar_t letter : {L'a', L'b', L'c'}) LogLine(std::wstring(150, letter));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes, 4096));
    EXPECT_LE(bytes.size(), 200u);
    EXPECT_NE(bytes.find(std::string(150, 'c')), std::string::npos) << "the newest line is kept";
    EXPECT_TRUE(Exists(older + L"\\keep.txt"));
}
