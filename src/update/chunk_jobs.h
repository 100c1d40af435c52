#pragma once
// The chunked jobs of an apply, each on one download thread: a file put
// together from its chunks, or a batch of small files fetched with a request
// for each run of neighbours in a pack (chunk_download.h). Whatever the chunks
// cannot do for a file (no list, a damaged or missing pack, a server that
// ignores ranges) the run downloads whole instead, continuing from what its
// ".part" already holds. The launcher's own executable is only verified in
// its ".part", never moved.

#include <functional>
#include <string>
#include <vector>

#include "patch/chunk_download.h"
#include "release/manifest.h"
#include "update/file_download.h"

namespace varnholt {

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
