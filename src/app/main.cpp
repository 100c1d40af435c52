#include <windows.h>

#include "app/launcher_app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    varnholt::LauncherApp app;
    app.instance = instance;
    return 0;
}
