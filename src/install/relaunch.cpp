/*
 * Builds and reads the command line that passes control from one launcher process to the next, and
 * starts that process. RelaunchCommandLine writes the switches, and ReadRelaunchSwitches reads
 * them back in the new process. StartRelaunched creates the process suspended, gives it a
 * duplicate of the single-instance mutex and only then lets it run. RestartAfterSelfUpdate starts
 * the same executable again after a self-update. RelocateLauncher first copies the executable into
 * the chosen folder, moves the waiting caches and records InstallPath. Every failure is logged and
 * shown through the message box function passed in.
 */
#include "install/relaunch.h"

#include <cwchar>
#include <vector>

#include "install/install_folder.h"
#include "util/cache_folder.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {
namespace {

// Needs exactly one blank after the switch, then decimal digits: "<switch> 4812" gives 4812, while
// two blanks or a letter give 0. Only the first occurrence of the switch is read.
std::uint32_t ReadProcessId(const wchar_t* commandLine) {
    const wchar_t* at = std::wcsstr(commandLine, kPreviousProcessSwitch);
    if (!at) return 0;
    at += std::wcslen(kPreviousProcessSwitch);
    if (*at++ != L' ') return 0;
    std::uint64_t id = 0;
    const wchar_t* digits = at;
    for (; *at >= L'0' && *at <= L'9'; ++at) {
        id = id * 10 + static_cast<std::uint64_t>(*at - L'0');
        // Checked after each digit: the sum is at most UINT32_MAX before it, so multiplying by ten
        // and adding a digit cannot overflow 64 bits.
        if (id > UINT32_MAX) return 0;
    }
    // A switch followed by no digit yields 0, the same as no switch.
    return at == digits ? 0 : static_cast<std::uint32_t>(id);
}

constexpr std::size_t kSha256Characters = 64;

bool IsLowerHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// Read strictly: a digest that is not exactly 64 lower-case hexadecimal digits
// ending the line or a word names no release, so it is dropped.
std::string ReadLauncherDigest(const wchar_t* commandLine) {
    const wchar_t* at = std::wcsstr(commandLine, kSelfUpdatedSwitch);
    if (!at) return {};
    at += std::wcslen(kSelfUpdatedSwitch);
    if (*at++ != L' ') return {};
    std::string digest;
    // The loop stops after at most 65 digits, so an overlong run fails the size check without
    // reading all of it.
    for (; IsLowerHexDigit(*at) && digest.size() <= kSha256Characters; ++at) digest += static_cast<char>(*at);
    // The digest must be followed by the end of the line or a blank. Otherwise a longer word that
    // begins with hex digits would pass.
    if (digest.size() != kSha256Characters || (*at != L'\0' && *at != L' ')) return {};
    return digest;
}

// The new process gets a handle of its own to the mutex, not inheritable, so
// nothing it starts in turn (the game) holds it. It never uses the handle: it
// keeps the mutex in existence until the new process ends.
void ShareInstanceMutex(HANDLE process, HANDLE mutex) {
    // Without a mutex there is nothing to share.
    if (!mutex) return;
    HANDLE theirs = nullptr;
    // `theirs` is a handle value in the new process and means nothing here, so it is not closed. A
    // failure is only logged: the process still starts, just without its hold on the mutex.
    if (!::DuplicateHandle(::GetCurrentProcess(), mutex, process, &theirs, 0, FALSE, DUPLICATE_SAME_ACCESS))
        LogFormat(L"the single-instance mutex could not be shared with the new launcher (error %lu)",
                  ::GetLastError());
}

// The restart after a self-update found no way to start: the new executable
// is in place, so a start by hand picks it up.
void ShowRestartFailure(HWND owner, const MessageBoxFunction& messageBox, DWORD error) {
    std::wstring text = L"The launcher was updated but could not restart itself";
    // Error 0 stands for no system code, as when the own path is unknown.
    if (error != 0) text += L" (error " + std::to_wstring(error) + L")";
    text += L".\n\nClose the launcher and start it again.";
    messageBox(owner, text.c_str(), kLauncherCaption, MB_ICONWARNING);
}

void ShowRelocatedStartFailure(HWND owner, const MessageBoxFunction& messageBox, const std::wstring& folder,
                               DWORD error) {
    const std::wstring text = L"The launcher could not be started from its new location.\n\nOpen the folder\n\n" +
                              folder + L"\n\nand start " + kLauncherExecutableName + L" there.\n\nerror " +
                              std::to_wstring(error);
    messageBox(owner, text.c_str(), kLauncherCaption, MB_ICONERROR);
}

}  // namespace

RelaunchSwitches ReadRelaunchSwitches(const wchar_t* commandLine) {
    RelaunchSwitches switches;
    if (!commandLine) return switches;
    // A plain substring search anywhere in the command line.
    switches.relaunch = std::wcsstr(commandLine, kRelaunchSwitch) != nullptr;
    // A self-updated switch without the relaunch switch is ignored.
    switches.selfUpdated = switches.relaunch && std::wcsstr(commandLine, kSelfUpdatedSwitch) != nullptr;
    if (switches.selfUpdated) switches.launcherSha256 = ReadLauncherDigest(commandLine);
    // Read whether or not the relaunch switch is present.
    switches.previousProcessId = ReadProcessId(commandLine);
    return switches;
}

std::wstring RelaunchCommandLine(const std::wstring& executable, std::uint32_t previousProcessId,
                                 const HandOver& handOver) {
    std::wstring command = L"\"" + executable + L"\" " + kRelaunchSwitch + L" " + kPreviousProcessSwitch + L" " +
                           std::to_wstring(previousProcessId);
    if (handOver.selfUpdated) {
        command += std::wstring(L" ") + kSelfUpdatedSwitch;
        // The hex digest is widened one character at a time, which is enough for ASCII digits.
        if (!handOver.launcherSha256.empty())
            command += L" " + std::wstring(handOver.launcherSha256.begin(), handOver.launcherSha256.end());
    }
    return command;
}

bool StartRelaunched(const std::wstring& executable, const std::wstring& workingDir, const HandOver& handOver,
                     DWORD& error) {
    const std::wstring command = RelaunchCommandLine(executable, ::GetCurrentProcessId(), handOver);
    // CreateProcessW may write into its command-line buffer, so it gets a writable copy ending in
    // a zero.
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No handles are inherited, so the mutex reaches the child only through ShareInstanceMutex.
    // The child is suspended so that it holds the duplicate before its first instruction runs.
    if (!::CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          workingDir.c_str(), &startup, &info)) {
        error = ::GetLastError();
        return false;
    }
    // Owned here, so both handles close on every return.
    unique_handle process(info.hProcess);
    unique_handle thread(info.hThread);
    ShareInstanceMutex(process.get(), handOver.instanceMutex);
    // A process that cannot be resumed is terminated rather than left suspended. The caller sees
    // it as a failed start.
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        error = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        return false;
    }
    error = 0;
    LogFormat(L"started %ls as process %lu", executable.c_str(), info.dwProcessId);
    return true;
}

bool RestartAfterSelfUpdate(HWND owner, const std::wstring& ownPath, const std::wstring& workingDir,
                            HANDLE instanceMutex, std::string_view launcherSha256,
                            const MessageBoxFunction& messageBox) {
    LogLine(L"restarting after a self-update");
    // Without a path there is nothing to start, so the failure box is shown at once.
    if (ownPath.empty()) {
        LogLine(L"restart failed: the launcher's own path is unknown");
        ShowRestartFailure(owner, messageBox, 0);
        return false;
    }
    DWORD error = 0;
    if (!StartRelaunched(ownPath, workingDir, HandOver{instanceMutex, true, std::string(launcherSha256)}, error)) {
        LogFormat(L"restart failed: error %lu", error);
        ShowRestartFailure(owner, messageBox, error);
        return false;
    }
    return true;
}

bool RelocateLauncher(HWND owner, const std::wstring& folder, HANDLE instanceMutex) {
    // Uses this process's own executable and the system message box.
    return RelocateLauncher(owner, folder, GetOwnExecutablePath(), instanceMutex, &::MessageBoxW);
}

bool RelocateLauncher(HWND owner, const std::wstring& folder, const std::wstring& ownPath, HANDLE instanceMutex,
                      const MessageBoxFunction& messageBox) {
    LogFormat(L"relocating the launcher to %ls", folder.c_str());
    if (ownPath.empty()) {
        LogLine(L"relocation failed: the launcher's own path is unknown");
        messageBox(owner,
                   L"The launcher could not find its own file, so it cannot move to that folder.\n\nClose it, "
                   L"start it again and pick the folder once more.",
                   kLauncherCaption, MB_ICONERROR);
        return false;
    }
    // CreateDirectoryW creates only the last level, and a folder that already exists is accepted.
    // The extended-length form lets long paths through.
    if (!::CreateDirectoryW(ExtendedLengthPath(folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        LogFormat(L"relocation failed: the folder could not be created (error %lu)", ::GetLastError());
        messageBox(owner, L"That folder could not be created. Pick somewhere you can write to.", kLauncherCaption,
                   MB_ICONWARNING);
        return false;
    }
    const std::wstring target = folder + L"\\" + kLauncherExecutableName;
    // The target may be this very file under another spelling; a running
    // file cannot be copied onto itself, and needs no copy.
    if (!SameFile(ownPath, target) &&
        !::CopyFileW(ExtendedLengthPath(ownPath).c_str(), ExtendedLengthPath(target).c_str(), FALSE)) {
        const unsigned error = ::GetLastError();
        LogFormat(L"relocation failed: the launcher could not be copied (error %u)", error);
        wchar_t text[320];
        // When formatting the text with the folder fails, the shorter text without the folder is
        // shown instead.
        if (FormatToBuffer(text, L"The launcher could not be copied into\n\n%ls\n\nerror %u", folder.c_str(), error) <
            0)
            FormatToBuffer(text, L"The launcher could not be copied.\n\nerror %u", error);
        messageBox(owner, text, kLauncherCaption, MB_ICONERROR);
        return false;
    }
    // The copy finds what this launcher cached while it waited for the answer.
    MoveWaitingCaches(folder);
    // The copy keeps the working directory of the new folder.
    WriteInstallPath(folder);  // only a suggestion for later; a failure changes nothing now
    DWORD error = 0;
    // This HandOver carries only the mutex: not self-updated, and no digest.
    if (!StartRelaunched(target, folder, HandOver{instanceMutex}, error)) {
        LogFormat(L"relocation failed: the copy could not be started (error %lu)", error);
        ShowRelocatedStartFailure(owner, messageBox, folder, error);
        return false;
    }
    return true;
}

}  // namespace varnholt
