#include "install/relaunch.h"

#include <vector>

#include "install/install_folder.h"
#include "util/handles.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {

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
    return RelocateLauncher(owner, folder, GetOwnExecutablePath(), &::MessageBoxW);
}

bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath,
                      const MessageBoxFunction& messageBox) {
    if (ownPath.empty()) return false;
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        messageBox(owner, L"That folder could not be created. Pick somewhere you can write to.", kLauncherCaption,
                   MB_ICONWARNING);
        return false;
    }
    const std::wstring target = folder + L"\\" + kLauncherExecutableName;
    // The target may be this very file under another spelling; a running
    // file cannot be copied onto itself, and needs no copy.
    if (!SameFile(ownPath, target) && !::CopyFileW(ownPath.c_str(), target.c_str(), FALSE)) {
        const unsigned error = ::GetLastError();
        wchar_t text[320];
        if (FormatToBuffer(text, L"The launcher could not be copied into\n\n%ls\n\nerror %u", folder.c_str(), error) <
            0)
            FormatToBuffer(text, L"The launcher could not be copied.\n\nerror %u", error);
        messageBox(owner, text, kLauncherCaption, MB_ICONERROR);
        return false;
    }
    WriteInstallPath(folder);  // only a suggestion for later; a failure changes nothing now
    if (!StartRelaunched(target, folder)) {
        messageBox(owner, L"The launcher could not be started from its new location.", kLauncherCaption,
                   MB_ICONERROR);
        return false;
    }
    return true;
}

}  // namespace varnholt
