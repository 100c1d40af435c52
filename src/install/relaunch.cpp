#include "install/relaunch.h"

#include <vector>

#include "app/launcher_app.h"
#include "install/install_folder.h"
#include "util/handles.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {

std::wstring OwnExecutablePath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A full buffer means the path was cut short.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(path, length);
}

bool StartRelaunched(const std::wstring& executable, const std::wstring& workingDir) {
    std::wstring command = L"\"" + executable + L"\" --relaunch";
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          workingDir.c_str(), &startup, &info))
        return false;
    unique_handle process(info.hProcess);
    unique_handle thread(info.hThread);
    return true;
}

bool RelocateLauncher(HWND owner, const std::wstring& folder) {
    return RelocateLauncher(owner, folder, OwnExecutablePath(), &::MessageBoxW);
}

bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath, MessageBoxFn messageBox) {
    if (ownPath.empty()) return false;
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        messageBox(owner, L"That folder could not be created. Pick somewhere you can write to.", kMessageCaption,
                   MB_ICONWARNING);
        return false;
    }
    const std::wstring target = folder + L"\\" + kRelocatedName;
    if (!::CopyFileW(ownPath.c_str(), target.c_str(), FALSE)) {
        const unsigned error = ::GetLastError();
        wchar_t text[320];
        if (FormatToBuffer(text, L"The launcher could not be copied into\n\n%ls\n\nerror %u", folder.c_str(), error) <
            0)
            FormatToBuffer(text, L"The launcher could not be copied.\n\nerror %u", error);
        messageBox(owner, text, kMessageCaption, MB_ICONERROR);
        return false;
    }
    WriteInstallPath(folder);  // only a suggestion for later; a failure changes nothing now
    if (!StartRelaunched(target, folder)) {
        messageBox(owner, L"The launcher could not be started from its new location.", kMessageCaption,
                   MB_ICONERROR);
        return false;
    }
    return true;
}

void RestartLauncher(LauncherApp& app) {
    const std::wstring self = OwnExecutablePath();
    if (self.empty()) return;
    if (StartRelaunched(self, GetLauncherDir())) ::PostMessageW(app.window, WM_CLOSE, 0, 0);
}

}  // namespace varnholt
