#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/single_instance.h"
#include "app/uninstall.h"
#include "install/relaunch.h"
#include "util/log.h"
#include "util/paths.h"
#include "varnholt_config.h"

namespace varnholt {
namespace {

// The launcher that started this one has let go of the mutex but may still
// be waiting for its workers: its end is what this one waits for.
void AwaitPreviousLauncher(const RelaunchSwitches& switches) {
    if (!switches.relaunch || switches.previousProcessId == 0) return;
    const DWORD start = ::GetTickCount();
    const bool ended = WaitForPreviousLauncher(switches.previousProcessId, kHandOverWaitMs);
    LogFormat(ended ? L"the previous launcher (process %lu) ended after %lu ms"
                    : L"the previous launcher (process %lu) still runs after %lu ms; going on",
              static_cast<unsigned long>(switches.previousProcessId), ::GetTickCount() - start);
}

int RunLauncher(HINSTANCE instance, const wchar_t* commandLine) {
    if (const UninstallSwitches uninstall = ReadUninstallSwitches(commandLine); uninstall.uninstall)
        return RunUninstaller(uninstall);
    const RelaunchSwitches switches = ReadRelaunchSwitches(commandLine);
    const bool relaunch = switches.relaunch;
    LogFormat(L"launcher %ls started in %ls%ls", VARNHOLT_LAUNCHER_VERSION, GetLauncherDir().c_str(),
              switches.selfUpdated ? L" (restarted after a self-update)" : relaunch ? L" (relaunched)" : L"");
    AwaitPreviousLauncher(switches);
    unique_owned_mutex mutex = AcquireInstanceMutex(kInstanceMutexName, MutexAttempts(relaunch));
    if (!mutex) {
        LogLine(L"another launcher is running: bringing it forward");
        BringWindowForward(kWindowClassName);
        return 0;
    }
    DeletePreviousExecutable(PreviousExecutablePath(), DeleteAttempts(relaunch));

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);

    int exitCode = 0;
    bool workersEnded = true;
    {
        auto app = std::make_unique<LauncherApp>();
        app->restartedAfterSelfUpdate = switches.selfUpdated;
        if (CreateMainWindow(*app, instance, relaunch)) exitCode = RunMessageLoop(*app);
        // With the window gone a new launcher may start at once; the workers'
        // waits below must not hold it off.
        mutex.reset();
        workersEnded = EndLauncherApp(*app);
    }
    // A worker that outlived its wait keeps its own block alive, but static
    // destructors run by a normal return could still pull things from under
    // it; ending the process here stops the thread first.
    if (!workersEnded) ::ExitProcess(static_cast<UINT>(exitCode));
    return exitCode;
}

}  // namespace
}  // namespace varnholt

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    return varnholt::RunLauncher(instance, commandLine);
}
