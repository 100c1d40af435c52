#pragma once
// The update worker's block: what a check or an apply run publishes for the
// window, and what the run keeps for itself. The run changes `status` under
// `lock`, then posts `notifyMessage` to `notifyWindow` without data; the
// window copies the status under the same lock.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/rate_limit.h"
#include "net/retry.h"
#include "patch/seed_index.h"
#include "release/manifest.h"
#include "util/handles.h"

namespace varnholt {

enum class UpdatePhase : std::int32_t {
    Idle = 0,
    CheckingForUpdates = 1,
    CheckingFiles = 2,
    Downloading = 3,
    Finished = 4,
    Failed = 5,
    // An apply whose downloads the player paused: its transfers have ended,
    // its ".part" files are kept, and it waits for a resume or a close.
    Paused = 6,
};

// What the update worker publishes; the window always copies it whole.
struct UpdateStatus {
    UpdatePhase phase = UpdatePhase::Idle;
    std::wstring statusText;
    double progress = -1.0;  // negative: no fraction known
    bool clientPresent = false;
    bool updateAvailable = false;
    bool restartNeeded = false;
    // With restartNeeded: the manifest SHA-256 of the executable swapped in, so
    // the restarted launcher can tell a repeat of its own restart from a newer one.
    std::string swappedLauncherSha256;
    std::wstring remoteVersion;
    // The release the state file records, while the client is there; empty
    // when nothing is installed.
    std::wstring installedVersion;
    bool launcherOnly = false;
    // An apply that did not finish may have left a mix of two releases: the
    // game is not started from it until a check or an apply has sorted it out.
    bool unfinishedApply = false;
};

// The release that a check found, kept for the apply that follows it. Touched
// by the update thread only, never under the lock.
// A served manifest's exact bytes, as fetched, signature- and sequence-checked,
// and what they parse to: what an apply records as installed. Shared, never
// copied: the manifest of a large release is tens of MiB.
struct CheckedManifest {
    Manifest manifest;
    std::string bytes;
};

struct UpdateRunContext {
    // The release the check found; null: the apply fetches the manifest itself.
    std::shared_ptr<const CheckedManifest> release;
    std::vector<std::size_t> needed;  // indices into release->manifest.files: what the check found to download
    // Per needed file: its installed bytes' digest when the check hashed them
    // and the release has deltas, else empty.
    std::vector<std::string> neededDigests;
    // The local chunks the check found for its `needed` files, for the apply.
    std::shared_ptr<const SeedIndex> seeds;
};

// Free bytes on the volume of a folder; false when the system cannot tell.
using FreeSpaceQuery = std::function<bool(const std::wstring& folder, std::uint64_t& freeBytes)>;

// How a run transfers and hashes. The launcher keeps the defaults; tests and
// benchmarks shorten the waits or choose the threads.
struct UpdateOptions {
    HttpTimeouts timeouts;
    // 0: automatic, 4, or 8 for an update made mostly of small files (their
    // time goes to round trips, not bandwidth); else that many, at most 8.
    unsigned downloadThreads = 0;
    unsigned hashThreads = 0;            // 0: one per processor, at most 4
    std::uint32_t retryDelaysMs[kMaxRetries] = {1000, 2000, 4000};  // before the first, second and third retry
    FreeSpaceQuery freeSpace;            // empty: ask the system
    bool deltas = true;                  // false: files come by chunks or whole, as for a player with no delta
    // How long a repair's count of damaged files stays in the status line
    // once its download has begun: long enough to read, while the bar
    // already moves.
    DWORD repairFoundShownMs = 3000;
};

inline constexpr unsigned kDefaultDownloadThreads = 4;
inline constexpr unsigned kMaxDownloadThreads = 8;

struct UpdateWorker {
    CriticalSection lock;
    UpdateStatus status;          // guarded by lock
    bool reportPending = false;   // guarded by lock: a posted report the window has not taken yet
    unique_handle thread;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;
    std::atomic<std::int32_t> cancelRequested{0};
    // Set by the window: the apply's downloads stop until it is cleared.
    std::atomic<std::int32_t> pauseRequested{0};
    bool applyMode = false;
    bool repairMode = false;  // with applyMode: every file hashed first, whatever the state file says
    // The player's download limit, shared by every transfer of a run; the
    // window changes it at any time.
    RateLimit downloadLimit;
    UpdateOptions options;  // set before the thread starts
    UpdateRunContext run;
};

// Workers get their block through shared ownership, so a thread that outlives
// its wait at teardown never touches freed memory or a deleted lock.
using UpdateWorkerRef = std::shared_ptr<UpdateWorker>;

// Takes a copy of the status fields under the lock.
UpdateStatus CopyUpdateStatus(UpdateWorker& worker);

// The window's side of a report message: a copy of the status, after which
// the next change posts a new report.
UpdateStatus TakeUpdateReport(UpdateWorker& worker);

// The publishing step: set phase, text and progress under the lock, then tell
// the window (outside the lock) unless a report is already waiting for it,
// which will show this status too. So at most one report waits in the queue.
void PublishStatus(UpdateWorker& worker, UpdatePhase phase, std::wstring statusText, double progress);

inline bool IsCancelRequested(const UpdateWorker& worker) {
    return worker.cancelRequested.load(std::memory_order_acquire) != 0;
}

inline bool IsPauseRequested(const UpdateWorker& worker) {
    return worker.pauseRequested.load(std::memory_order_acquire) != 0;
}

// The run's retry waits, given up when the window closes. The worker must
// outlive the policy.
RetryPolicy MakeRetryPolicy(const UpdateWorker& worker);

}  // namespace varnholt
