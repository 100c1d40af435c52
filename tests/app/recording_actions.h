#pragma once
// Stands in for the launcher's side effects: records each one as a word in
// `log` and answers with the values a test set.

#include <cstdint>
#include <string>

#include "app/app_actions.h"
#include "app/launcher_app.h"

namespace varnholt::testing {

class RecordingActions : public AppActions {
public:
    std::string log;  // e.g. "check apply launch"
    int busyAnswers = 0;  // how many in-progress tests still answer true
    bool launchResult = true;
    bool notInstallation = false;
    bool pickResult = true;
    std::wstring pickedFolder;
    bool pickedDesktopShortcut = true;
    std::wstring shortcutsFolder;  // the folder of the last MakeShortcuts
    bool shortcutsOnDesktop = false;
    bool relocateResult = true;
    std::uint32_t tick = 1000000;
    std::string restartSha256;  // what the last restart was asked to pass on
    bool storeResult = true;
    std::uint32_t storedLimit = UINT32_MAX;

    bool IsUpdateRunInProgress(LauncherApp&) override {
        if (busyAnswers == 0) return false;
        --busyAnswers;
        return true;
    }
    void StartUpdateRun(LauncherApp&, bool applyMode) override { Note(applyMode ? "apply" : "check"); }
    void StartRepairRun(LauncherApp&) override { Note("repair"); }
    void PauseDownloads(LauncherApp&, bool pause) override { Note(pause ? "pause" : "resume"); }
    bool StoreDownloadLimit(std::uint32_t megabytesPerSecond, std::uint32_t& code) override {
        Note("store");
        storedLimit = megabytesPerSecond;
        code = storeResult ? 0 : ERROR_ACCESS_DENIED;
        return storeResult;
    }
    bool LaunchGame(LauncherApp& app) override {
        Note("launch");
        if (launchResult) app.gameStarted = true;
        return launchResult;
    }
    void RestartLauncher(LauncherApp&, const std::string& launcherSha256) override {
        Note("restart");
        restartSha256 = launcherSha256;
    }
    void RememberInstallFolder() override { Note("remember"); }
    void MakeShortcuts(const std::wstring& folder, bool desktop) override {
        Note("shortcuts");
        shortcutsFolder = folder;
        shortcutsOnDesktop = desktop;
    }
    bool IsNotInstallation(const std::wstring&) override { return notInstallation; }
    bool PickInstallFolder(HWND, std::wstring& folder, bool& desktopShortcut) override {
        Note("pick");
        if (pickResult) {
            folder = pickedFolder;
            desktopShortcut = pickedDesktopShortcut;
        }
        return pickResult;
    }
    bool RelocateLauncher(LauncherApp&, const std::wstring&) override {
        Note("relocate");
        return relocateResult;
    }
    void KeepCachesInLauncherFolder() override { Note("caches"); }
    void OpenReleaseNotes(HWND) override { Note("notes"); }
    void DragWindow(HWND) override { Note("drag"); }
    std::uint32_t TickCount() override { return tick; }

private:
    void Note(const char* word) {
        if (!log.empty()) log += ' ';
        log += word;
    }
};

// Removes every WM_CLOSE waiting for `window`; true when there was one.
inline bool TakeClosePost(HWND window) {
    MSG msg;
    bool found = false;
    while (::PeekMessageW(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) found = true;
    return found;
}

}  // namespace varnholt::testing
