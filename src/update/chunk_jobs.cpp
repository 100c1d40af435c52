#include "update/chunk_jobs.h"

#include "patch/resumable_part.h"
#include "update/update_check.h"
#include "util/log.h"

namespace varnholt {
namespace {

// A job's fetches on the run: stopped with it, counted on `slot`'s line.
ChunkTransfer JobTransfer(DownloadRun& run, unsigned slot) {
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

}  // namespace

DownloadOutcome DownloadByChunks(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                 unsigned slot, std::wstring& error) {
    if (RefuseProtectedTarget(entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, entry.path);
    const ChunkDownloadResult result = DownloadChunkedFile(JobTransfer(run, slot), chunks, entry);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(result.fetched));
    if (result.outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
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
    const ChunkDownloadResult result = DownloadSmallFilesByChunks(
        JobTransfer(run, slot), chunks, files,
        [&](const ManifestEntry& entry) {
            if (!IsLauncherExecutablePath(entry.path) && !InstallVerifiedPart(entry, error)) return false;
            verified(entry);
            return true;
        },
        left);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(result.fetched));
    if (result.outcome == AssemblyOutcome::Failed) return DownloadOutcome::Failed;
    if (result.outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    for (const ManifestEntry* entry : left) {
        const DownloadOutcome whole = DownloadWhole(run, *entry, slot, result.reason, error);
        if (whole != DownloadOutcome::Verified) return whole;
        verified(*entry);
    }
    return DownloadOutcome::Verified;
}

}  // namespace varnholt
