#pragma once
// The installation's ".part" files before an update's downloads: which ones
// the downloads continue, and which ones go because no download will.

#include <cstdint>
#include <vector>

#include "release/manifest.h"
#include "update/installed_listing.h"

namespace varnholt {

// Before an update's downloads, as `listing` found the files: deletes the
// ".part" file of every unprotected path that `applied` or `previous` lists,
// except a resumable one of a `needed` entry. Returns, for each needed entry
// in turn, the bytes its download continues. A folder of that name, and a
// path that `applied` lists as a file of its own, are left alone.
std::vector<std::uint64_t> SortOutPartFiles(const InstalledListing& listing, const std::vector<ManifestEntry>& applied,
                                            const std::vector<ManifestEntry>* previous,
                                            const std::vector<const ManifestEntry*>& needed);

}  // namespace varnholt
