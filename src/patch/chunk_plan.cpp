#include "patch/chunk_plan.h"

#include "patch/chunk_assembly.h"
#include "patch/chunk_list_cache.h"
#include "patch/chunk_list_fetch.h"
#include "patch/seed_scan.h"

namespace varnholt {
namespace {

bool UsesChunks(const Manifest& release, const std::vector<const ManifestEntry*>& needed) {
    if (release.packs.empty()) return false;
    for (const ManifestEntry* entry : needed)
        if (entry->chunks.kind != ChunkKind::None) return true;
    return false;
}

// A small file the installation holds under another name costs nothing.
bool HeldLocally(const ManifestEntry& entry, const SeedIndex& seeds) {
    Digest digest;
    return DigestFromHex(entry.sha256, digest) && seeds.Find(digest.data(), static_cast<std::uint32_t>(entry.size));
}

}  // namespace

ChunkPlan PlanDownload(PackFetcher& fetcher, const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                       const std::vector<std::uint64_t>& kept, const Manifest* installed,
                       std::shared_ptr<const SeedIndex> seeds, const std::function<bool()>& stopped) {
    ChunkPlan plan;
    plan.used = UsesChunks(release, needed);
    if (plan.used) {
        FetchChunkLists(fetcher, release, needed);
        if (!seeds) {
            auto built = std::make_shared<SeedIndex>();
            BuildSeedIndex(*built, release, needed, installed, stopped);
            seeds = std::move(built);
        }
        plan.seeds = seeds;
    }
    for (std::size_t i = 0; i < needed.size(); ++i) {
        const ManifestEntry& entry = *needed[i];
        TransferFacts facts;
        facts.size = static_cast<std::uint64_t>(entry.size);
        facts.keptPartBytes = i < kept.size() ? kept[i] : 0;
        facts.hasChunks = plan.used && entry.chunks.kind != ChunkKind::None;
        facts.singleChunk = facts.hasChunks && entry.chunks.kind == ChunkKind::Single;
        if (facts.singleChunk) {
            facts.fetchBytes = HeldLocally(entry, *plan.seeds) ? 0 : entry.chunks.where.stored;
        } else if (facts.hasChunks) {
            facts.listReady = PlanChunkedFile(entry, *plan.seeds, facts.keptPartBytes, facts.fetchBytes);
        }
        const TransferKind kind = ChooseTransfer(facts);
        const std::uint64_t keptBytes = facts.keptPartBytes < facts.size ? facts.keptPartBytes : facts.size;
        const std::uint64_t cost = kind == TransferKind::Chunks ? facts.fetchBytes
                                   : kind == TransferKind::Resume ? facts.size - keptBytes
                                                                  : facts.size;
        plan.kinds.push_back(kind);
        plan.costs.push_back(cost);
        plan.total += cost;
    }
    return plan;
}

}  // namespace varnholt
