#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <utility>

#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/single_instance.h"
#include "app/uninstall.h"
#include "install/install_folder.h"
#include "install/relaunch.h"
#include "util/cache_folder.h"
#include "util/log.h"
#include "util/paths.h"
#include "varnholt_config.h"

namespace varnholt {
namespace {

// The launcher that started this one may still be waiting for its workers:
// its end is what this one waits for, so that its executable can go.
void AwaitPreviousLauncher(const RelaunchSwitches& switches) {
    if (!switches.relaunch || switches.previousProcessId == 0) return;
    const DWORD start = ::GetTickCount();
    const bool ended = WaitForPreviousLauncher(switches.previousProcessId, kHandOverWaitMs);
    LogFormat(ended ? L"the previous launcher (process %lu) ended after %lu ms"
                    : L"the previous launcher (process %lu) still runs after %lu ms; going on",
              static_cast<unsigned long>(switches.previousProcessId), ::GetTickCount() - start);
}

// A launcher started to take over waits for the one before to let go; a
// player's start brings a running launcher forward, or waits while one
// closes or hands over. Empty: this start does not run.
unique_owned_mutex ObtainInstanceMutex(bool relaunch) {
    if (relaunch) {
        unique_owned_mutex mutex = TakeOverInstanceMutex(kInstanceMutexName, kHandOverWaitMs);
        if (!mutex) {
            LogLine(L"the previous launcher did not let go in time: bringing it forward");
            BringWindowForward(kWindowClassName);
        }
        return mutex;
    }
    InstanceClaim claim = ClaimInstanceMutex(kInstanceMutexName, kWindowClassName, kHandOverWaitMs);
    if (claim.broughtForward) LogLine(L"another launcher is running: bringing it forward");
    else if (!claim.mutex) LogLine(L"another launcher is still closing or handing over: not starting");
    return std::move(claim.mutex);
}

int RunLauncher(HINSTANCE instance, const wchar_t* commandLine) {
    if (const UninstallSwitches uninstall = ReadUninstallSwitches(commandLine ? commandLine : L""); uninstall.uninstall)
        return RunUninstaller(uninstall);
    const RelaunchSwitches switches = ReadRelaunchSwitches(commandLine);
    const bool relaunch = switches.relaunch;
    // A launcher started where nothing is installed writes nothing there
    // until the player has chosen that folder; a relaunched one runs where
    // the player chose, or in its installation.
    KeepCachesInLauncherDir(relaunch || !IsNotInstallation(GetLauncherDir()));
    LogFormat(L"launcher %ls started in %ls%ls", VARNHOLT_LAUNCHER_VERSION, GetLauncherDir().c_str(),
              switches.selfUpdated ? L" (restarted after a self-update)" : relaunch ? L" (relaunched)" : L"");
    AwaitPreviousLauncher(switches);
    unique_owned_mutex mutex = ObtainInstanceMutex(relaunch);
    if (!mutex) return 0;
    DeletePreviousExecutable(PreviousExecutablePath(), DeleteAttempts(relaunch));

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);

    int exitCode = 0;
    bool workersEnded = true;
    {
        auto app = std::make_unique<LauncherApp>();
        app->restartedForLauncherSha256 = switches.launcherSha256;
        app->instanceMutex = mutex.get();
        if (CreateMainWindow(*app, instance, relaunch)) exitCode = RunMessageLoop(*app);
        workersEnded = EndLauncherApp(*app);
    }
    // A worker that outlived its wait keeps its own block alive, but static
    // destructors run by a normal return could still pull things from under
    // it; ending the process here stops the thread first. The mutex is then
    // abandoned, which a waiting launcher takes as let go.
    if (!workersEnded) ::ExitProcess(static_cast<UINT>(exitCode));
    // Let go only now: a start during the workers' waits must not run a
    // second update beside theirs.
    mutex.reset();
    return exitCode;
}

}  // namespace
}  // namespace varnholt

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    return varnholt::RunLauncher(instance, commandLine);
}
