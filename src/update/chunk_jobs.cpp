/*
 * Runs the chunked and delta jobs of an apply, each on a ChunkTransfer that carries the run's
 * session and retries and reports to the slot's line and the run's total. A delta job rebuilds the
 * file from the installed base; when that fails, FallBackFromDelta takes the file's chunks if they
 * cost no more than kWholeFileShare of its size, else the whole file. Chunk and small-batch jobs
 * fall back straight to a whole download resuming from the ".part".
 */
#include "update/chunk_jobs.h"

#include "patch/resumable_part.h"
#include "patch/transfer_plan.h"
#include "update/update_check.h"
#include "util/log.h"
#include "util/paths.h"

namespace varnholt {
namespace {

// A job's fetches on the run: stopped with it, counted on `slot`'s line.
ChunkTransfer JobTransfer(DownloadRun& run, unsigned slot) {
    // The callbacks hold `run` by reference, so the transfer must not outlive the run.
    return ChunkTransfer{run.session, run.Retries(),
                         [&run, slot](std::uint64_t received) { run.progress.FileBytes(slot, received); },
                         [&run](std::uint64_t bytes) { run.progress.GrowTotal(bytes); }};
}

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

// The file of a delta that could not be used, by the next cheapest way: its
// chunks when they cost less than the whole file, else the whole file. The
// bytes it downloads now were not in the plan.
DownloadOutcome FallBackFromDelta(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                  unsigned slot, const std::wstring& reason, std::wstring& error) {
    // A single-chunk file needs no seed search: it goes as a batch of one, with a verified
    // callback that does nothing, after its stored chunk size is added to the total.
    if (entry.chunks.kind == ChunkKind::Single) {
        LogFormat(L"%ls: its delta could not be used (%ls); fetching its chunk", entry.path.c_str(), reason.c_str());
        run.progress.GrowTotal(entry.chunks.where.stored);
        return DownloadSmallBatch(run, chunks, {&entry}, slot, [](const ManifestEntry&) {}, error);
    }
    SeedIndex seeds;
    std::uint64_t cost = 0;
    // Fills `seeds` and `cost` for the file's chunks; the stop check right after keeps a stopped
    // run from going on to a whole download.
    const bool ready = PrepareChunksAfterDelta(JobTransfer(run, slot), chunks, entry, seeds, cost);
    if (run.Stopped()) return DownloadOutcome::Cancelled;
    // Example: a file of 1000 bytes whose chunks cost 400 is taken by chunks when 400 is at most
    // kWholeFileShare times 1000; when the preparation failed, the file goes whole whatever the
    // cost.
    if (ready && static_cast<double>(cost) <= kWholeFileShare * static_cast<double>(entry.size)) {
        LogFormat(L"%ls: its delta could not be used (%ls); taking its chunks", entry.path.c_str(), reason.c_str());
        run.progress.GrowTotal(cost);
        // The new sources carry the seeds just found, with the release and installed manifest
        // unchanged; `seeds` lives until this call returns.
        return DownloadByChunks(run, ChunkSources{chunks.release, seeds, chunks.installed}, entry, slot, error);
    }
    return DownloadWhole(run, entry, slot, L"its delta could not be used: " + reason, error);
}

}  // namespace

DownloadOutcome DownloadByDelta(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                const DeltaRef& delta, const std::wstring& basePath, unsigned slot,
                                std::wstring& error) {
    if (RefuseProtectedTarget(entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, entry.path);
    // `basePath` is relative and is resolved under the launcher folder.
    const ChunkDownloadResult result =
        DownloadDeltaFile(JobTransfer(run, slot), chunks.release, entry, delta, MakeLauncherPath(basePath));
    run.progress.FileEnded(slot, static_cast<std::int64_t>(result.fetched));
    // As in DownloadByChunks, a stop is checked before a failure, so a stopped delta does not fall
    // back.
    if (result.outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    if (result.outcome == AssemblyOutcome::Failed) return FallBackFromDelta(run, chunks, entry, slot, result.reason, error);
    if (IsLauncherExecutablePath(entry.path)) return DownloadOutcome::Verified;
    return InstallVerifiedPart(entry, error) ? DownloadOutcome::Verified : DownloadOutcome::Failed;
}

DownloadOutcome DownloadByChunks(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                 unsigned slot, std::wstring& error) {
    if (RefuseProtectedTarget(entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, entry.path);
    const ChunkDownloadResult result = DownloadChunkedFile(JobTransfer(run, slot), chunks, entry);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(result.fetched));
    if (result.outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    // A failed chunk assembly goes straight to a whole download, with the assembly's reason in the
    // log.
    if (result.outcome == AssemblyOutcome::Failed) return DownloadWhole(run, entry, slot, result.reason, error);
    if (IsLauncherExecutablePath(entry.path)) return DownloadOutcome::Verified;
    return InstallVerifiedPart(entry, error) ? DownloadOutcome::Verified : DownloadOutcome::Failed;
}

DownloadOutcome DownloadSmallBatch(DownloadRun& run, const ChunkSources& chunks,
                                   const std::vector<const ManifestEntry*>& files, unsigned slot,
                                   const std::function<void(const ManifestEntry&)>& verified, std::wstring& error) {
    for (const ManifestEntry* entry : files)
        if (RefuseProtectedTarget(*entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, files.front()->path);
    std::vector<const ManifestEntry*> left;
    // Verified files are installed and reported from within the fetch, so those already in place
    // stay there whatever happens to the rest.
    const ChunkDownloadResult result = DownloadSmallFilesByChunks(
        JobTransfer(run, slot), chunks, files,
        [&](const ManifestEntry& entry) {
            if (!IsLauncherExecutablePath(entry.path) && !InstallVerifiedPart(entry, error)) return false;
            verified(entry);
            return true;
        },
        left);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(result.fetched));
    // A failure returns Failed even when the run has stopped meanwhile.
    if (result.outcome == AssemblyOutcome::Failed) return DownloadOutcome::Failed;
    if (result.outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    for (const ManifestEntry* entry : left) {
        // Leftovers go whole one at a time under the batch's one reason; the first that does not
        // verify ends the job.
        const DownloadOutcome whole = DownloadWhole(run, *entry, slot, result.reason, error);
        if (whole != DownloadOutcome::Verified) return whole;
        verified(*entry);
    }
    return DownloadOutcome::Verified;
}

}  // namespace varnholt
