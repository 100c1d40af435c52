#pragma once
// The chunk lists of the files a download needs, fetched into the kept lists
// (chunk_list_cache.h): the list objects that lie near each other in a pack come
// with one request, each is inflated, checked against the digest the
// manifest names and kept. A list that cannot be had leaves its file to a
// whole download.

#include <cstdint>
#include <vector>

#include "patch/pack_fetch.h"
#include "release/manifest.h"

namespace varnholt {

// Fetches the lists of `entries` (those with a list member) that are not kept
// yet. Returns how many lists are kept for them afterwards.
std::size_t FetchChunkLists(PackFetcher& fetcher, const Manifest& release, const std::vector<const ManifestEntry*>& entries);

}  // namespace varnholt
