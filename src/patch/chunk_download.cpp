#include "patch/chunk_download.h"

#include "patch/pack_fetch.h"

namespace varnholt {
namespace {

// The pack fetches of one job, counted for its caller.
class JobFetcher {
public:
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
    result.fetched = fetch.received();
    return result;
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
