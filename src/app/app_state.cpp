/*
 * Holds the helpers that the worker threads and the window share: a status snapshot taken under
 * the worker's lock, publishing a new status with a notice to the window, and starting and ending
 * threads.
 */
#include "app/app_state.h"

#include <process.h>

namespace varnholt {

UpdateStatus CopyUpdateStatus(UpdateWorker& worker) {
    // Copied under the lock, so the caller gets phase, text and progress from one and the same
    // publish.
    CsLock lock(worker.lock);
    return worker.status;
}

void PublishStatus(UpdateWorker& worker, UpdatePhase phase, std::wstring statusText, double progress) {
    {
        CsLock lock(worker.lock);
        worker.status.phase = phase;
        worker.status.statusText = std::move(statusText);
        worker.status.progress = progress;
    }
    // The post happens after the lock is released; with no notifyWindow the status changes
    // silently.
    if (worker.notifyWindow) ::PostMessageW(worker.notifyWindow, MSG_UPDATE_CHANGED, 0, 0);
}

bool EndWorkerThread(unique_handle& thread, DWORD milliseconds) {
    if (!thread) return true;
    // The handle is released even on a timeout, so the thread is no longer tracked and the result
    // is false.
    const bool ended = ::WaitForSingleObject(thread.get(), milliseconds) == WAIT_OBJECT_0;
    thread.reset();
    return ended;
}

namespace detail {
HANDLE BeginThread(unsigned(__stdcall* entry)(void*), void* parameter) {
    // _beginthreadex returns 0 on failure, which becomes a null HANDLE.
    return reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, entry, parameter, 0, nullptr));
}
}  // namespace detail

}  // namespace varnholt
