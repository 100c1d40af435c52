/*
 * Binds AppActions to the real subsystems. SystemActions forwards each call to the update run, the
 * registry, the shortcuts, the folder picker, relocation, the cache folder, the shell or the
 * clock, mostly through a free function of the same name. DefaultAppActions hands out a single
 * function-local instance. LaunchGame and RestartLauncher are free functions defined here, and
 * SystemActions calls them as well.
 */
#include "app/app_actions.h"

#include <shellapi.h>

#include <ctime>

#include "app/launcher_app.h"
#include "app/registration.h"
#include "install/folder_picker.h"
#include "install/game_launch.h"
#include "install/install_folder.h"
#include "install/launch_token.h"
#include "install/relaunch.h"
#include "install/shortcuts.h"
#include "net/endpoints.h"
#include "settings/download_limit.h"
#include "update/update_run.h"
#include "util/cache_folder.h"
#include "util/paths.h"

namespace varnholt {
namespace {

class SystemActions final : public AppActions {
public:
    // The varnholt:: qualification is needed because, inside the class, the member of the same
    // name hides the free function.
    bool IsUpdateRunInProgress(LauncherApp& app) override { return varnholt::IsUpdateRunInProgress(*app.update); }
    void StartUpdateRun(LauncherApp& app, bool applyMode) override { varnholt::StartUpdateRun(app.update, applyMode); }
    void StartRepairRun(LauncherApp& app) override { varnholt::StartRepairRun(app.update); }
    void PauseDownloads(LauncherApp& app, bool pause) override {
        // true pauses the downloads and false resumes them, each acting on the app's update run.
        if (pause) varnholt::PauseDownloads(*app.update);
        else ResumeDownloads(*app.update);
    }
    bool StoreDownloadLimit(std::uint32_t megabytesPerSecond, std::uint32_t& code) override {
        return WriteDownloadLimit(megabytesPerSecond, code);
    }
    bool LaunchGame(LauncherApp& app) override { return varnholt::LaunchGame(app); }
    void RestartLauncher(LauncherApp& app, const std::string& launcherSha256) override {
        varnholt::RestartLauncher(app, launcherSha256);
    }
    // Always registers the folder of the running launcher, never a folder passed in.
    void RememberInstallFolder() override { RegisterInstallation(GetLauncherDir()); }
    void MakeShortcuts(const std::wstring& folder, bool desktop) override {
        varnholt::MakeShortcuts(UserShortcutPlaces(), folder, desktop);
    }
    bool IsNotInstallation(const std::wstring& folder) override { return varnholt::IsNotInstallation(folder); }
    bool PickInstallFolder(HWND owner, std::wstring& folder, bool& desktopShortcut) override {
        return varnholt::PickInstallFolder(owner, folder, desktopShortcut);
    }
    bool RelocateLauncher(LauncherApp& app, const std::wstring& folder) override {
        return varnholt::RelocateLauncher(app.window, folder, app.instanceMutex);
    }
    void KeepCachesInLauncherFolder() override {
        // First moves the caches that waited outside into the launcher folder, then records that
        // later caches go there.
        MoveWaitingCaches(GetLauncherDir());
        KeepCachesInLauncherDir(true);
    }
    // Opens the news page from the endpoints with the shell's default handler; the result of the
    // call is ignored.
    void OpenReleaseNotes(HWND owner) override {
        ::ShellExecuteW(owner, L"open", GetEndpoints().newsPageUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // Releasing the capture and then sending a left-button press on HTCAPTION makes the system run
    // its title-bar move loop, which follows the mouse until the button is released.
    void DragWindow(HWND window) override {
        ::ReleaseCapture();
        ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
    // Milliseconds since the system started; the 32-bit count wraps after about 49.7 days.
    std::uint32_t TickCount() override { return ::GetTickCount(); }
};

}  // namespace

AppActions& DefaultAppActions() {
    // Built on the first call, with thread-safe initialisation; every later call returns the same
    // object.
    static SystemActions actions;
    return actions;
}

bool LaunchGame(LauncherApp& app) {
    GameLaunchSite site;
    site.folder = GetLauncherDir();
    site.owner = app.window;
    // The token period comes from the current 64-bit time; gameStarted is set only when the client
    // started.
    if (!StartGameClient(site, LaunchPeriod(::_time64(nullptr)))) return false;
    app.gameStarted = true;
    return true;
}

void RestartLauncher(LauncherApp& app, const std::string& launcherSha256) {
    // WM_CLOSE is posted rather than sent, so the window closes after the current handler returns;
    // on failure nothing is posted and the window stays open.
    if (RestartAfterSelfUpdate(app.window, GetOwnExecutablePath(), GetLauncherDir(), app.instanceMutex,
                               launcherSha256, &::MessageBoxW))
        ::PostMessageW(app.window, WM_CLOSE, 0, 0);
}

}  // namespace varnholt
