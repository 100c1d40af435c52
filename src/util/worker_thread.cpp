/*
 * Starts threads with _beginthreadex and passes each one its work as a heap-allocated
 * std::function. RunInParallel starts up to MAXIMUM_WAIT_OBJECTS workers, calls `tick` every
 * `tickMs` while they run, and returns only after all of them have ended.
 */
#include "util/worker_thread.h"

#include <process.h>

#include <vector>

namespace varnholt {

bool EndWorkerThread(unique_handle& thread, DWORD milliseconds) {
    if (!thread) return true;
    const bool ended = ::WaitForSingleObject(thread.get(), milliseconds) == WAIT_OBJECT_0;
    // The handle is closed even after a timeout; false then means the thread may still be running.
    thread.reset();
    return ended;
}

namespace {
unsigned __stdcall RunFunction(void* parameter) {
    // The thread takes ownership and deletes the function once the work returns.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}
}  // namespace

unique_handle StartThread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    unique_handle thread(detail::BeginThread(&RunFunction, owned.get()));
    // Ownership moves to the thread only when it started; otherwise `owned` frees the function.
    if (thread) owned.release();
    return thread;
}

void RunInParallel(unsigned count, const std::function<void(unsigned)>& work, DWORD tickMs,
                   const std::function<void()>& tick) {
    std::vector<unique_handle> threads;
    std::vector<HANDLE> waits;
    // The count is capped at the wait limit: a count of 100 starts workers 0 to 63 only.
    for (unsigned i = 0; i < count && i < MAXIMUM_WAIT_OBJECTS; ++i) {
        unique_handle thread = StartThread([&work, i] { work(i); });
        if (!thread) continue;
        waits.push_back(thread.get());
        threads.push_back(std::move(thread));
    }
    if (waits.empty()) {
        // When no thread starts, only index 0 runs, on the calling thread.
        if (count > 0) work(0);
        return;
    }
    while (::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, tickMs) == WAIT_TIMEOUT) {
        if (tick) tick();
    }
    // Every thread has ended, unless the wait itself failed; `work` must outlive them.
    for (HANDLE thread : waits) ::WaitForSingleObject(thread, INFINITE);
}

namespace detail {
HANDLE BeginThread(unsigned(__stdcall* entry)(void*), void* parameter) {
    return reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, entry, parameter, 0, nullptr));
}
}  // namespace detail

}  // namespace varnholt
