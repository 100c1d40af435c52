/*
 * Runs each chunked, delta or small-file job on its own pack fetcher, built on the transfer's
 * session and retry policy, and reports what the job fetched. JobFetcher owns the session source
 * and the fetcher and adds every received byte count to its own total, passing the running total
 * on to transfer.received. MakeJob wraps that fetcher and the shared release and seeds into a
 * ChunkJob whose stop check asks the retry policy. Because each call makes a fresh JobFetcher, its
 * count starts at zero, and the result's fetched is read only after the assembly returns.
 * DownloadDeltaFile counts straight into its result instead.
 */
#include "patch/chunk_download.h"

#include "patch/chunk_list_fetch.h"
#include "patch/delta_assembly.h"
#include "patch/pack_fetch.h"
#include "patch/seed_scan.h"

namespace varnholt {
namespace {

// The pack fetches of one job, counted for its caller.
class JobFetcher {
public:
    // source_ is declared before fetcher_, so it is built first and the fetcher gets a live
    // reference to it. The hook captures `transfer` by reference, so the JobFetcher must not
    // outlive the ChunkTransfer it was made from.
    explicit JobFetcher(const ChunkTransfer& transfer)
        : source_(transfer.session),
          fetcher_(source_, MakePackFetcherHooks(transfer.retries, [this, &transfer](std::uint64_t bytes) {
                       received_ += bytes;
                       if (transfer.received) transfer.received(received_);
                   })) {}

    PackFetcher& fetcher() { return fetcher_; }
    std::uint64_t received() const { return received_; }

private:
    SessionPackSource source_;
    PackFetcher fetcher_;
    std::uint64_t received_ = 0;
};

// The job keeps references to the fetcher and to `transfer` (through the stop check), so it is
// used only while both exist, as in the callers below.
ChunkJob MakeJob(const ChunkTransfer& transfer, const ChunkSources& chunks, JobFetcher& fetch) {
    return ChunkJob{fetch.fetcher(), chunks.release, chunks.seeds, [&transfer] { return transfer.retries.Stopped(); },
                    transfer.unplanned};
}

}  // namespace

ChunkDownloadResult DownloadChunkedFile(const ChunkTransfer& transfer, const ChunkSources& chunks,
                                        const ManifestEntry& entry) {
    JobFetcher fetch(transfer);
    ChunkJob job = MakeJob(transfer, chunks, fetch);
    ChunkDownloadResult result;
    result.outcome = AssembleChunkedFile(job, entry, result.reason);
    // Read once the assembly has ended, so it is the job's whole count, including chunks fetched
    // for an unplanned damaged local copy.
    result.fetched = fetch.received();
    return result;
}

ChunkDownloadResult DownloadDeltaFile(const ChunkTransfer& transfer, const Manifest& release, const ManifestEntry& entry,
                                      const DeltaRef& delta, const std::wstring& basePath) {
    SessionPackSource source(transfer.session);
    ChunkDownloadResult result;
    // The hook adds straight to result.fetched, so the result holds the count even when the delta
    // fails or is cancelled.
    const PackFetcher::Hooks hooks = MakePackFetcherHooks(transfer.retries, [&](std::uint64_t bytes) {
        result.fetched += bytes;
        if (transfer.received) transfer.received(result.fetched);
    });
    DeltaJob job{source, hooks};
    result.outcome = AssembleFromDelta(job, entry, delta, release.packs[delta.where.pack], basePath, result.reason);
    return result;
}

bool PrepareChunksAfterDelta(const ChunkTransfer& transfer, const ChunkSources& chunks, const ManifestEntry& entry,
                             SeedIndex& seeds, std::uint64_t& cost) {
    // Only entries with a chunk list can be planned by chunks; the others give false without any
    // fetch.
    if (entry.chunks.kind != ChunkKind::List) return false;
    JobFetcher fetch(transfer);
    FetchChunkLists(fetch.fetcher(), chunks.release, {&entry});
    // Built into the caller's index for this entry alone, from the installed release when one is
    // given.
    BuildSeedIndex(seeds, chunks.release, {&entry}, chunks.installed, [&transfer] { return transfer.retries.Stopped(); });
    // Nothing is counted as kept: a delta that failed or was cancelled has its ".part" removed by
    // AssembleFromDelta, so the chunks start from byte zero.
    return PlanChunkedFile(entry, seeds, 0, cost);
}

ChunkDownloadResult DownloadSmallFilesByChunks(const ChunkTransfer& transfer, const ChunkSources& chunks,
                                               const std::vector<const ManifestEntry*>& files,
                                               const std::function<bool(const ManifestEntry&)>& done,
                                               std::vector<const ManifestEntry*>& left) {
    JobFetcher fetch(transfer);
    ChunkJob job = MakeJob(transfer, chunks, fetch);
    ChunkDownloadResult result;
    result.outcome = DownloadSmallFiles(job, files, done, left, result.reason);
    result.fetched = fetch.received();
    return result;
}

}  // namespace varnholt
