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
#include "app/uninstall_switches.h"
#include "install/shortcuts.h"
#include "update/installation_removal.h"
#include "util/message_box.h"

namespace varnholt {

// The copy's command line: the quoted copy and UninstallArguments.
std::wstring UninstallCommandLine(const std::wstring& copy, const std::wstring& folder,
                                  std::uint32_t previousProcessId);

// Runs either side of the uninstall; returns the process's exit code.
// Switches that cannot be read end it with `messageBox` telling so, and
// nothing changed.
int RunUninstaller(const UninstallSwitches& switches, const MessageBoxFunction& messageBox = &::MessageBoxW);

// The launcher that must not run while its files go: its mutex and window.
struct RunningLauncher {
    const wchar_t* mutexName;
    const wchar_t* windowClass;
    DWORD waitMs;  // how long a launcher that was asked to close may take
};

enum class UninstallOutcome {
    kRemoved,
    kIncomplete,  // some files could not go; the launcher stays to run the uninstall again
    kRefused,     // never an installation: a drive, a folder of Windows or of the account (WhyNoInstallFolder)
    kNotInstalled,  // neither the launcher's state file nor its executable beside the game's client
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
