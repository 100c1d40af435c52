#pragma once
// The ".part" files that downloads write beside their destinations: which one
// a download continues, and which ones go because no download will.

#include <cstdint>
#include <string>
#include <vector>

#include "update/installed_listing.h"
#include "update/manifest.h"

namespace varnholt {

// The entry's download file: its installed path followed by ".part".
std::wstring PartPath(const ManifestEntry& entry);

// The bytes of a ".part" of `partSize` bytes that a download of an entry of
// `entrySize` bytes continues: all of them while there are fewer than the
// entry's size, else 0 (an empty, complete or too large ".part" starts over).
std::uint64_t ResumableBytes(std::int64_t partSize, std::int64_t entrySize);

// The bytes of the entry's ".part" that a download can continue (as
// ResumableBytes); any other ".part" file of the entry is deleted.
std::uint64_t KeepResumablePart(const ManifestEntry& entry);

// Deletes the entry's ".part" file, whatever it holds (a folder of that name stays).
void DiscardPart(const ManifestEntry& entry);

// Before an update's downloads, as `listing` found the files: deletes the
// ".part" file of every unprotected path that `applied` or `previous` lists,
// except a resumable one of a `needed` entry. Returns, for each needed entry
// in turn, the bytes its download continues. A folder of that name, and a
// path that `applied` lists as a file of its own, are left alone.
std::vector<std::uint64_t> SortOutPartFiles(const InstalledListing& listing, const std::vector<ManifestEntry>& applied,
                                            const std::vector<ManifestEntry>* previous,
                                            const std::vector<const ManifestEntry*>& needed);

}  // namespace varnholt
