#pragma once
// Starting a launcher executable with "--relaunch": the copy made in a newly
// chosen install folder, or the launcher itself after a self-update.

#include <windows.h>

#include <string>

#include "install/message_box.h"

namespace varnholt {

struct LauncherApp;

constexpr const wchar_t* kRelocatedName = L"VarnholtLauncher.exe";

// Starts `executable` with "--relaunch" in `workingDir`; false when it could not be started.
bool StartRelaunched(const std::wstring& executable, const std::wstring& workingDir);

// Copies the running executable into `folder` as VarnholtLauncher.exe,
// remembers the folder as InstallPath and starts the copy. True when the copy
// runs; the caller then closes the launcher. Failures have shown their box.
bool RelocateLauncher(HWND owner, const std::wstring& folder);
// `ownPath`: the executable to copy; `messageBox`: answers the failure boxes.
bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath, MessageBoxFn messageBox);

// Starts the running executable again with "--relaunch" and closes the
// window; on failure nothing is shown and the launcher stays open.
void RestartLauncher(LauncherApp& app);

// The running executable's full path; empty when it cannot be had.
std::wstring OwnExecutablePath();

}  // namespace varnholt
