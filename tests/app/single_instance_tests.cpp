#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/single_instance.h"
#include "install/relaunch.h"
#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "support/test_window.h"

using namespace varnholt;

TEST(SingleInstance, RelaunchSwitchIsASubstring) {
    struct {
        const wchar_t* commandLine;
        bool expected;
    } cases[] = {
        {L"--relaunch", true},           {L"\"C:\\x.exe\" --relaunch", true}, {L"abc--relaunchxyz", true},
        {L"", false},                    {nullptr, false},                    {L"--Relaunch", false},
        {L"--relaunc", false},           {L"- -relaunch", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRelaunchSwitches(c.commandLine).relaunch, c.expected) << (c.commandLine ? "line" : "null");
}

namespace {
std::wstring UniqueMutexName() {
    return L"Local\\VarnholtLauncherTest" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(::GetTickCount());
}
}  // namespace

TEST(SingleInstance, SecondStartGivesUpWhileTheFirstRuns) {
    const std::wstring name = UniqueMutexName();
    unique_owned_mutex first = AcquireInstanceMutex(name.c_str(), 1);
    ASSERT_TRUE(first);
    unique_owned_mutex second;
    std::thread([&] { second = AcquireInstanceMutex(name.c_str(), 3); }).join();
    EXPECT_FALSE(second);
}

// The relaunched instance keeps trying until the old one lets go.
TEST(SingleInstance, RelaunchWaitsForTheClosingInstance) {
    const std::wstring name = UniqueMutexName();
    unique_owned_mutex first = AcquireInstanceMutex(name.c_str(), 1);
    ASSERT_TRUE(first);
    bool obtained = false;
    std::thread relaunched([&] {
        unique_owned_mutex mine = AcquireInstanceMutex(name.c_str(), MutexAttempts(true));
        obtained = static_cast<bool>(mine);
    });
    ::Sleep(350);
    first.reset();  // released by the thread that owns it
    relaunched.join();
    EXPECT_TRUE(obtained);
    // Released again by its owner: a new start gets it at once.
    EXPECT_TRUE(AcquireInstanceMutex(name.c_str(), 1));
}

TEST(SingleInstance, BringsAMinimisedWindowBack) {
    const wchar_t* className = L"VarnholtSingleInstanceTestWindow";
    const varnholt::testing::ScopedWindowClass windowClass(className, &::DefWindowProcW);
    ASSERT_TRUE(windowClass);
    EXPECT_FALSE(BringWindowForward(className));

    const varnholt::testing::unique_hwnd owned(::CreateWindowExW(0, className, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                                                 100, nullptr, nullptr, windowClass.instance(),
                                                                 nullptr));
    ASSERT_TRUE(owned);
    const HWND window = owned.get();
    ::ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(window));
    EXPECT_TRUE(BringWindowForward(className));
    EXPECT_FALSE(::IsIconic(window));
}

using varnholt::testing::Exists;
using varnholt::testing::TempFolder;
using varnholt::testing::WriteBytes;

TEST(SingleInstance, PreviousExecutableIsDeleted) {
    const TempFolder folder;
    const std::wstring old = folder / L"VarnholtLauncher.exe.old";
    DeletePreviousExecutable(old, 1);  // none there: nothing to do
    EXPECT_FALSE(Exists(old));
    ASSERT_TRUE(WriteBytes(old, ""));
    ASSERT_TRUE(Exists(old));
    DeletePreviousExecutable(old, 1);
    EXPECT_FALSE(Exists(old));
    DeletePreviousExecutable(L"", 1);
}

// Still running elsewhere: it stays until a later start finds it free.
TEST(SingleInstance, LockedPreviousExecutableStays) {
    const TempFolder folder;
    const std::wstring old = folder / L"VarnholtLauncher.exe.old";
    ASSERT_TRUE(WriteBytes(old, ""));
    {
        varnholt::testing::FileHolder holder(old);
        ASSERT_TRUE(holder.held());
        DeletePreviousExecutable(old, 2);
        EXPECT_TRUE(Exists(old));
    }
    DeletePreviousExecutable(old, DeleteAttempts(true));
    EXPECT_FALSE(Exists(old));
}

TEST(SingleInstance, PreviousExecutableIsOwnPathPlusOld) {
    wchar_t own[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    EXPECT_EQ(PreviousExecutablePath(), std::wstring(own, length) + L".old");
}

// The relaunched launcher waits for the process that started it, not for a
// clock: a running one keeps it waiting, an ended or unknown one does not.
TEST(SingleInstance, WaitsForThePreviousLauncherToEnd) {
    EXPECT_TRUE(WaitForPreviousLauncher(0, kHandOverWaitMs)) << "no previous process given";
    EXPECT_TRUE(WaitForPreviousLauncher(::GetCurrentProcessId(), kHandOverWaitMs)) << "never waits for itself";

    const TempFolder folder;
    const varnholt::testing::ChildProcess process(L"\"" + varnholt::testing::HelperPath(L"hold_file.exe") +
                                                  L"\" \"" + (folder / L"held.bin") + L"\"");
    ASSERT_TRUE(process) << "error " << process.error();

    EXPECT_FALSE(WaitForPreviousLauncher(process.id(), 200)) << "still running";
    std::thread ending([&] {
        ::Sleep(300);
        ::TerminateProcess(process.get(), 7);
    });
    EXPECT_TRUE(WaitForPreviousLauncher(process.id(), kHandOverWaitMs));
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(::GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, 7u) << "it returned because the process ended";
    ending.join();
}
