#pragma once
// Files put together from their chunks: a ".part" written in file order from
// what a leftover ".part" already holds (checked first), from chunks copied
// out of the installation (each checked as it is read) and from chunks
// fetched as ranges of the packs, hashed as it is written; and small files,
// one chunk each, fetched many to a request. What cannot be done this way is
// left for a download of the whole file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "patch/pack_fetch.h"
#include "patch/seed_index.h"
#include "release/manifest.h"

namespace varnholt {

struct ChunkJob {
    PackFetcher& fetcher;
    const Manifest& release;  // its pack table names the packs of small files
    const SeedIndex& seeds;
    std::function<bool()> stopped;
    // Told the stored bytes of a chunk fetched although the plan counted it
    // as local (its local copy was damaged), so that the total stays true.
    std::function<void(std::uint64_t)> unplanned = {};
};

enum class AssemblyOutcome { Verified, Failed, Cancelled };

// What downloading the entry's chunks costs after the first `keptBytes`:
// false when its list is not kept or cannot be read.
bool PlanChunkedFile(const ManifestEntry& entry, const SeedIndex& seeds, std::uint64_t keptBytes,
                     std::uint64_t& fetchBytes);

// Builds the entry's ".part" from its kept chunk list. Verified: it holds the
// entry's bytes, flushed to disk. Failed: it holds a checked beginning of the
// file at most (a whole download continues from there), and `reason` says
// what went wrong. Cancelled: stopped, the ".part" kept as far as it is good.
AssemblyOutcome AssembleChunkedFile(ChunkJob& job, const ManifestEntry& entry, std::wstring& reason);

// Small files (each one chunk): copied from the installation where it holds
// them, the others fetched with a request for each run of neighbours in a
// pack. Each file whose ".part" verified goes to `done`, which moves it into
// place (false: a failure that ends the job, `reason` set by it). The files
// not done are left in `left`, for whole downloads, with the reason.
AssemblyOutcome DownloadSmallFiles(ChunkJob& job, const std::vector<const ManifestEntry*>& files,
                                   const std::function<bool(const ManifestEntry&)>& done,
                                   std::vector<const ManifestEntry*>& left, std::wstring& reason);

}  // namespace varnholt
