#include "update/chunk_download.h"

#include "update/chunk_assembly.h"
#include "update/chunk_lists.h"
#include "update/delta_assembly.h"
#include "update/part_files.h"
#include "update/pack_fetch.h"
#include "update/seed_scan.h"
#include "update/transfer_plan.h"
#include "update/update_check.h"
#include "util/log.h"
#include "util/paths.h"

namespace varnholt {
namespace {

// The pack fetches of one job, counted into its line of the progress.
class JobFetcher {
public:
    JobFetcher(DownloadRun& run, unsigned slot)
        : source_(run.session),
          fetcher_(source_, MakePackFetcherHooks(run.Retries(), [this, &run, slot](std::uint64_t bytes) {
                       received_ += bytes;
                       run.progress.FileBytes(slot, received_);
                   })) {}

    PackFetcher& fetcher() { return fetcher_; }
    std::uint64_t received() const { return received_; }

private:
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

// The file of a delta that could not be used, by the next cheapest way: its
// chunks when they cost less than the whole file, else the whole file. The
// bytes it downloads now were not in the plan.
DownloadOutcome FallBackFromDelta(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                  unsigned slot, const std::wstring& reason, std::wstring& error) {
    if (entry.chunks.kind == ChunkKind::Single) {
        LogFormat(L"%ls: its delta could not be used (%ls); fetching its chunk", entry.path.c_str(), reason.c_str());
        run.progress.GrowTotal(entry.chunks.where.stored);
        return DownloadSmallBatch(run, chunks, {&entry}, slot, [](const ManifestEntry&) {}, error);
    }
    // The plan left this file's chunk list and local chunks to the delta: found now.
    SeedIndex seeds;
    std::uint64_t cost = 0;
    if (entry.chunks.kind == ChunkKind::List) {
        SessionPackSource source(run.session);
        PackFetcher fetcher(source, MakePackFetcherHooks(run.Retries()));
        FetchChunkLists(fetcher, chunks.release, {&entry});
        BuildSeedIndex(seeds, chunks.release, {&entry}, chunks.installed, [&run] { return run.Stopped(); });
        if (run.Stopped()) return DownloadOutcome::Cancelled;
    }
    if (entry.chunks.kind == ChunkKind::List && PlanChunkedFile(entry, seeds, 0, cost) &&
        static_cast<double>(cost) <= kWholeFileShare * static_cast<double>(entry.size)) {
        LogFormat(L"%ls: its delta could not be used (%ls); taking its chunks", entry.path.c_str(), reason.c_str());
        run.progress.GrowTotal(cost);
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
    SessionPackSource source(run.session);
    std::uint64_t received = 0;
    const PackFetcher::Hooks hooks = MakePackFetcherHooks(run.Retries(), [&](std::uint64_t bytes) {
        received += bytes;
        run.progress.FileBytes(slot, received);
    });
    DeltaJob job{source, hooks};
    std::wstring reason;
    const AssemblyOutcome outcome = AssembleFromDelta(job, entry, delta, chunks.release.packs[delta.where.pack],
                                                      MakeLauncherPath(basePath), reason);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(received));
    if (outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    if (outcome == AssemblyOutcome::Failed) return FallBackFromDelta(run, chunks, entry, slot, reason, error);
    if (IsLauncherExecutablePath(entry.path)) return DownloadOutcome::Verified;
    return InstallVerifiedPart(entry, error) ? DownloadOutcome::Verified : DownloadOutcome::Failed;
}

DownloadOutcome DownloadByChunks(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                 unsigned slot, std::wstring& error) {
    if (RefuseProtectedTarget(entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, entry.path);
    JobFetcher fetch(run, slot);
    ChunkJob job{fetch.fetcher(), chunks.release, chunks.seeds, [&run] { return run.Stopped(); },
                 [&run](std::uint64_t bytes) { run.progress.GrowTotal(bytes); }};
    std::wstring reason;
    const AssemblyOutcome outcome = AssembleChunkedFile(job, entry, reason);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(fetch.received()));
    if (outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    if (outcome == AssemblyOutcome::Failed) return DownloadWhole(run, entry, slot, reason, error);
    if (IsLauncherExecutablePath(entry.path)) return DownloadOutcome::Verified;
    return InstallVerifiedPart(entry, error) ? DownloadOutcome::Verified : DownloadOutcome::Failed;
}

DownloadOutcome DownloadSmallBatch(DownloadRun& run, const ChunkSources& chunks,
                                   const std::vector<const ManifestEntry*>& files, unsigned slot,
                                   const std::function<void(const ManifestEntry&)>& verified, std::wstring& error) {
    for (const ManifestEntry* entry : files)
        if (RefuseProtectedTarget(*entry, error)) return DownloadOutcome::Failed;
    run.progress.FileStarted(slot, files.front()->path);
    JobFetcher fetch(run, slot);
    ChunkJob job{fetch.fetcher(), chunks.release, chunks.seeds, [&run] { return run.Stopped(); },
                 [&run](std::uint64_t bytes) { run.progress.GrowTotal(bytes); }};
    std::vector<const ManifestEntry*> left;
    std::wstring reason;
    const AssemblyOutcome outcome = DownloadSmallFiles(
        job, files,
        [&](const ManifestEntry& entry) {
            if (!IsLauncherExecutablePath(entry.path) && !InstallVerifiedPart(entry, error)) return false;
            verified(entry);
            return true;
        },
        left, reason);
    run.progress.FileEnded(slot, static_cast<std::int64_t>(fetch.received()));
    if (outcome == AssemblyOutcome::Failed) return DownloadOutcome::Failed;
    if (outcome == AssemblyOutcome::Cancelled || run.Stopped()) return DownloadOutcome::Cancelled;
    for (const ManifestEntry* entry : left) {
        const DownloadOutcome whole = DownloadWhole(run, *entry, slot, reason, error);
        if (whole != DownloadOutcome::Verified) return whole;
        verified(*entry);
    }
    return DownloadOutcome::Verified;
}

}  // namespace varnholt
