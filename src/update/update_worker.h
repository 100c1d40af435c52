#pragma once
// The update worker's block: what a check or an apply run publishes for the
// window, and what the run keeps for itself. The run changes `status` under
// `lock`, then posts `notifyMessage` to `notifyWindow` without data; the
// window copies the status under the same lock.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "update/manifest.h"
#include "util/handles.h"

namespace varnholt {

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

// The release that a check found, kept for the apply that follows it. Touched
// by the update thread only, never under the lock.
struct UpdateRunContext {
    std::wstring manifestVersion;
    std::vector<ManifestEntry> entries;  // empty: the apply fetches the manifest itself
};

struct UpdateWorker {
    CriticalSection lock;
    UpdateStatus status;  // guarded by lock
    unique_handle thread;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;
    std::atomic<std::int32_t> cancelRequested{0};
    bool applyMode = false;
    UpdateRunContext run;
};

// Workers get their block through shared ownership, so a thread that outlives
// its wait at teardown never touches freed memory or a deleted lock.
using UpdateWorkerRef = std::shared_ptr<UpdateWorker>;

// Takes a copy of the eight status fields under the lock.
UpdateStatus CopyUpdateStatus(UpdateWorker& worker);

// The publishing step: set phase, text and progress under the lock, then tell
// the window (outside the lock).
void PublishStatus(UpdateWorker& worker, UpdatePhase phase, std::wstring statusText, double progress);

inline bool IsCancelRequested(const UpdateWorker& worker) {
    return worker.cancelRequested.load(std::memory_order_acquire) != 0;
}

}  // namespace varnholt
