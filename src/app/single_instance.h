#pragma once
// One launcher per logged-on user, and the hand-over from a closing launcher
// to the one it started with "--relaunch".

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/message_loop.h"
#include "util/handles.h"

namespace varnholt {

constexpr const wchar_t* kInstanceMutexName = L"Local\\VarnholtLauncher";
constexpr DWORD kRetryPauseMs = 100;
// The closing launcher lets go of the mutex as soon as its window is gone and
// may then wait for each of its two workers; the one it started waits for it
// that long, and a margin for the process to end.
constexpr DWORD kHandOverWaitMs = 2 * kWorkerWaitMs + 5000;

// Attempts at the mutex and at deleting the previous executable: a launcher
// started by another one waits for it to close; a player's start does not.
constexpr int MutexAttempts(bool relaunch) { return relaunch ? 40 : 1; }
constexpr int DeleteAttempts(bool relaunch) { return relaunch ? 20 : 1; }

// Waits up to `milliseconds` for the launcher that started this one to end.
// True when it has ended (or no longer exists); false when it still runs.
bool WaitForPreviousLauncher(std::uint32_t processId, DWORD milliseconds);

// A mutex created initially owned; released and closed by its owner.
struct OwnedMutexTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) {
        ::ReleaseMutex(h);
        ::CloseHandle(h);
    }
};
using unique_owned_mutex = UniqueResource<OwnedMutexTraits>;

// Creates the named mutex initially owned, trying `attempts` times with a
// pause between them. Empty when another process kept it.
unique_owned_mutex AcquireInstanceMutex(const wchar_t* name, int attempts);

// Restores the window of the running instance when it is minimised and brings
// it to the front; false when there is none.
bool BringWindowForward(const wchar_t* className);

// Deletes what a self-update left behind; a file that stays locked after
// `attempts` tries is left for the next start.
void DeletePreviousExecutable(const std::wstring& oldPath, int attempts);

// The running executable's path followed by ".old"; empty when unknown.
std::wstring PreviousExecutablePath();

}  // namespace varnholt
