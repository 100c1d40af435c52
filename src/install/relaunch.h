#pragma once
// Starting a launcher executable that takes over from the running one: the
// copy made in a newly chosen install folder, or the launcher itself after a
// self-update. The new process learns on its command line that it takes over
// ("--relaunch"), which process it takes over from, and whether that process
// had just replaced its own executable.

#include <windows.h>

#include <cstdint>
#include <string>

#include "util/message_box.h"

namespace varnholt {

// The hand-over switch: a plain substring anywhere in the command line.
inline constexpr wchar_t kRelaunchSwitch[] = L"--relaunch";
// Followed by a blank and the decimal id of the process to wait for.
inline constexpr wchar_t kPreviousProcessSwitch[] = L"--previous-pid";
// The launcher that started this one had just replaced its own executable.
inline constexpr wchar_t kSelfUpdatedSwitch[] = L"--self-updated";

struct RelaunchSwitches {
    bool relaunch = false;
    bool selfUpdated = false;  // only together with relaunch
    std::uint32_t previousProcessId = 0;  // 0: none given
};

// Reads the switches; a null or empty command line has none. The process id
// counts only when decimal digits follow the switch and a blank, and fit 32 bits.
RelaunchSwitches ReadRelaunchSwitches(const wchar_t* commandLine);

// The quoted executable, "--relaunch", the previous process and, after a
// self-update, "--self-updated".
std::wstring RelaunchCommandLine(const std::wstring& executable, std::uint32_t previousProcessId, bool selfUpdated);

// Starts `executable` with RelaunchCommandLine (this process as the previous
// one) in `workingDir`. False with the system's error code when it could not be
// started.
bool StartRelaunched(const std::wstring& executable, const std::wstring& workingDir, bool selfUpdated,
                     DWORD& error);

// Starts the replaced executable `ownPath` again after a self-update. True when
// it runs; the caller then closes the launcher. A failure has told the player
// to close and start the launcher again.
bool RestartAfterSelfUpdate(HWND owner, const std::wstring& ownPath, const std::wstring& workingDir,
                            const MessageBoxFunction& messageBox);

// Copies the running executable into `folder` as VarnholtLauncher.exe,
// remembers the folder as InstallPath and starts the copy. True when the copy
// runs; the caller then closes the launcher. Failures have shown their box.
bool RelocateLauncher(HWND owner, const std::wstring& folder);
// `ownPath`: the executable to copy; `messageBox`: answers the failure boxes.
bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath,
                      const MessageBoxFunction& messageBox);

}  // namespace varnholt
