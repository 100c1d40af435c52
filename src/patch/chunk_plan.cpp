/*
 * Decides for each file to download whether it comes by a delta, by its chunks or whole, and what
 * it costs. Deltas are picked first; only files without one have their chunk lists fetched and are
 * searched for on disk, through a seed index built here unless one was given. Each file's facts
 * then go to ChooseTransfer and TransferCost, and any delta not chosen is dropped, so plan.deltas
 * holds only deltas to apply. When the release has no packs, or no file to download has chunks or
 * deltas, nothing is fetched and every file is planned as a plain download.
 */
#include "patch/chunk_plan.h"

#include "patch/chunk_assembly.h"
#include "patch/chunk_list_cache.h"
#include "patch/chunk_list_fetch.h"
#include "patch/seed_scan.h"

namespace varnholt {
namespace {

bool UsesChunks(const Manifest& release, const std::vector<const ManifestEntry*>& needed) {
    // Without packs there is nowhere to fetch chunks or deltas from.
    if (release.packs.empty()) return false;
    for (const ManifestEntry* entry : needed)
        if (entry->chunks.kind != ChunkKind::None || entry->deltaCount != 0) return true;
    return false;
}

// The entry's delta that applies to an installed file the run knows, or null.
const DeltaRef* PickDelta(const Manifest& release, const ManifestEntry& entry, const DeltaSources* sources,
                          std::wstring& basePath) {
    if (!sources || entry.deltaCount == 0) return nullptr;
    const auto own = sources->own.find(&entry);
    const KnownBytes none;
    // A file whose installed bytes the run does not know is matched with size 0 and an empty hash.
    const KnownBytes& known = own != sources->own.end() ? own->second : none;
    // An entry's deltas lie next to each other in the release's table, `deltaCount` of them from
    // `firstDelta`.
    return sources->others.Pick(&release.deltas[entry.firstDelta], entry.deltaCount, known.size, known.sha256,
                                entry.path, basePath);
}

// A small file the installation holds under another name costs nothing.
bool HeldLocally(const ManifestEntry& entry, const SeedIndex& seeds) {
    Digest digest;
    // The whole file is looked up as one chunk, by its digest and its size narrowed to 32 bits; a
    // hash that is not valid hex counts as not held.
    return DigestFromHex(entry.sha256, digest) && seeds.Find(digest.data(), static_cast<std::uint32_t>(entry.size));
}

}  // namespace

ChunkPlan PlanDownload(PackFetcher& fetcher, const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                       const std::vector<std::uint64_t>& kept, const Manifest* installed,
                       std::shared_ptr<const SeedIndex> seeds, const std::function<bool()>& stopped,
                       const DeltaSources* deltas) {
    ChunkPlan plan;
    plan.used = UsesChunks(release, needed);
    // A delta that applies was kept because it costs less than the chunks a
    // player on its base lacks: its file needs neither its chunk list nor a
    // search of the disk, unless the delta fails (then its job does both).
    plan.deltas.assign(needed.size(), nullptr);
    plan.deltaBases.assign(needed.size(), std::wstring());
    std::vector<const ManifestEntry*> byChunks;
    for (std::size_t i = 0; i < needed.size(); ++i) {
        // With plan.used false, every delta stays null, so all files go to byChunks, but no list
        // is fetched and no index is built.
        if (plan.used) plan.deltas[i] = PickDelta(release, *needed[i], deltas, plan.deltaBases[i]);
        if (!plan.deltas[i]) byChunks.push_back(needed[i]);
    }
    if (plan.used) {
        FetchChunkLists(fetcher, release, byChunks);
        // An index passed in is reused as it is, without a new search of the disk.
        if (!seeds) {
            auto built = std::make_shared<SeedIndex>();
            BuildSeedIndex(*built, release, byChunks, installed, stopped);
            seeds = std::move(built);
        }
        plan.seeds = seeds;
    }
    for (std::size_t i = 0; i < needed.size(); ++i) {
        const ManifestEntry& entry = *needed[i];
        TransferFacts facts;
        facts.size = static_cast<std::uint64_t>(entry.size);
        // A `kept` shorter than `needed` counts the files past its end as having nothing kept.
        facts.keptPartBytes = i < kept.size() ? kept[i] : 0;
        // hasChunks requires plan.used, so plan.seeds is set whenever it is dereferenced below.
        facts.hasChunks = plan.used && entry.chunks.kind != ChunkKind::None;
        facts.singleChunk = facts.hasChunks && entry.chunks.kind == ChunkKind::Single;
        facts.hasDelta = plan.deltas[i] != nullptr;
        facts.deltaBytes = facts.hasDelta ? plan.deltas[i]->where.stored : 0;
        if (facts.singleChunk) {
            // A single-chunk file costs its one stored chunk, or nothing when the installation
            // holds it; its kept ".part" bytes are not used here.
            facts.fetchBytes = HeldLocally(entry, *plan.seeds) ? 0 : entry.chunks.where.stored;
        } else if (facts.hasChunks && !facts.hasDelta) {
            // False when the list is not kept or cannot be read; ChooseTransfer then gets
            // listReady false.
            facts.listReady = PlanChunkedFile(entry, *plan.seeds, facts.keptPartBytes, facts.fetchBytes);
        }
        const TransferKind kind = ChooseTransfer(facts);
        const std::uint64_t cost = TransferCost(facts, kind);
        plan.kinds.push_back(kind);
        plan.costs.push_back(cost);
        // A delta not chosen is dropped together with its base, so the apply cannot use it.
        if (kind != TransferKind::Delta) {
            plan.deltas[i] = nullptr;
            plan.deltaBases[i].clear();
        }
        plan.total += cost;
    }
    return plan;
}

}  // namespace varnholt
