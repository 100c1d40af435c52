/*
 * Runs a chunked job for one large file or a batch of small ones through a PackFetcher on the
 * run's session, its received bytes shown on the slot's line as a running total. Each job refuses
 * a protected target first, wraps its fetching in FileStarted and FileEnded, and hands what
 * assembly could not deliver to DownloadWhole, which resumes from the ".part".
 */
#include "update/chunk_download.h"

#include "update/chunk_assembly.h"
#include "update/resumable_part.h"
#include "update/pack_fetch.h"
#include "update/update_check.h"
#include "util/log.h"

namespace varnholt {
namespace {

// The pack fetches of one job, counted into its line of the progress.
class JobFetcher {
public:
    // The byte hook captures `this`, so a JobFetcher must stay where it was built. Example:
    // fetches of 4096 then 1024 bytes report 4096, then 5120.
    JobFetcher(DownloadRun& run, unsigned slot)
        : source_(run.session),
          fetcher_(source_, MakePackFetcherHooks(run.Retries(), [this, &run, slot](std::uint64_t bytes) {
                       received_ += bytes;
                       run.progress.FileBytes(slot, received_);
                   })) {}

    PackFetcher& fetcher() { return fetcher_; }
    std::uint64_t received() const { return received_; }

private:
    // Declared before fetcher_, so it exists when fetcher_ is built on it.
    SessionPackSource source_;
    PackFetcher fetcher_;
    std::uint64_t received_ = 0;
};

// The whole file after all, from what its ".part" holds.
DownloadOutcome DownloadWhole(DownloadRun& run, const ManifestEntry& entry, unsigned slot, const std::wstring& reason,
                              std::wstring& error) {
    LogFormat(L"%ls: its chunks could not be used (%ls); downloading it whole", entry.path.c_str(), reason.c_str());
    const std::uint64_t kept = KeepResumablePart(entry);
    // Its kept bytes count as done, as for every whole download.
    run.progress.GrowTotal(static_cast<std::uint64_t>(entry.size));
    return IsLauncherExecutablePath(entry.path) ? DownloadVerifiedPart(run, entry, slot, kept, error)
                                                : DownloadManifestFile(run, entry, slot, kept, error);
}

}  // namespace

DownloadOutcome DownloadByChunks(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                 unsigned slot, std::wstring& error) {
    // A refused target returns before anything is shown on the slot's line.
    if (RefuseProtectedTarget(entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, entry.path);
    JobFetcher fetch(run, slot);
    ChunkJob job{fetch.fetcher(), chunks.release, chunks.seeds, [&run] { return run.Stopped(); },
                 [&run](std::uint64_t bytes) { run.progress.GrowTotal(bytes); }};
    std::wstring reason;
    const AssemblyOutcome outcome = AssembleChunkedFile(job, entry, reason);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(fetch.received()));
    // A stop is checked before a failure, so a file cut short by the run stopping is not
    // downloaded whole; a stop after a finished assembly also cancels.
    if (outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    if (outcome == AssemblyOutcome::Failed) return DownloadWhole(run, entry, slot, reason, error);
    if (IsLauncherExecutablePath(entry.path)) return DownloadOutcome::Verified;
    return InstallVerifiedPart(entry, error) ? DownloadOutcome::Verified : DownloadOutcome::Failed;
}

DownloadOutcome DownloadSmallBatch(DownloadRun& run, const ChunkSources& chunks,
                                   const std::vector<const ManifestEntry*>& files, unsigned slot,
                                   const std::function<void(const ManifestEntry&)>& verified, std::wstring& error) {
    // Every target is checked before the first fetch, so one refused file keeps the whole batch
    // from starting.
    for (const ManifestEntry* entry : files)
        if (RefuseProtectedTarget(*entry, error)) return DownloadOutcome::Failed;
    // `files` must not be empty: its first path names the slot's line for the batch.
    run.progress.FileStarted(slot, files.front()->path);
    JobFetcher fetch(run, slot);
    ChunkJob job{fetch.fetcher(), chunks.release, chunks.seeds, [&run] { return run.Stopped(); },
                 [&run](std::uint64_t bytes) { run.progress.GrowTotal(bytes); }};
    std::vector<const ManifestEntry*> left;
    std::wstring reason;
    const AssemblyOutcome outcome = DownloadSmallFiles(
        job, files,
        [&](const ManifestEntry& entry) {
            // Each file is installed as soon as it verifies; a failed install returns false with
            // `error` set.
            if (!IsLauncherExecutablePath(entry.path) && !InstallVerifiedPart(entry, error)) return false;
            verified(entry);
            return true;
        },
        left, reason);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(fetch.received()));
    // A failure returns Failed even when the run has stopped meanwhile.
    if (outcome == AssemblyOutcome::Failed) return DownloadOutcome::Failed;
    if (outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    // Files the chunks could not deliver go whole one after another, all under the batch's one
    // reason; the first that does not verify ends the job with its outcome.
    for (const ManifestEntry* entry : left) {
        const DownloadOutcome whole = DownloadWhole(run, *entry, slot, reason, error);
        if (whole != DownloadOutcome::Verified) return whole;
        verified(*entry);
    }
    return DownloadOutcome::Verified;
}

}  // namespace varnholt
