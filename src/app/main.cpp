#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "app/launcher_app.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/single_instance.h"
#include "util/log.h"
#include "util/paths.h"
#include "varnholt_config.h"

namespace varnholt {
namespace {

int RunLauncher(HINSTANCE instance, const wchar_t* commandLine) {
    const bool relaunch = HasRelaunchSwitch(commandLine);
    LogFormat(L"launcher %ls started in %ls%ls", VARNHOLT_LAUNCHER_VERSION, GetLauncherDir().c_str(),
              relaunch ? L" (relaunched)" : L"");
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
        if (CreateMainWindow(*app, instance, relaunch)) exitCode = RunMessageLoop(*app);
        workersEnded = EndLauncherApp(*app);
    }
    mutex.reset();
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
