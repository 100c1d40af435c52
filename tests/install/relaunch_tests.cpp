// Starting the launcher that takes over: the copy in a chosen folder, and the
// restart after a self-update. The "launcher" started here is the test client,
// which records how it was started.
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

// The error the system gives for starting `executable`; 0 when it started.
DWORD StartError(const std::wstring& executable) {
    // Starts the file for real, so an expected message carries the error code this system gives
    // for that file rather than a number fixed in the test.
    const testing::ChildProcess process(L"\"" + executable + L"\"", executable.c_str());
    return process.error();  // a process that did start is ended with its owner
}

// Sixty-four lower-case hexadecimal digits, the one spelling read as a launcher digest; the switch
// cases spoil it one way at a time, and the restart tests pass it through whole.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(RelaunchSwitches, ReadFromTheCommandLine) {
    const std::wstring digest(kDigest.begin(), kDigest.end());
    std::wstring upper = digest;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    // Each case pairs a command line with the four fields expected back. Without --relaunch every
    // field stays cleared, even beside --self-updated. A malformed digest keeps selfUpdated but
    // leaves the digest empty. --previous-pid takes leading decimal digits after a space, so 12abc
    // gives 12, while x12, =12, no value or anything past 4294967295 gives 0.
    const struct {
        std::wstring commandLine;
        bool relaunch, selfUpdated;
        std::uint32_t previousProcessId;
        std::string launcherSha256;
    } cases[] = {
        {L"", false, false, 0, ""},
        {L"\"C:\\V.exe\" --relaunch", true, false, 0, ""},
        {L"\"C:\\V.exe\" --relaunch --previous-pid 4242", true, false, 4242, ""},
        {L"\"C:\\V.exe\" --relaunch --previous-pid 4242 --self-updated", true, true, 4242, ""},
        {L"\"C:\\V.exe\" --relaunch --previous-pid 4242 --self-updated " + digest, true, true, 4242, kDigest},
        {L"--self-updated " + digest + L" --previous-pid 7 --relaunch", true, true, 7, kDigest},  // any order
        {L"--self-updated " + digest, false, false, 0, ""},  // a self-update restart always hands over
        // The digest is read strictly: anything but 64 lower-case hexadecimal
        // digits names no release.
        {L"--relaunch --self-updated " + upper, true, true, 0, ""},
        {L"--relaunch --self-updated " + digest.substr(1), true, true, 0, ""},
        {L"--relaunch --self-updated " + digest + L"0", true, true, 0, ""},
        {L"--relaunch --self-updated " + digest + L"x", true, true, 0, ""},
        {L"--relaunch --self-updated  " + digest, true, true, 0, ""},
        {L"--relaunch --self-updated=" + digest, true, true, 0, ""},
        {L"--relaunch --self-updated " + digest.substr(0, 30) + L"g" + digest.substr(31), true, true, 0, ""},
        {L"--relaunch --previous-pid 4294967295", true, false, 4294967295u, ""},
        {L"--relaunch --previous-pid 4294967296", true, false, 0, ""},  // beyond 32 bits
        {L"--relaunch --previous-pid", true, false, 0, ""},
        {L"--relaunch --previous-pid x12", true, false, 0, ""},
        {L"--relaunch --previous-pid=12", true, false, 0, ""},
        {L"--relaunch --previous-pid 12abc", true, false, 12, ""},
    };
    EXPECT_FALSE(ReadRelaunchSwitches(nullptr).relaunch);
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.commandLine));
        const RelaunchSwitches switches = ReadRelaunchSwitches(c.commandLine.c_str());
        EXPECT_EQ(switches.relaunch, c.relaunch);
        EXPECT_EQ(switches.selfUpdated, c.selfUpdated);
        EXPECT_EQ(switches.previousProcessId, c.previousProcessId);
        EXPECT_EQ(switches.launcherSha256, c.launcherSha256);
    }
}

// What one launcher writes, the next one reads back.
TEST(RelaunchSwitches, CommandLineRoundTrip) {
    // A plain relocation, a self-update restart without a digest, and one with kDigest; the first
    // member stays null in each.
    const HandOver handOvers[] = {{nullptr, false, ""}, {nullptr, true, ""}, {nullptr, true, kDigest}};
    for (const HandOver& handOver : handOvers) {
        const std::wstring line = RelaunchCommandLine(L"D:\\Spiele\\Varnholt\\VarnholtLauncher.exe", 31337, handOver);
        SCOPED_TRACE(Utf16ToUtf8(line));
        const RelaunchSwitches switches = ReadRelaunchSwitches(line.c_str());
        EXPECT_TRUE(switches.relaunch);
        EXPECT_EQ(switches.selfUpdated, handOver.selfUpdated);
        EXPECT_EQ(switches.launcherSha256, handOver.launcherSha256);
        EXPECT_EQ(switches.previousProcessId, 31337u);
        // rfind at position 0 tests a prefix: the line must open with the quoted executable and a
        // space, ahead of every switch.
        EXPECT_EQ(line.rfind(L"\"D:\\Spiele\\Varnholt\\VarnholtLauncher.exe\" ", 0), 0u);
    }
}

class RelocateTest : public testing::InstallPathGuard {
protected:
    // ShownBoxes() outlives each test, so it is emptied after the guard's SetUp and Clear();
    // otherwise a box from an earlier test would break the one-box checks.
    void SetUp() override {
        InstallPathGuard::SetUp();
        Clear();
        ShownBoxes().clear();
    }

    TempFolder temp;
    // The test client is what gets copied and started; it writes a record of its command line and
    // working folder, which WaitForClientRecord reads back.
    const std::wstring launcher = testing::HelperPath(L"test_client.exe");
};

TEST_F(RelocateTest, CopiesRemembersAndStartsTheCopy) {
    const std::wstring folder = temp / L"Varnholt";
    // The folder does not exist yet, so it must be created; a recorded box would mark a failure.
    ASSERT_TRUE(RelocateLauncher(nullptr, folder, launcher, nullptr, &testing::RecordBox));
    EXPECT_TRUE(ShownBoxes().empty());

    // The copy takes the launcher's name, whatever the source file is called.
    const std::wstring copy = folder + L"\\VarnholtLauncher.exe";
    EXPECT_EQ(ReadBytes(copy), ReadBytes(launcher));
    EXPECT_EQ(RawText(), folder);

    // The started copy runs on its own; this waits for its record to appear in the folder.
    const testing::ClientRecord record = testing::WaitForClientRecord(folder);
    ASSERT_TRUE(record.found);
    // A relocation passes no --self-updated, only the previous process id, which is this test
    // process.
    EXPECT_EQ(record.commandLine,
              L"\"" + copy + L"\" --relaunch --previous-pid " + std::to_wstring(::GetCurrentProcessId()));
    EXPECT_EQ(record.workingDir, folder);
}

TEST_F(RelocateTest, OverwritesALauncherAlreadyThere) {
    const std::wstring copy = temp / L"VarnholtLauncher.exe";
    ASSERT_TRUE(WriteBytes(copy, "an older launcher"));
    // The target folder already holds a file of that name, and the copy must replace it.
    ASSERT_TRUE(RelocateLauncher(nullptr, temp.path(), launcher, nullptr, &testing::RecordBox));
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
    // With only read sharing, opening this file for writing fails while the handle lives, as it
    // does for a running program's image.
    ASSERT_TRUE(running);

    std::wstring folder = temp.path();
    // Upper case names the same folder on the case-insensitive file system but differs as text, so
    // source and target must be matched as files, not as strings.
    for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towupper(c));
    // Success, no box and unchanged bytes together show the copy was skipped, not tried and
    // failed.
    ASSERT_TRUE(RelocateLauncher(nullptr, folder, own, nullptr, &testing::RecordBox));
    EXPECT_TRUE(ShownBoxes().empty());
    EXPECT_EQ(ReadBytes(own), ReadBytes(launcher));
    EXPECT_TRUE(testing::WaitForClientRecord(temp.path()).found);
}

TEST_F(RelocateTest, FailuresExplainThemselves) {
    // It exists but is no program, so copying works and starting fails.
    ASSERT_TRUE(WriteBytes(temp / L"broken.exe", "not a program"));
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    struct Case {
        const char* name;
        std::wstring folder;
        std::wstring ownPath;
        std::wstring text;
        UINT type;
        bool folderMade;
        bool copyRemains;
    };
    // One case per failure. A missing parent keeps the folder from being made and only warns. An
    // absent source fails the copy with error 2 after the folder is made. A copy that will not
    // start leaves folder and copy for the player to start by hand. An empty own path is refused
    // before any folder is made.
    const Case cases[] = {
        {"folder cannot be created", temp / L"no\\such\\parent", launcher,
         L"That folder could not be created. Pick somewhere you can write to.", MB_ICONWARNING, false, false},
        {"copy fails", temp / L"copy", temp / L"absent.exe",
         L"The launcher could not be copied into\n\n" + (temp / L"copy") + L"\n\nerror 2", MB_ICONERROR, true,
         false},
        {"copy cannot start", temp / L"start", temp / L"broken.exe",
         L"The launcher could not be started from its new location.\n\nOpen the folder\n\n" + (temp / L"start") +
             L"\n\nand start VarnholtLauncher.exe there.\n\nerror " + std::to_wstring(StartError(temp / L"broken.exe")),
         MB_ICONERROR, true, true},
        {"no own path", temp / L"silent", L"",
         L"The launcher could not find its own file, so it cannot move to that folder.\n\nClose it, start it "
         L"again and pick the folder once more.",
         MB_ICONERROR, false, false},  // nothing made that the player would have to clear away
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownBoxes().clear();
        EXPECT_FALSE(RelocateLauncher(owner, c.folder, c.ownPath, nullptr, &testing::RecordBox));
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].owner, owner);
        EXPECT_EQ(ShownBoxes()[0].text, c.text);
        EXPECT_EQ(ShownBoxes()[0].caption, L"Varnholt");
        EXPECT_EQ(ShownBoxes()[0].type, c.type);
        EXPECT_EQ(Exists(c.folder), c.folderMade);
        EXPECT_EQ(Exists(c.folder + L"\\VarnholtLauncher.exe"), c.copyRemains);
    }
}

TEST_F(RelocateTest, AFolderTooLongForTheMessageStillGetsOne) {
    // Its parents exist, so the copy is what fails: its source is missing.
    std::wstring folder = temp.path();
    // Adds 27-character levels until the path passes 300 characters, beyond the classic 260 of
    // MAX_PATH. The first pass meets the existing temp folder, hence ERROR_ALREADY_EXISTS is
    // accepted. The last level appended is never made. For example, a 40-character temp path takes
    // ten appends and ends at 310.
    while (folder.size() < 300) {
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        folder += L"\\abcdefghijklmnopqrstuvwxyz";
    }
    EXPECT_FALSE(RelocateLauncher(nullptr, folder, temp / L"absent.exe", nullptr, &testing::RecordBox));
    ASSERT_EQ(ShownBoxes().size(), 1u);
    // Only the opening is compared, so the test holds however the long folder appears later in the
    // text.
    EXPECT_EQ(ShownBoxes()[0].text.rfind(L"The launcher could not be copied", 0), 0u) << ShownBoxes()[0].text;
}

}  // namespace
}  // namespace varnholt

namespace varnholt {
namespace {

using testing::ShownBoxes;
using testing::TempFolder;

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override { ShownBoxes().clear(); }
    TempFolder temp;
};

// The replaced executable starts again in the launcher folder, told that it
// follows a self-update of this process.
TEST_F(RestartTest, StartsTheNewExecutableAfterASelfUpdate) {
    const std::wstring launcher = temp / L"VarnholtLauncher.exe";
    ASSERT_TRUE(::CopyFileW(testing::HelperPath(L"test_client.exe").c_str(), launcher.c_str(), FALSE));
    // Takes the replaced executable, the folder to start it in and the digest to hand on.
    ASSERT_TRUE(RestartAfterSelfUpdate(nullptr, launcher, temp.path(), nullptr, kDigest, &testing::RecordBox));
    EXPECT_TRUE(ShownBoxes().empty());
    const testing::ClientRecord record = testing::WaitForClientRecord(temp.path());
    ASSERT_TRUE(record.found);
    // This is the relaunch line with --self-updated and the digest after the process id, the same
    // form the switch reader accepts above.
    EXPECT_EQ(record.commandLine, L"\"" + launcher + L"\" --relaunch --previous-pid " +
                                      std::to_wstring(::GetCurrentProcessId()) + L" --self-updated " +
                                      std::wstring(kDigest.begin(), kDigest.end()));
    EXPECT_EQ(record.workingDir, temp.path());
}

// A restart that cannot start tells the player how to finish it by hand.
TEST_F(RestartTest, AFailedRestartSaysWhatToDo) {
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(testing::WriteBytes(temp / L"broken.exe", "not a program"));
    // Both failures warn with MB_ICONWARNING. Only the refused start quotes the system's code, in
    // parentheses; an empty own path gives the same text without it.
    const struct {
        const char* name;
        std::wstring ownPath;
        std::wstring text;
    } cases[] = {
        {"the system refuses the start", temp / L"broken.exe",
         L"The launcher was updated but could not restart itself (error " +
             std::to_wstring(StartError(temp / L"broken.exe")) + L").\n\nClose the launcher and start it again."},
        {"no own path", L"",
         L"The launcher was updated but could not restart itself.\n\nClose the launcher and start it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownBoxes().clear();
        EXPECT_FALSE(RestartAfterSelfUpdate(owner, c.ownPath, temp.path(), nullptr, kDigest, &testing::RecordBox));
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].owner, owner);
        EXPECT_EQ(ShownBoxes()[0].text, c.text);
        EXPECT_EQ(ShownBoxes()[0].caption, L"Varnholt");
        EXPECT_EQ(ShownBoxes()[0].type, static_cast<UINT>(MB_ICONWARNING));
    }
}

}  // namespace
}  // namespace varnholt
