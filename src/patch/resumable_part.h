#pragma once
// An entry's ".part", the file its download writes beside the destination:
// where it lies, and how much of it a later download continues. Whole
// downloads and chunked assembly both write it.

#include <cstdint>
#include <string>

#include "release/manifest.h"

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

}  // namespace varnholt
