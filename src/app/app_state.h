#pragma once
// The blocks that the worker threads share with the window, and their two
// messages. A worker changes its block under the block's lock, then posts a
// message without data; the window copies the block under the same lock.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "news/feed.h"
#include "update/manifest.h"
#include "util/handles.h"

namespace varnholt {

constexpr UINT MSG_UPDATE_CHANGED = WM_APP + 1;
constexpr UINT MSG_NEWS_CHANGED = WM_APP + 2;

enum class UpdatePhase : std::int32_t {
    Idle = 0,
    CheckingForUpdates = 1,
    CheckingFiles = 2,
    Downloading = 3,
    Finished = 4,
    Failed = 5,
};

// What the update worker publishes; the window always copies it whole.
struct UpdateStatus {
    UpdatePhase phase = UpdatePhase::Idle;
    std::wstring statusText;
    double progress = -1.0;  // negative: no fraction known
    bool clientPresent = false;
    bool updateAvailable = false;
    bool restartNeeded = false;
    std::wstring remoteVersion;
    bool launcherOnly = false;
};

struct UpdateWorker {
    CriticalSection lock;
    UpdateStatus status;  // guarded by lock
    unique_handle thread;
    HWND notifyWindow = nullptr;
    std::atomic<std::int32_t> cancelRequested{0};
    bool applyMode = false;

    // Private to the update thread.
    std::wstring manifestVersion;
    std::vector<ManifestEntry> entries;
    std::uint64_t bytesDoneBefore = 0;
    std::int64_t bytesTotal = 0;
    std::wstring progressLabel;
};

// Takes a copy of the eight status fields under the lock.
UpdateStatus CopyUpdateStatus(UpdateWorker& worker);

// The publishing step: set phase, text and progress under the lock, then tell
// the window (outside the lock).
void PublishStatus(UpdateWorker& worker, UpdatePhase phase, std::wstring statusText, double progress);

inline bool IsCancelRequested(const UpdateWorker& worker) {
    return worker.cancelRequested.load(std::memory_order_acquire) != 0;
}

// Waits up to `milliseconds` for a worker thread and closes its handle. Returns
// false when the thread is still running (it keeps its block alive itself).
bool EndWorkerThread(unique_handle& thread, DWORD milliseconds);

// Workers get their block through shared ownership, so a thread that outlives
// its wait at teardown never touches freed memory or a deleted lock.
using UpdateWorkerRef = std::shared_ptr<UpdateWorker>;
using NewsFeedRef = std::shared_ptr<NewsFeed>;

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

}  // namespace varnholt
