// Moving the launcher into a chosen folder. The "launcher" copied here is the
// test client, which records how the copy was started.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>

#include "install/install_test_support.h"
#include "install/relaunch.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "util/handles.h"

namespace varnholt {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::ShownBoxes;
using testing::TempFolder;
using testing::WriteBytes;

class RelocateTest : public testing::InstallPathGuard {
protected:
    void SetUp() override {
        InstallPathGuard::SetUp();
        Clear();
        ShownBoxes().clear();
    }

    TempFolder temp;
    const std::wstring launcher = testing::HelperPath(L"test_client.exe");
};

TEST_F(RelocateTest, CopiesRemembersAndStartsTheCopy) {
    const std::wstring folder = temp / L"Varnholt";
    ASSERT_TRUE(RelocateLauncher(nullptr, folder, launcher, &testing::RecordBox));
    EXPECT_TRUE(ShownBoxes().empty());

    const std::wstring copy = folder + L"\\VarnholtLauncher.exe";
    EXPECT_EQ(ReadBytes(copy), ReadBytes(launcher));
    EXPECT_EQ(RawText(), folder);

    const testing::ClientRecord record = testing::WaitForClientRecord(folder);
    ASSERT_TRUE(record.found);
    EXPECT_EQ(record.commandLine, L"\"" + copy + L"\" --relaunch");
    EXPECT_EQ(record.workingDir, folder);
}

TEST_F(RelocateTest, OverwritesALauncherAlreadyThere) {
    const std::wstring copy = temp / L"VarnholtLauncher.exe";
    ASSERT_TRUE(WriteBytes(copy, "an older launcher"));
    ASSERT_TRUE(RelocateLauncher(nullptr, temp.path(), launcher, &testing::RecordBox));
    EXPECT_EQ(ReadBytes(copy), ReadBytes(launcher));
    EXPECT_TRUE(testing::WaitForClientRecord(temp.path()).found);
}

// A launcher already standing in the folder as VarnholtLauncher.exe, reached
// through another spelling: copying a running file onto itself fails, so it
// is started as it is.
TEST_F(RelocateTest, NeverCopiesOntoItself) {
    const std::wstring own = temp / L"VarnholtLauncher.exe";
    ASSERT_TRUE(::CopyFileW(launcher.c_str(), own.c_str(), TRUE));
    // Open as a running image is: no one may write to it meanwhile.
    const unique_hfile running(
        ::CreateFileW(own.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(running);

    std::wstring folder = temp.path();
    for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towupper(c));
    ASSERT_TRUE(RelocateLauncher(nullptr, folder, own, &testing::RecordBox));
    EXPECT_TRUE(ShownBoxes().empty());
    EXPECT_EQ(ReadBytes(own), ReadBytes(launcher));
    EXPECT_TRUE(testing::WaitForClientRecord(temp.path()).found);
}

TEST_F(RelocateTest, FailuresExplainThemselves) {
    ASSERT_TRUE(WriteBytes(temp / L"broken.exe", "not a program"));
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    struct Case {
        const char* name;
        std::wstring folder;
        std::wstring ownPath;
        std::wstring text;
        UINT type;
        bool copyRemains;
    };
    const Case cases[] = {
        {"folder cannot be created", temp / L"no\\such\\parent", launcher,
         L"That folder could not be created. Pick somewhere you can write to.", MB_ICONWARNING, false},
        {"copy fails", temp / L"copy", temp / L"absent.exe",
         L"The launcher could not be copied into\n\n" + (temp / L"copy") + L"\n\nerror 2", MB_ICONERROR, false},
        {"copy cannot start", temp / L"start", temp / L"broken.exe",
         L"The launcher could not be started from its new location.", MB_ICONERROR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownBoxes().clear();
        EXPECT_FALSE(RelocateLauncher(owner, c.folder, c.ownPath, &testing::RecordBox));
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].owner, owner);
        EXPECT_EQ(ShownBoxes()[0].text, c.text);
        EXPECT_EQ(ShownBoxes()[0].caption, L"Varnholt");
        EXPECT_EQ(ShownBoxes()[0].type, c.type);
        EXPECT_EQ(Exists(c.folder + L"\\VarnholtLauncher.exe"), c.copyRemains);
    }

    ShownBoxes().clear();
    EXPECT_FALSE(RelocateLauncher(owner, temp / L"silent", L"", &testing::RecordBox));
    EXPECT_TRUE(ShownBoxes().empty());  // no own path: nothing the player could fix
    EXPECT_FALSE(Exists(temp / L"silent"));
}

TEST_F(RelocateTest, AFolderTooLongForTheMessageStillGetsOne) {
    // Its parents exist, so the copy is what fails: its source is missing.
    std::wstring folder = temp.path();
    while (folder.size() < 300) {
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        folder += L"\\abcdefghijklmnopqrstuvwxyz";
    }
    EXPECT_FALSE(RelocateLauncher(nullptr, folder, temp / L"absent.exe", &testing::RecordBox));
    ASSERT_EQ(ShownBoxes().size(), 1u);
    EXPECT_EQ(ShownBoxes()[0].text.rfind(L"The launcher could not be copied", 0), 0u) << ShownBoxes()[0].text;
}

}  // namespace
}  // namespace varnholt
