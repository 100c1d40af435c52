#pragma once
// The one application object: everything the window needs and the two blocks
// it shares with the worker threads. Members are destroyed in reverse order.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/accessibility.h"
#include "app/app_actions.h"
#include "app/app_state.h"
#include "app/focus_order.h"
#include "gfx/high_contrast.h"
#include "app/paint.h"
#include "app/taskbar.h"
#include "gfx/artwork.h"
#include "news/feed.h"
#include "news/news_view.h"
#include "settings/settings_panel.h"
#include "update/update_worker.h"

namespace varnholt {

struct LauncherApp {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    // Screen readers' view of the window; holds COM up on this thread.
    WindowAccessibility accessibility;
    Artwork artwork;
    UpdateWorkerRef update = std::make_shared<UpdateWorker>();
    NewsFeedRef news = std::make_shared<NewsFeed>();
    NewsView newsView;
    SettingsPanel settings;
    PaintBackground background;
    // The status line's last layout: the next status of its kind keeps it.
    StatusLineMemory statusLine;
    // The taskbar button's progress; the window attaches the shell's button.
    TaskbarView taskbar;
    float dpiScale = 1.0f;
    std::int32_t hoverItem = 0;
    std::int32_t pressedItem = 0;
    // The drawn control with the keyboard focus (Panel while the settings
    // panel's controls have it); its ring shows while the window has the
    // focus, unless Windows hides keyboard cues until the keyboard is used.
    FocusItem focus = FocusItem::None;
    bool focusCuesHidden = true;
    bool hasKeyboardFocus = false;
    // The panel's control that had the focus when the window was deactivated.
    HWND panelFocus = nullptr;
    // The system's colours while high contrast is on; tests answer for the system.
    std::optional<HighContrastColours> highContrast;
    HighContrastSource readHighContrast = &ReadHighContrast;
    bool gameStarted = false;
    bool autoApplyOnce = false;
    bool updateRequested = false;
    bool draggingThumb = false;
    std::int32_t thumbGrabOffset = 0;
    bool folderConfirmed = false;
    // The player's answer to "Create a desktop shortcut" when this launcher asked
    // for the folder it installs into; the shortcuts follow the first good check there.
    bool desktopShortcut = false;
    bool shortcutsMade = false;
    std::uint32_t lastCheckTick = 0;
    bool launchAfterCheck = false;
    // The restart after a self-update was started: progress reports still queued
    // behind the one that asked for it must not start a second copy.
    bool restartStarted = false;
    // Started by the restart after a self-update: the manifest digest of the
    // executable it was restarted for. Asked to restart for that same one again,
    // it would only loop, so it reports instead; a newer one restarts as ever.
    std::string restartedForLauncherSha256;
    // The single-instance mutex, owned by the entry function; a launcher
    // started to take over is given a handle to it.
    HANDLE instanceMutex = nullptr;
    // Where the window's decisions take effect; tests replace it.
    AppActions* actions = &DefaultAppActions();
};

}  // namespace varnholt
