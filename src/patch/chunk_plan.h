#pragma once
// The chunks' part of a run: for each file to download, whether it comes by
// a delta, by its chunks or whole, and what that costs. The check plans it for its offer
// (the download the player will pay) and keeps the seed index; the apply
// plans again with what the disk holds then, reusing the index when the check
// of the same files built it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "patch/pack_fetch.h"
#include "patch/seed_index.h"
#include "patch/transfer_plan.h"
#include "release/manifest.h"

namespace varnholt {

// What the run knows of the installed bytes that deltas apply to.
struct KnownBytes {
    std::uint64_t size = 0;
    std::string sha256;
};
struct DeltaSources {
    // Files to download whose installed bytes the run knows (by their entry).
    std::map<const ManifestEntry*, KnownBytes> own;
    DeltaBases others;  // the files the run leaves in place
};

struct ChunkPlan {
    bool used = false;                  // the release has chunks or deltas for a file to download
    std::vector<TransferKind> kinds;    // per file to download
    std::vector<std::uint64_t> costs;   // per file: its bytes to download
    std::vector<const DeltaRef*> deltas;   // per file: with Delta, the delta to apply
    std::vector<std::wstring> deltaBases;  // per file: with Delta, the installed file it applies to
    std::uint64_t total = 0;
    std::shared_ptr<const SeedIndex> seeds;
};

// Plans the download of `needed` (entries of `release`), whose ".part" files
// hold `kept` bytes to continue from (empty: none). The chunk lists it needs
// are fetched first, into the kept lists. `installed` is the release
// installed before, or null; `seeds` an index built for the same files, or
// null to build one. `deltas` (or null) says which installed files deltas may
// apply to.
ChunkPlan PlanDownload(PackFetcher& fetcher, const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                       const std::vector<std::uint64_t>& kept, const Manifest* installed,
                       std::shared_ptr<const SeedIndex> seeds, const std::function<bool()>& stopped,
                       const DeltaSources* deltas = nullptr);

}  // namespace varnholt
