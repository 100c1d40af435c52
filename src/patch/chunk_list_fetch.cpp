/*
 * Fetches the chunk lists of the given entries that are not kept yet and keeps each one that
 * checks out. Entries are filtered and deduplicated by file SHA-256, grouped by ForEachRequest
 * into requests over neighbouring objects, and each object is copied or inflated to the size the
 * manifest names, then written through CachedListWriter, which checks its digest. The count counts
 * every entry whose list was already kept, plus one for each list committed now, so entries that
 * share a list just fetched count once.
 */
#include "patch/chunk_list_fetch.h"

#include <algorithm>
#include <set>

#include "patch/chunk_list_cache.h"
#include "patch/transfer_plan.h"
#include "util/inflate_stream.h"

namespace varnholt {

std::size_t FetchChunkLists(PackFetcher& fetcher, const Manifest& release, const std::vector<const ManifestEntry*>& entries) {
    std::vector<const ManifestEntry*> missing;
    std::set<std::string> seen;  // files of equal content share one list
    std::size_t kept = 0;
    for (const ManifestEntry* entry : entries) {
        // Entries with no list, or whose list index lies outside the manifest's list table, are
        // skipped.
        if (entry->chunks.kind != ChunkKind::List || entry->chunks.list >= release.lists.size()) continue;
        if (HasCachedList(entry->sha256)) {
            ++kept;
        } else if (seen.insert(entry->sha256).second) {
            missing.push_back(entry);
        }
    }
    InflateStream inflate;
    std::vector<std::uint8_t> bytes;
    const auto whereOf = [](const ManifestEntry* entry) { return entry->chunks.where; };
    // `first` is this request's first position in `missing`, and the callback's index counts from
    // there; the pack is taken from that first entry.
    ForEachRequest(missing, whereOf, [&](std::size_t first, std::size_t, const std::vector<ObjectRef>& objects) {
        fetcher.Fetch(release.packs[missing[first]->chunks.where.pack], objects,
                      [&](std::size_t index, const std::uint8_t* stored, std::uint32_t storedSize) {
                          const ManifestEntry& entry = *missing[first + index];
                          const ListRef& list = release.lists[entry.chunks.list];
                          bytes.resize(list.size);
                          // A stored size equal to the list's size means it is stored
                          // uncompressed; a larger one is damaged, and a smaller one must inflate
                          // to exactly the list's size.
                          if (storedSize == list.size) {
                              std::copy(stored, stored + storedSize, bytes.begin());
                          } else if (storedSize > list.size ||
                                     !inflate.InflateExactly(stored, storedSize, bytes.data(), list.size)) {
                              return PackFetcher::Take::Damaged;
                          }
                          // A list that is not the one the manifest names, or no room to
                          // keep it: its file comes whole, the lists after it still come.
                          CachedListWriter writer;
                          if (writer.Open(entry.sha256) && writer.Write(bytes.data(), list.size) &&
                              writer.Commit(DigestHex(list.sha256.data(), list.sha256.size())))
                              ++kept;
                          // Next even when keeping failed, so one bad list does not stop the rest
                          // of the request.
                          return PackFetcher::Take::Next;
                      });
    });
    return kept;
}

}  // namespace varnholt
