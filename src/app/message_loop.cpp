#include "app/message_loop.h"

#include "app/keyboard.h"
#include "app/launcher_app.h"
#include "news/news_thread.h"
#include "util/worker_thread.h"

namespace varnholt {

bool PreTranslateLauncherMessage(LauncherApp& app, MSG& message) {
    if (!app.settings.visible) return false;
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
        CloseSettingsPanel(app.settings);
        if (app.window) ::InvalidateRect(app.window, nullptr, FALSE);
        return true;
    }
    // The window's own keys (a drawn control has the focus) are its own: the
    // dialog keys would take Enter for a command and Tab into the panel.
    if (!app.window || message.hwnd == app.window) return false;
    if (LeavePanelByTab(app, message)) return true;
    return ::IsDialogMessageW(app.window, &message);
}

int RunMessageLoop(LauncherApp& app) {
    MSG message{};
    BOOL result;
    while ((result = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (PreTranslateLauncherMessage(app, message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return result == 0 ? static_cast<int>(message.wParam) : 0;
}

bool EndLauncherApp(LauncherApp& app, DWORD waitMs) {
    DestroySettingsControls(app.settings);
    app.newsView = NewsView{};
    const bool newsEnded = EndNewsThread(*app.news, waitMs);
    app.update->cancelRequested.exchange(1);
    const bool updateEnded = EndWorkerThread(app.update->thread, waitMs);
    app.background = PaintBackground{};  // its GDI+ images go before GDI+ does
    ReleaseArtwork(app.artwork);
    return newsEnded && updateEnded;
}

}  // namespace varnholt
