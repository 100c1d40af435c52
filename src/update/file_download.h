#pragma once
// One manifest file of an apply: downloaded beside its destination into its
// ".part", hashed while it is written, retried when the failure may pass,
// continued from what an earlier attempt left, and moved into place only once
// its size and digest match the manifest.

#include <atomic>
#include <cstdint>
#include <string>

#include "net/http_session.h"
#include "release/manifest.h"
#include "update/transfer_progress.h"
#include "update/update_worker.h"

namespace varnholt {

// What the download threads of one apply share.
struct DownloadRun {
    UpdateWorker& worker;
    HttpSession& session;
    TransferProgress& progress;
    std::atomic<bool> stop{false};  // the first failure ends the other files in flight
    // Until the server has answered a request of the run, one file at a time
    // sends requests (the probe): a server that is down, or takes connections
    // and never answers, then costs one file's retries, whose failure ends the
    // run, instead of every thread's retries of its own file.
    CriticalSection probeLock;
    bool probing = false;  // guarded by probeLock

    // A failure elsewhere, a close, or a pause (which stops the session).
    bool Stopped() const { return stop.load() || IsCancelRequested(worker) || session.transfersStopped(); }
    // True once the server answered a request of this run (any status).
    bool ServerAnswered() const { return session.responsesReceived() != 0; }
    // The run's retry waits, given up when the run stops.
    RetryPolicy Retries() const {
        return MakeRetryPolicy(worker.options.retryDelaysMs, [this] { return Stopped(); });
    }
};

enum class DownloadOutcome { Verified, Failed, Cancelled };

// Downloads the entry into its ".part" until size and digest match, on
// `slot`'s line of the progress, continuing from the `kept` bytes that
// KeepResumablePart (resumable_part.h) or SortOutPartFiles (part_files.h)
// left. Transient failures are retried after 1, 2 and 4 s
// (the worker's options); a resumed file that does not verify is downloaded
// once more from the start. On Failed, `error` is the manifest path, ": "
// and the reason. Only a resumable ".part" survives a failure or a
// cancellation.
DownloadOutcome DownloadVerifiedPart(DownloadRun& run, const ManifestEntry& entry, unsigned slot, std::uint64_t kept,
                                     std::wstring& error);

// True, with the failure text in `error`, when the entry's name leads to a
// protected file: nothing may be written for it, not even its ".part".
bool RefuseProtectedTarget(const ManifestEntry& entry, std::wstring& error);

// Moves the entry's verified ".part" (already flushed to disk, so that after a
// crash the destination is the old file or the whole new one) over its
// destination. On failure the ".part" is deleted, the destination is as it
// was, and `error` is the path, ": " and the reason.
bool InstallVerifiedPart(const ManifestEntry& entry, std::wstring& error);

// DownloadVerifiedPart, then InstallVerifiedPart when it verified.
DownloadOutcome DownloadManifestFile(DownloadRun& run, const ManifestEntry& entry, unsigned slot, std::uint64_t kept,
                                     std::wstring& error);

}  // namespace varnholt
