#include "app/uninstall.h"

#include <algorithm>
#include <vector>

#include "app/main_window.h"
#include "app/registration.h"
#include "app/single_instance.h"
#include "install/game_launch.h"
#include "install/install_folder.h"
#include "install/installed_apps.h"
#include "install/relaunch.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"

namespace varnholt {
namespace {

void Tell(const MessageBoxFunction& messageBox, const std::wstring& text, UINT icon) {
    LogFormat(L"uninstall: %ls", text.c_str());
    messageBox(nullptr, text.c_str(), kLauncherCaption, icon);
}

std::wstring NotInstalledText(const std::wstring& folder) {
    return L"Varnholt is not installed in " + folder + L", so there is nothing to remove.";
}

std::wstring RefusalText(const std::wstring& folder, FolderRefusal refusal) {
    const std::wstring start = L"Varnholt was not removed: ";
    const std::wstring end = L" Nothing was changed.";
    switch (refusal) {
    case FolderRefusal::kNotAFullPath:
        return start + L"\"" + folder + L"\" is not the full path of a folder." + end;
    case FolderRefusal::kVolumeRoot:
        return start + folder + L" is a whole drive, not the game's folder." + end;
    case FolderRefusal::kSystemFolder:
        return start + folder + L" is a folder of Windows or of your account, not the game's folder." + end;
    case FolderRefusal::kNone:
        break;
    }
    return {};
}

constexpr wchar_t kUnreadableText[] =
    L"Varnholt was not removed: the folder to remove could not be read from the command line. Nothing was changed.";

// Tells why the uninstaller does not touch `folder`; true when it may go on.
bool AcceptFolder(const std::wstring& folder, const MessageBoxFunction& messageBox, UninstallOutcome& outcome) {
    if (const FolderRefusal refusal = WhyNoInstallFolder(folder); refusal != FolderRefusal::kNone) {
        Tell(messageBox, RefusalText(folder, refusal), MB_ICONWARNING);
        outcome = UninstallOutcome::kRefused;
        return false;
    }
    // The launcher's state file, or its executable beside the game's client: a
    // launcher alone (one copied there, or the installed one after its files
    // went) or a client the launcher never installed leaves nothing to remove.
    if (!IsLiveInstallation(folder) || IsNotInstallation(folder)) {
        Tell(messageBox, NotInstalledText(folder), MB_ICONINFORMATION);
        outcome = UninstallOutcome::kNotInstalled;
        return false;
    }
    return true;
}

// Asks a running launcher of this user to close and takes over its
// single-instance mutex as a launcher taking over does. A closing launcher
// lets go of it only after its workers have ended, so owning it means that no
// launcher writes in the folder any more, and none can start while the files
// go. Empty when one still holds it after the wait.
unique_owned_mutex CloseRunningLauncher(const RunningLauncher& launcher) {
    const ULONGLONG deadline = ::GetTickCount64() + launcher.waitMs;
    HWND asked = nullptr;
    for (;;) {
        // A launcher handing over shows its copy's window next: that one is asked too.
        const HWND window = ::FindWindowW(launcher.windowClass, nullptr);
        if (window && window != asked) {
            DWORD processId = 0;
            ::GetWindowThreadProcessId(window, &processId);
            LogFormat(L"uninstall: asking the running launcher (process %lu) to close", processId);
            ::PostMessageW(window, WM_CLOSE, 0, 0);
            asked = window;
        }
        const ULONGLONG now = ::GetTickCount64();
        const DWORD slice = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kRetryPauseMs));
        if (unique_owned_mutex mutex = TakeOverInstanceMutex(launcher.mutexName, slice)) return mutex;
        if (slice == 0) return {};
    }
}

// The user's temporary folder without its trailing backslash; empty when unknown.
std::wstring TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder(buffer, length <= MAX_PATH ? length : 0);
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// Copies the running executable to `copy` and starts it with `command`; 0,
// or the system's error code.
DWORD StartCopy(const std::wstring& copy, const std::wstring& command, const std::wstring& workingDir) {
    const std::wstring& own = GetOwnExecutablePath();
    if (own.empty()) return ERROR_FILE_NOT_FOUND;
    if (!::CopyFileW(ExtendedLengthPath(own).c_str(), ExtendedLengthPath(copy).c_str(), FALSE)) return ::GetLastError();
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(copy.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDir.c_str(),
                          &startup, &info))
        return ::GetLastError();
    const unique_handle process(info.hProcess);
    const unique_handle thread(info.hThread);
    LogFormat(L"uninstall: handed over to %ls (process %lu)", copy.c_str(), info.dwProcessId);
    return 0;
}

// The installed launcher's side: the work goes to a copy outside the folder,
// started in the temporary folder too, since a current folder inside the
// installation would keep that folder from being removed.
int HandOverToTemporaryCopy(const std::wstring& folder) {
    const std::wstring temp = TemporaryFolder();
    const std::wstring copy = temp + L"\\Varnholt-uninstall-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    const DWORD error = temp.empty() ? ERROR_PATH_NOT_FOUND
                                     : StartCopy(copy, UninstallCommandLine(copy, folder, ::GetCurrentProcessId()), temp);
    if (error == 0) return 0;
    LogFormat(L"uninstall: no copy could be started in the temporary folder (error %lu)", error);
    const std::wstring text = L"Varnholt could not be removed: the uninstaller could not start from your temporary "
                              L"folder (error " + std::to_wstring(error) + L"). Nothing was removed.";
    ::MessageBoxW(nullptr, text.c_str(), kLauncherCaption, MB_ICONERROR);
    return 1;
}

}  // namespace

std::wstring UninstallCommandLine(const std::wstring& copy, const std::wstring& folder,
                                  std::uint32_t previousProcessId) {
    return L"\"" + copy + L"\" " + UninstallArguments(folder, previousProcessId);
}

std::wstring RemovalReportText(const std::wstring& folder, const RemovalResult& result) {
    const std::vector<std::wstring>& failed = result.notRemoved;
    if (failed.size() == 1)
        return L"Varnholt could not be removed completely: " + failed.front() +
               L" is in use or cannot be deleted. Close the program that uses it, then remove Varnholt again.";
    if (failed.size() > 1)
        return L"Varnholt could not be removed completely: " + std::to_wstring(failed.size()) +
               L" of its files, such as " + failed.front() +
               L", are in use or cannot be deleted. Close the programs that use them, then remove Varnholt again.";
    std::wstring text = L"Varnholt was removed.";
    if (result.playerFilesKept && result.otherFilesKept)
        text += L" Your settings and screenshots, and files that were not part of the game, were kept in " + folder +
                L".";
    else if (result.playerFilesKept)
        text += L" Your settings and screenshots were kept in " + folder + L".";
    else if (result.otherFilesKept)
        text += L" Files that were not part of the game were kept in " + folder + L".";
    const std::vector<std::wstring>& links = result.keptLinks;
    if (links.size() == 1) text += L" Kept: " + links.front() + L", a link to another place.";
    if (links.size() > 1)
        text += L" Kept: " + std::to_wstring(links.size()) + L" links to other places, such as " + links.front() + L".";
    return text;
}

UninstallOutcome Uninstall(const UninstallSite& site) {
    const std::wstring& folder = site.folder;
    UninstallOutcome refused{};
    if (!AcceptFolder(folder, site.messageBox, refused)) return refused;
    const UninstallAnswer answer = site.ask();
    if (!answer.confirmed) {
        LogLine(L"uninstall: the player said no");
        return UninstallOutcome::kDeclined;
    }
    const unique_owned_mutex mutex = CloseRunningLauncher(site.launcher);
    if (!mutex) {
        Tell(site.messageBox, L"The launcher is still running. Close it, then remove Varnholt again.", MB_ICONWARNING);
        return UninstallOutcome::kLauncherStillRunning;
    }
    if (IsGameClientRunning(folder)) {
        Tell(site.messageBox, L"The game is running. Close it, then remove Varnholt again.", MB_ICONWARNING);
        return UninstallOutcome::kGameRunning;
    }
    LogFormat(L"uninstall: removing %ls%ls", folder.c_str(), answer.withPlayerFiles ? L" with the player's files" : L"");
    RemoveShortcuts(site.shortcuts, folder);
    const RemovalResult removal = RemoveInstallation(folder, answer.withPlayerFiles);
    // While the launcher is still there, the entry keeps the way to try again.
    if (QueryFileSize(InstalledLauncherPath(folder)) < 0) UnregisterInstallation(folder, answer.withPlayerFiles);
    const bool complete = removal.notRemoved.empty();
    Tell(site.messageBox, RemovalReportText(folder, removal), complete ? MB_ICONINFORMATION : MB_ICONWARNING);
    return complete ? UninstallOutcome::kRemoved : UninstallOutcome::kIncomplete;
}

int RunUninstaller(const UninstallSwitches& switches, const MessageBoxFunction& messageBox) {
    if (!switches.readable) {
        LogFormat(L"uninstall: unreadable command line %ls", ::GetCommandLineW());
        Tell(messageBox, kUnreadableText, MB_ICONWARNING);
        return 1;
    }
    if (switches.folder.empty()) {
        const std::wstring& folder = GetLauncherDir();
        LogFormat(L"uninstall asked for %ls", folder.c_str());
        UninstallOutcome refused{};
        return AcceptFolder(folder, messageBox, refused) ? HandOverToTemporaryCopy(folder) : 0;
    }
    // The installed launcher has to be gone before its file can go.
    WaitForPreviousLauncher(switches.previousProcessId, kHandOverWaitMs);
    UninstallSite site;
    site.folder = switches.folder;
    site.shortcuts = UserShortcutPlaces();
    site.ask = [&site] { return AskToUninstall(nullptr, site.folder); };
    site.messageBox = messageBox;
    site.launcher = RunningLauncher{kInstanceMutexName, kWindowClassName, kHandOverWaitMs};
    Uninstall(site);
    return 0;
}

}  // namespace varnholt
