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
// A closing launcher keeps the mutex until each of its two workers has ended
// or outlived its wait. A start waits that long, and a margin for the process
// to end, for a launcher that closes or hands over to the one it started.
constexpr DWORD kHandOverWaitMs = 2 * kWorkerWaitMs + 5000;

// Attempts at deleting the previous executable: a launcher started by another
// one waits for it to let go of the file; a player's start does not.
constexpr int DeleteAttempts(bool relaunch) { return relaunch ? 20 : 1; }

// Waits up to `milliseconds` for the launcher that started this one to end.
// True when it has ended (or no longer exists); false when it still runs.
bool WaitForPreviousLauncher(std::uint32_t processId, DWORD milliseconds);

// A mutex owned by the calling thread; released and closed by its owner.
struct OwnedMutexTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) {
        ::ReleaseMutex(h);
        ::CloseHandle(h);
    }
};
using unique_owned_mutex = UniqueResource<OwnedMutexTraits>;

// A relaunched start: the mutex, created afresh or waited for until the
// launcher before lets go of it (or ends without doing so), for up to
// `milliseconds`. Empty when it was not let go in time.
unique_owned_mutex TakeOverInstanceMutex(const wchar_t* name, DWORD milliseconds);

struct InstanceClaim {
    unique_owned_mutex mutex;     // empty: this start does not run
    bool broughtForward = false;  // a running launcher's window came to the front
};

// A player's start: runs only with a mutex it created afresh. While the mutex
// exists, a launcher window of `windowClass` is brought forward; without one
// (a launcher is closing, or handing over to the one it started) it looks
// again every kRetryPauseMs for a window or a mutex of its own, for up to
// `milliseconds`. It never holds on to a mutex it did not create, so it never
// keeps a closing launcher's mutex in existence.
InstanceClaim ClaimInstanceMutex(const wchar_t* name, const wchar_t* windowClass, DWORD milliseconds);

// Restores the window of the running instance when it is minimised and brings
// it to the front; false when there is none.
bool BringWindowForward(const wchar_t* className);

// Deletes what a self-update left behind; a file that stays locked after
// `attempts` tries is left for the next start.
void DeletePreviousExecutable(const std::wstring& oldPath, int attempts);

// The running executable's path followed by ".old"; empty when unknown.
std::wstring PreviousExecutablePath();

}  // namespace varnholt
