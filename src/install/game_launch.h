#pragma once
// Starting the game client with its launch token.

#include <windows.h>

#include <cstdint>
#include <string>

#include "install/message_box.h"

namespace varnholt {

struct LauncherApp;

constexpr const wchar_t* kClientName = L"TalvorDistribute.exe";

struct GameLaunchSite {
    std::wstring folder;  // holds the client and talvor.cfg; the client's working folder
    HWND owner = nullptr;
    MessageBoxFn messageBox = &::MessageBoxW;
};

// Writes a default talvor.cfg when none exists, then starts the client with
// "--launcher <token>". True when the client process was started; failures
// other than a prompt the player cancelled show a box.
bool StartGameClient(const GameLaunchSite& site, std::uint32_t period);

// StartGameClient in the launcher folder for the current period; sets
// gameStarted on success. The caller posts WM_CLOSE when it returns true.
bool LaunchGame(LauncherApp& app);

}  // namespace varnholt
