/*
 * Keeps one launcher running per user through a named mutex that the running launcher owns, and
 * handles the hand-over after a self-update. A relaunched start waits on the existing mutex and
 * takes it even when abandoned, while a player's start only runs with a mutex it created and
 * otherwise brings the running window forward. Both loops retry every kRetryPauseMs until a
 * GetTickCount64 deadline. A closing launcher's process can be waited for, and its leftover
 * executable deleted with retries.
 */
#include "app/single_instance.h"

#include <algorithm>
#include <utility>

#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {

bool WaitForPreviousLauncher(std::uint32_t processId, DWORD milliseconds) {
    // Id 0 or this process's own id means there is no earlier launcher to wait for.
    if (processId == 0 || processId == ::GetCurrentProcessId()) return true;
    const unique_handle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process) return true;  // already gone, its id not even taken again
    return ::WaitForSingleObject(process.get(), milliseconds) == WAIT_OBJECT_0;
}

namespace {

// The mutex when this call created it, owned; else empty, and the handle of
// an existing one is closed again at once.
unique_owned_mutex CreateOwnedMutex(const wchar_t* name, unique_handle* existing = nullptr) {
    unique_handle mutex(::CreateMutexW(nullptr, TRUE, name));
    // Read straight after CreateMutexW, since ERROR_ALREADY_EXISTS is reported only through the
    // last error.
    const DWORD error = ::GetLastError();
    if (mutex && error != ERROR_ALREADY_EXISTS) return unique_owned_mutex(mutex.release());
    // An existing mutex is not owned through this handle, whatever was asked.
    if (existing) *existing = std::move(mutex);
    return {};
}

// Clamps at zero once the deadline has passed: with a deadline of 5000, a now of 4900 gives 100
// and a now of 5200 gives 0.
DWORD MillisecondsLeft(ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

}  // namespace

unique_owned_mutex TakeOverInstanceMutex(const wchar_t* name, DWORD milliseconds) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        unique_handle existing;
        if (unique_owned_mutex mutex = CreateOwnedMutex(name, &existing)) return mutex;
        if (existing) {
            // Abandoned (the launcher before ended without letting go) is
            // owned all the same.
            const DWORD wait = ::WaitForSingleObject(existing.get(), MillisecondsLeft(deadline));
            // A timeout or failed wait gives up at once rather than looping.
            if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return unique_owned_mutex(existing.release());
            return {};
        }
        // No handle at all means CreateMutexW failed, so it retries until the deadline.
        const DWORD left = MillisecondsLeft(deadline);
        if (left == 0) return {};
        ::Sleep(std::min(left, kRetryPauseMs));
    }
}

InstanceClaim ClaimInstanceMutex(const wchar_t* name, const wchar_t* windowClass, DWORD milliseconds) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (;;) {
        if (unique_owned_mutex mutex = CreateOwnedMutex(name)) return {std::move(mutex), false};
        // The mutex exists but no window is found yet, so it keeps looking.
        if (BringWindowForward(windowClass)) return {{}, true};
        const DWORD left = MillisecondsLeft(deadline);
        if (left == 0) return {};
        ::Sleep(std::min(left, kRetryPauseMs));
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
        // Any outcome but kFailed ends the loop; 20 attempts take about two seconds.
        if (RemoveFileInItsFolder(oldPath) != Removal::kFailed) return;
        ::Sleep(kRetryPauseMs);
    }
}

std::wstring PreviousExecutablePath() {
    const std::wstring& self = GetOwnExecutablePath();
    return self.empty() ? std::wstring() : self + kPreviousExecutableSuffix;
}

}  // namespace varnholt
