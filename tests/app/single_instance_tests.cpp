#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/single_instance.h"
#include "install/relaunch.h"
#include "support/process_helpers.h"
#include "support/stand_in.h"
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

using varnholt::testing::ChildProcess;
using varnholt::testing::HelperPath;

// Names of mutexes, events and window classes that no other test shares.
std::wstring UniqueName(const wchar_t* kind) {
    static unsigned counter = 0;
    return std::wstring(L"Local\\VarnholtTest") + kind + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

unique_handle MakeEvent(const std::wstring& name) { return unique_handle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str())); }

// The exit code of a process once it has ended; STILL_ACTIVE when it runs on.
DWORD ExitCodeAfter(HANDLE process, DWORD timeoutMs) {
    DWORD code = STILL_ACTIVE;
    if (::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) ::GetExitCodeProcess(process, &code);
    return code;
}

// A player's start in another process; it sets `started` just before it
// claims the mutex.
std::wstring PlayerCommand(const std::wstring& mutex, const std::wstring& windowClass, const std::wstring& started) {
    return L"\"" + HelperPath(L"launcher_stand_in.exe") + L"\" player " + mutex + L" " + windowClass + L" " +
           std::to_wstring(kHandOverWaitMs) + L" " + started;
}

}  // namespace

// A player's start beside a running launcher brings its window forward at
// once, and runs nothing; with no window and nobody letting go it gives up
// after its time. (Ownership is per thread: threads play the processes.)
TEST(SingleInstance, PlayerStartFindsTheRunningWindowOrGivesUp) {
    const std::wstring name = UniqueName(L"Mutex");
    const std::wstring className = UniqueName(L"Window").substr(6);
    const varnholt::testing::ScopedWindowClass windowClass(className.c_str(), &::DefWindowProcW);
    ASSERT_TRUE(windowClass);
    const InstanceClaim first = ClaimInstanceMutex(name.c_str(), className.c_str(), 0);
    ASSERT_TRUE(first.mutex) << "created afresh, so it runs";
    EXPECT_FALSE(first.broughtForward);

    InstanceClaim second;
    std::thread([&] { second = ClaimInstanceMutex(name.c_str(), className.c_str(), 3 * kRetryPauseMs); }).join();
    EXPECT_FALSE(second.mutex);
    EXPECT_FALSE(second.broughtForward);

    const varnholt::testing::unique_hwnd window(::CreateWindowExW(0, className.c_str(), L"", WS_POPUP, 0, 0, 10, 10,
                                                                  nullptr, nullptr, windowClass.instance(), nullptr));
    ASSERT_TRUE(window);
    std::thread([&] { second = ClaimInstanceMutex(name.c_str(), className.c_str(), kHandOverWaitMs); }).join();
    EXPECT_FALSE(second.mutex);
    EXPECT_TRUE(second.broughtForward);
}

// A launcher that closes keeps the mutex until its workers have ended, with
// its window already gone. A player's start meanwhile neither gives up nor
// runs beside it: it waits, and runs once the launcher has let go.
TEST(SingleInstance, PlayerStartWaitsForAClosingLauncher) {
    const std::wstring name = UniqueName(L"Mutex");
    const std::wstring started = UniqueName(L"Started");
    const unique_handle startedEvent = MakeEvent(started);
    unique_owned_mutex closing = TakeOverInstanceMutex(name.c_str(), 0);
    ASSERT_TRUE(closing);

    const ChildProcess player(PlayerCommand(name, L"VarnholtTestNoWindow", started));
    ASSERT_TRUE(player) << "error " << player.error();
    ASSERT_EQ(::WaitForSingleObject(startedEvent.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(::WaitForSingleObject(player.get(), 5 * kRetryPauseMs), static_cast<DWORD>(WAIT_TIMEOUT))
        << "exit code " << ExitCodeAfter(player.get(), 0);
    closing.reset();
    EXPECT_EQ(ExitCodeAfter(player.get(), 10000), varnholt::testing::kStandInRan);
}

namespace {

// Sets an event when it goes, so a helper waiting for it ends even when a
// test stops half-way.
struct SetOnExit {
    HANDLE event;
    ~SetOnExit() { ::SetEvent(event); }
};

}  // namespace

// A launcher hands over to the copy it starts (after a relocation or a
// self-update) and closes; the copy waits for it to end before it takes the
// mutex. A player's start in between finds the mutex kept in existence by the
// copy's handle, never takes it, and ends by bringing the copy's window forward.
TEST(SingleInstance, PlayerStartDuringAHandOverFindsTheCopy) {
    using namespace varnholt::testing;
    const std::wstring name = UniqueName(L"Mutex");
    const std::wstring className = UniqueName(L"Window").substr(6);
    const std::wstring go = UniqueName(L"Go"), stop = UniqueName(L"Stop"), started = UniqueName(L"Started");
    const unique_handle goEvent = MakeEvent(go), stopEvent = MakeEvent(stop), startedEvent = MakeEvent(started);
    const SetOnExit stopCopy{stopEvent.get()};
    ::SetEnvironmentVariableW(kStandInMutexVariable, name.c_str());
    ::SetEnvironmentVariableW(kStandInClassVariable, className.c_str());
    ::SetEnvironmentVariableW(kStandInGoVariable, go.c_str());
    ::SetEnvironmentVariableW(kStandInStopVariable, stop.c_str());

    unique_owned_mutex closing = TakeOverInstanceMutex(name.c_str(), 0);
    ASSERT_TRUE(closing);
    const TempFolder folder;
    DWORD error = 0;
    ASSERT_TRUE(StartRelaunched(HelperPath(L"launcher_stand_in.exe"), folder.path(), HandOver{closing.get()}, error))
        << "error " << error;
    const ChildProcess player(PlayerCommand(name, className, started));
    ASSERT_TRUE(player) << "error " << player.error();
    ASSERT_EQ(::WaitForSingleObject(startedEvent.get(), 10000), WAIT_OBJECT_0);

    closing.reset();  // the closing launcher's workers have ended
    EXPECT_TRUE(unique_handle(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str())))
        << "only the copy's handle keeps the mutex now";
    // The time a launcher takes to end after letting go; the player keeps
    // looking meanwhile and must not run.
    EXPECT_EQ(::WaitForSingleObject(player.get(), 5 * kRetryPauseMs), static_cast<DWORD>(WAIT_TIMEOUT))
        << "exit code " << ExitCodeAfter(player.get(), 0);

    ::SetEvent(goEvent.get());  // the copy has seen the launcher before it end
    EXPECT_EQ(ExitCodeAfter(player.get(), 10000), kStandInBroughtForward);
    const HWND window = ::FindWindowW(className.c_str(), nullptr);
    ASSERT_TRUE(window);
    DWORD copyId = 0;
    ::GetWindowThreadProcessId(window, &copyId);
    const unique_handle copy(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copyId));
    ASSERT_TRUE(copy);
    ::SetEvent(stopEvent.get());
    EXPECT_EQ(ExitCodeAfter(copy.get(), 10000), kStandInTookOver);
}

// The copy waits on the mutex itself, not on a clock: it owns it as soon as
// the launcher before lets go of it, or ends without doing so.
TEST(SingleInstance, CopyTakesOverWhenTheOwnerLetsGoOrEnds) {
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the owner ends holding it" : "the owner lets go");
        const std::wstring name = UniqueName(L"Mutex");
        const std::wstring ready = UniqueName(L"Ready"), letGo = UniqueName(L"LetGo");
        const unique_handle readyEvent = MakeEvent(ready), letGoEvent = MakeEvent(letGo);
        const ChildProcess owner(L"\"" + HelperPath(L"launcher_stand_in.exe") + L"\" owner " + name + L" " + ready +
                                 L" " + letGo);
        ASSERT_TRUE(owner) << "error " << owner.error();
        ASSERT_EQ(::WaitForSingleObject(readyEvent.get(), 10000), WAIT_OBJECT_0);
        EXPECT_FALSE(TakeOverInstanceMutex(name.c_str(), 2 * kRetryPauseMs)) << "still owned by the other process";

        bool tookOver = false;
        std::thread copy([&] {
            unique_owned_mutex mine = TakeOverInstanceMutex(name.c_str(), kHandOverWaitMs);
            tookOver = static_cast<bool>(mine);
        });
        if (ends) ::TerminateProcess(owner.get(), 1);
        else ::SetEvent(letGoEvent.get());
        copy.join();
        EXPECT_TRUE(tookOver);
        EXPECT_EQ(ExitCodeAfter(owner.get(), 10000), ends ? 1u : varnholt::testing::kStandInRan);
    }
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
