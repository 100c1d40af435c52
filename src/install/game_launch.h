#pragma once
// Starting the game client with its launch token.

#include <windows.h>

#include <cstdint>
#include <string>

#include "util/message_box.h"

namespace varnholt {

struct GameLaunchSite {
    std::wstring folder;  // holds the client and talvor.cfg; the client's working folder
    HWND owner = nullptr;
    MessageBoxFunction messageBox = &::MessageBoxW;
};

// Writes a default talvor.cfg when none exists, then starts the client with
// "--launcher <token>". True when the client process was started; failures
// other than a prompt the player cancelled show a box.
bool StartGameClient(const GameLaunchSite& site, std::uint32_t period);

// Whether a process of this user runs the game client of `folder`, under any
// spelling of its path. The process list is asked, not the file: Wine does not
// lock a running executable.
bool IsGameClientRunning(const std::wstring& folder);

}  // namespace varnholt
