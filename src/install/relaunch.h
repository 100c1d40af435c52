#pragma once
// Starting a launcher executable that takes over from the running one: the
// copy made in a newly chosen install folder, or the launcher itself after a
// self-update. The new process learns on its command line that it takes over
// ("--relaunch"), which process it takes over from, and whether that process
// had just replaced its own executable (and with which release of it). It is
// given a handle to the single-instance mutex before it runs.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "install/switches.h"
#include "util/message_box.h"

namespace varnholt {

struct RelaunchSwitches {
    bool relaunch = false;
    bool selfUpdated = false;  // only together with relaunch
    // With selfUpdated: the digest of the release it was restarted for; empty
    // when none was given or it was not 64 lower-case hexadecimal digits.
    std::string launcherSha256;
    std::uint32_t previousProcessId = 0;  // 0: none given
};

// Reads the switches; a null or empty command line has none. The process id
// counts only when decimal digits follow the switch and a blank, and fit 32 bits.
RelaunchSwitches ReadRelaunchSwitches(const wchar_t* commandLine);

// What a launcher gives the one it starts.
struct HandOver {
    // The single-instance mutex this process owns; the new one holds a handle
    // to it from its first instant, so no other start can create it afresh
    // between this one letting go and the new one taking it. Null: none.
    HANDLE instanceMutex = nullptr;
    bool selfUpdated = false;
    std::string launcherSha256;  // after a self-update: the digest of the executable swapped in
};

// The quoted executable, "--relaunch", the previous process and, after a
// self-update, "--self-updated" with the digest when there is one.
std::wstring RelaunchCommandLine(const std::wstring& executable, std::uint32_t previousProcessId,
                                 const HandOver& handOver);

// Starts `executable` with RelaunchCommandLine (this process as the previous
// one) in `workingDir`, suspended until it has its handle to the mutex. False
// with the system's error code when it could not be started.
bool StartRelaunched(const std::wstring& executable, const std::wstring& workingDir, const HandOver& handOver,
                     DWORD& error);

// Starts the replaced executable `ownPath` again after a self-update that
// swapped in the executable of digest `launcherSha256`. True when it runs; the
// caller then closes the launcher. A failure has told the player to close and
// start the launcher again.
bool RestartAfterSelfUpdate(HWND owner, const std::wstring& ownPath, const std::wstring& workingDir,
                            HANDLE instanceMutex, std::string_view launcherSha256,
                            const MessageBoxFunction& messageBox);

// Copies the running executable into `folder` as VarnholtLauncher.exe, moves
// the caches waiting outside the launcher folder there (util/cache_folder.h),
// remembers the folder as InstallPath and starts the copy. True when the copy
// runs; the caller then closes the launcher. Failures have shown their box.
bool RelocateLauncher(HWND owner, const std::wstring& folder, HANDLE instanceMutex);
// `ownPath`: the executable to copy; `messageBox`: answers the failure boxes.
bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath, HANDLE instanceMutex,
                      const MessageBoxFunction& messageBox);

}  // namespace varnholt
