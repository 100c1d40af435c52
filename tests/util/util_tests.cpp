#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/paths.h"
#include "util/text.h"

using namespace varnholt;
using varnholt::testing::Exists;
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
