#include "app/single_instance.h"

#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

bool WaitForPreviousLauncher(std::uint32_t processId, DWORD milliseconds) {
    if (processId == 0 || processId == ::GetCurrentProcessId()) return true;
    const unique_handle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process) return true;  // already gone, its id not even taken again
    return ::WaitForSingleObject(process.get(), milliseconds) == WAIT_OBJECT_0;
}

unique_owned_mutex AcquireInstanceMutex(const wchar_t* name, int attempts) {
    for (int failed = 0;;) {
        unique_handle mutex(::CreateMutexW(nullptr, TRUE, name));
        const DWORD error = ::GetLastError();
        if (mutex && error != ERROR_ALREADY_EXISTS) return unique_owned_mutex(mutex.release());
        // An existing mutex's handle is not owned: it only closes.
        if (++failed >= attempts) return {};
        ::Sleep(kRetryPauseMs);
    }
}

bool BringWindowForward(const wchar_t* className) {
    const HWND window = ::FindWindowW(className, nullptr);
    if (!window) return false;
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
    return true;
}

void DeletePreviousExecutable(const std::wstring& oldPath, int attempts) {
    if (oldPath.empty()) return;
    for (int i = 0; i < attempts; ++i) {
        if (::DeleteFileW(ExtendedLengthPath(oldPath).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return;
        ::Sleep(kRetryPauseMs);
    }
}

std::wstring PreviousExecutablePath() {
    const std::wstring& self = GetOwnExecutablePath();
    return self.empty() ? std::wstring() : self + kPreviousExecutableSuffix;
}

}  // namespace varnholt
