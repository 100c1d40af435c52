#pragma once
// The side effects that the window's decisions lead to: update runs, process
// starts, the folder question, the registry and the clock. The launcher uses
// the real ones; tests put a recorder in their place to check the decisions
// without starting processes.

#include <windows.h>

#include <cstdint>
#include <string>

namespace varnholt {

struct LauncherApp;

class AppActions {
public:
    virtual ~AppActions() = default;

    virtual bool IsUpdateRunInProgress(LauncherApp& app) = 0;
    virtual void StartUpdateRun(LauncherApp& app, bool applyMode) = 0;
    virtual void StartRepairRun(LauncherApp& app) = 0;
    // Pauses (true) or resumes (false) the running apply's downloads.
    virtual void PauseDownloads(LauncherApp& app, bool pause) = 0;
    // Stores the download limit (MB/s, 0: none) per user; false with the
    // system error in `code`.
    virtual bool StoreDownloadLimit(std::uint32_t megabytesPerSecond, std::uint32_t& code) = 0;
    virtual bool LaunchGame(LauncherApp& app) = 0;
    // Starts the executable again with "--relaunch", telling it the digest of
    // the executable swapped in; on success the launcher closes itself, on
    // failure the player is told what to do.
    virtual void RestartLauncher(LauncherApp& app, const std::string& launcherSha256) = 0;
    // Writes InstallPath = the launcher folder and the Installed-apps entry
    // (registration.h); failures are logged, and the next good check tries again.
    virtual void RememberInstallFolder() = 0;
    // The Start menu shortcut to the launcher in `folder`, and the desktop one
    // when the player asked for it (shortcuts.h). Failures are logged.
    virtual void MakeShortcuts(const std::wstring& folder, bool desktop) = 0;
    virtual bool IsNotInstallation(const std::wstring& folder) = 0;
    // The folder question, with the player's answer to "Create a desktop shortcut".
    virtual bool PickInstallFolder(HWND owner, std::wstring& folder, bool& desktopShortcut) = 0;
    virtual bool RelocateLauncher(LauncherApp& app, const std::wstring& folder) = 0;
    // The player chose the launcher folder itself: the caches that waited
    // outside it move in, and later ones go there (util/cache_folder.h).
    virtual void KeepCachesInLauncherFolder() = 0;
    virtual void OpenReleaseNotes(HWND owner) = 0;
    // Hands the window to the system's move loop while the button is down.
    virtual void DragWindow(HWND window) = 0;
    virtual std::uint32_t TickCount() = 0;
};

// The real actions; one object for the whole process.
AppActions& DefaultAppActions();

// Starts the game client from the launcher folder for the current token
// period; sets gameStarted on success. The caller posts WM_CLOSE when it
// returns true.
bool LaunchGame(LauncherApp& app);

// Starts the running executable again with "--relaunch" and closes the
// window; on failure a message box tells the player to start it by hand, and
// the launcher stays open with the restart still needed.
void RestartLauncher(LauncherApp& app, const std::string& launcherSha256);

}  // namespace varnholt
