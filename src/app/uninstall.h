#pragma once
// "VarnholtLauncher.exe --uninstall", as Installed apps starts it. A running
// program cannot delete its own file, so the installed launcher only copies
// itself to the user's temporary folder, starts the copy with
// "--uninstall-from" and the installation folder, and ends. The copy waits for
// it to end, asks the player, closes a running launcher, refuses while the game
// runs, and then removes what the launcher added: its files, shortcuts and
// registry values. The copy stays for the system's cleaning of that folder.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/uninstall_question.h"
#include "install/shortcuts.h"
#include "update/installation_removal.h"
#include "util/message_box.h"

namespace varnholt {

// Followed by a blank and the installation folder in double quotes.
inline constexpr wchar_t kUninstallFromSwitch[] = L"--uninstall-from";

struct UninstallSwitches {
    bool uninstall = false;       // "--uninstall" (or "--uninstall-from") anywhere
    std::wstring folder;          // the folder after "--uninstall-from"; empty: none
    std::uint32_t previousProcessId = 0;  // the installed launcher that started this copy
};

UninstallSwitches ReadUninstallSwitches(const wchar_t* commandLine);

// The copy's command line: the quoted copy, "--uninstall-from" with the quoted
// folder, and the process to wait for.
std::wstring UninstallCommandLine(const std::wstring& copy, const std::wstring& folder,
                                  std::uint32_t previousProcessId);

// Runs either side of the uninstall; returns the process's exit code.
int RunUninstaller(const UninstallSwitches& switches);

// Whether there is anything to remove for `folder`: an installation, or an
// Installed-apps entry that still names it.
bool IsInstalledIn(const std::wstring& folder);

// The launcher that must not run while its files go: its mutex and window.
struct RunningLauncher {
    const wchar_t* mutexName;
    const wchar_t* windowClass;
    DWORD waitMs;  // how long a launcher that was asked to close may take
};

enum class UninstallOutcome {
    kRemoved,
    kIncomplete,  // some files could not go; the launcher stays to run the uninstall again
    kNotInstalled,
    kDeclined,
    kLauncherStillRunning,
    kGameRunning,
};

// Everything the copy does after the installed launcher has ended.
struct UninstallSite {
    std::wstring folder;
    ShortcutPlaces shortcuts;
    std::function<UninstallAnswer()> ask;
    MessageBoxFunction messageBox;
    RunningLauncher launcher;
};

UninstallOutcome Uninstall(const UninstallSite& site);

// What the player reads at the end.
std::wstring RemovalReportText(const std::wstring& folder, const RemovalResult& result);

}  // namespace varnholt
