#pragma once
// A file, or a batch of small files, downloaded by its chunks on the run's
// session: the pack fetches of one job, retried as its policy says and
// counted, around the assembly (chunk_assembly.h). It reports what came of
// it; the progress, moving files into place and what becomes of a file its
// chunks could not make are its caller's.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/retry.h"
#include "patch/chunk_assembly.h"
#include "patch/seed_index.h"
#include "release/manifest.h"

namespace varnholt {

class HttpSession;

// What the chunked jobs of one apply share besides the run.
struct ChunkSources {
    const Manifest& release;
    const SeedIndex& seeds;
    const Manifest* installed = nullptr;  // the release installed before, or null
};

// How a job reaches the packs and tells its caller.
struct ChunkTransfer {
    HttpSession& session;
    RetryPolicy retries;                           // its stop ends the job too
    std::function<void(std::uint64_t)> received;   // the job's body bytes so far
    std::function<void(std::uint64_t)> unplanned;  // as ChunkJob's
};

// What a job came to: the assembly's outcome (on Failed, `reason` says why),
// and the body bytes it fetched.
struct ChunkDownloadResult {
    AssemblyOutcome outcome = AssemblyOutcome::Failed;
    std::wstring reason;
    std::uint64_t fetched = 0;
};

// The entry's ".part" from its chunks, as AssembleChunkedFile.
ChunkDownloadResult DownloadChunkedFile(const ChunkTransfer& transfer, const ChunkSources& chunks,
                                        const ManifestEntry& entry);

// The entry's ".part" from `delta` and the installed file it applies to
// (`basePath`, a full path), as AssembleFromDelta.
ChunkDownloadResult DownloadDeltaFile(const ChunkTransfer& transfer, const Manifest& release, const ManifestEntry& entry,
                                      const DeltaRef& delta, const std::wstring& basePath);

// What the entry's chunks cost when a delta was meant to spare them: its
// chunk list fetched and the installation searched for its chunks now, into
// `seeds`. False when the list cannot be had or read.
bool PrepareChunksAfterDelta(const ChunkTransfer& transfer, const ChunkSources& chunks, const ManifestEntry& entry,
                             SeedIndex& seeds, std::uint64_t& cost);

// Small files (one chunk each), as DownloadSmallFiles: `done` moves each one
// that verified into place, and `left` gets those the chunks could not make.
ChunkDownloadResult DownloadSmallFilesByChunks(const ChunkTransfer& transfer, const ChunkSources& chunks,
                                               const std::vector<const ManifestEntry*>& files,
                                               const std::function<bool(const ManifestEntry&)>& done,
                                               std::vector<const ManifestEntry*>& left);

}  // namespace varnholt
