#pragma once
// Starting and ending a worker thread that shares one block with the window.
// The thread holds its own strong reference to the block, so a thread that
// outlives its wait at teardown never touches freed memory or a deleted lock.

#include <windows.h>

#include <functional>
#include <memory>

#include "util/handles.h"

namespace varnholt {

namespace detail {
template <typename Block>
struct WorkerStart {
    std::shared_ptr<Block> block;
    void (*procedure)(Block&);
};

template <typename Block>
unsigned __stdcall RunWorker(void* parameter) {
    std::unique_ptr<WorkerStart<Block>> start(static_cast<WorkerStart<Block>*>(parameter));
    start->procedure(*start->block);
    return 0;
}

HANDLE BeginThread(unsigned(__stdcall* entry)(void*), void* parameter);
}  // namespace detail

// Starts `procedure` on a thread of its own that holds a strong reference to
// `block` until it returns. An empty handle means the thread did not start.
template <typename Block>
unique_handle StartWorkerThread(const std::shared_ptr<Block>& block, void (*procedure)(Block&)) {
    auto start = std::make_unique<detail::WorkerStart<Block>>(detail::WorkerStart<Block>{block, procedure});
    unique_handle thread(detail::BeginThread(&detail::RunWorker<Block>, start.get()));
    if (thread) start.release();
    return thread;
}

// Waits up to `milliseconds` for a worker thread and closes its handle. Returns
// false when the thread is still running (it keeps its block alive itself).
bool EndWorkerThread(unique_handle& thread, DWORD milliseconds);

// Runs `work` on a thread of its own; the caller waits for the handle before
// anything `work` refers to goes away. An empty handle: nothing was started.
unique_handle StartThread(std::function<void()> work);

// Calls work(0) .. work(count - 1) at the same time, each on a thread of its
// own, and returns when all have returned; meanwhile the calling thread calls
// `tick` every `tickMs` (so one thread alone reports on the others). Threads
// that cannot be started are left out, so `work` must share its items through
// a common counter; when none starts, work(0) runs on the calling thread.
void RunInParallel(unsigned count, const std::function<void(unsigned)>& work, DWORD tickMs = INFINITE,
                   const std::function<void()>& tick = {});

}  // namespace varnholt
