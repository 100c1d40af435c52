#pragma once
// Starting a launcher executable with "--relaunch": the copy made in a newly
// chosen install folder, or the launcher itself after a self-update.

#include <windows.h>

#include <string>

#include "util/message_box.h"

namespace varnholt {

// Starts `executable` with "--relaunch" in `workingDir`; false when it could not be started.
bool StartRelaunched(const std::wstring& executable, const std::wstring& workingDir);

// Copies the running executable into `folder` as VarnholtLauncher.exe,
// remembers the folder as InstallPath and starts the copy. True when the copy
// runs; the caller then closes the launcher. Failures have shown their box.
bool RelocateLauncher(HWND owner, const std::wstring& folder);
// `ownPath`: the executable to copy; `messageBox`: answers the failure boxes.
bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath,
                      const MessageBoxFunction& messageBox);

}  // namespace varnholt
