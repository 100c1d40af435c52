#pragma once
// The chunked jobs of an apply, each on one download thread: a file put
// together from its chunks, or a batch of small files fetched with a request
// for each run of neighbours in a pack. Whatever the chunks cannot do for a
// file (no list, a damaged or missing pack, a server that ignores ranges) it
// downloads whole instead, continuing from what its ".part" already holds.
// The launcher's own executable is only verified in its ".part", never moved.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/file_download.h"
#include "update/manifest.h"
#include "update/seed_index.h"

namespace varnholt {

// What the chunked jobs of one apply share besides the run.
struct ChunkSources {
    const Manifest& release;
    const SeedIndex& seeds;
    const Manifest* installed = nullptr;  // the release installed before, or null
};

// The entry from its chunks; moved into place unless it is the launcher's executable.
DownloadOutcome DownloadByChunks(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                 unsigned slot, std::wstring& error);

// The entry from `delta` and the installed file it applies to (`basePath`,
// relative); whatever goes wrong with the delta, by its chunks and then
// whole, as DownloadByChunks and DownloadSmallBatch do. Moved into place
// unless it is the launcher's executable.
DownloadOutcome DownloadByDelta(DownloadRun& run, const ChunkSources& chunks, const ManifestEntry& entry,
                                const DeltaRef& delta, const std::wstring& basePath, unsigned slot,
                                std::wstring& error);

// Small files (one chunk each): every one that verifies is moved into place
// (the launcher's executable stays in its ".part") and passed to `verified`;
// `error` names the first that could not be, with the reason.
DownloadOutcome DownloadSmallBatch(DownloadRun& run, const ChunkSources& chunks,
                                   const std::vector<const ManifestEntry*>& files, unsigned slot,
                                   const std::function<void(const ManifestEntry&)>& verified, std::wstring& error);

}  // namespace varnholt
