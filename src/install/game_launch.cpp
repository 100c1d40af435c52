/*
 * Starts the game client from its install folder and tells whether it is running. StartGameClient
 * checks that the client exists, writes default settings when none exist, and passes a launch
 * token built from period; failures go through the site's message box.
 */
#include "install/game_launch.h"

#include <shellapi.h>

#include "install/install_folder.h"
#include "install/launch_token.h"
#include "settings/config_file.h"
#include "util/handles.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/processes.h"
#include "util/text.h"

namespace varnholt {

bool StartGameClient(const GameLaunchSite& site, std::uint32_t period) {
    const std::wstring client = site.folder + L"\\" + kClientExecutableName;
    if (::GetFileAttributesW(ExtendedLengthPath(client).c_str()) == INVALID_FILE_ATTRIBUTES) {
        site.messageBox(site.owner, L"TalvorDistribute.exe is missing. Press UPDATE to download it again.",
                        kLauncherCaption, MB_ICONWARNING);
        return false;
    }

    // The client expects its settings file to exist from its first start.
    const std::wstring config = site.folder + L"\\" + kGameConfigName;
    if (::GetFileAttributesW(ExtendedLengthPath(config).c_str()) == INVALID_FILE_ATTRIBUTES) {
        GameSettings defaults;
        ResetGameSettings(defaults);
        // A failed write is not reported and the client is started anyway.
        if (SaveGameSettings(defaults, config)) ::OutputDebugStringW(L"[launcher] wrote a default talvor.cfg\n");
    }

    const std::string token = MakeLaunchToken(period);
    // Each byte of the token becomes one wide character.
    const std::wstring parameters = L"--launcher " + std::wstring(token.begin(), token.end());

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The process handle is requested, and the shell's own error boxes are suppressed so this
    // function reports errors itself.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = site.owner;
    info.lpFile = client.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = site.folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) {
        // The handle is owned only to be closed; the launcher does not wait for the client.
        unique_handle process(info.hProcess);
        return true;
    }
    const unsigned error = ::GetLastError();
    // ERROR_CANCELLED means the player declined a prompt, so no box is shown.
    if (error != ERROR_CANCELLED) {
        wchar_t text[256];
        FormatToBuffer(text, L"The game could not be started (error %u).", error);
        site.messageBox(site.owner, text, kLauncherCaption, MB_ICONERROR);
    }
    return false;
}

bool IsGameClientRunning(const std::wstring& folder) {
    return IsProgramRunning(folder + L"\\" + kClientExecutableName);
}

}  // namespace varnholt
