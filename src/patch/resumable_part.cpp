/*
 * Locates an entry's ".part" and decides how much of it a download keeps.
 */
#include "patch/resumable_part.h"

#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {

std::wstring PartPath(const ManifestEntry& entry) { return MakeLauncherPath(entry.path) + kPartSuffix; }

std::uint64_t ResumableBytes(std::int64_t partSize, std::int64_t entrySize) {
    return partSize > 0 && partSize < entrySize ? static_cast<std::uint64_t>(partSize) : 0;
}

std::uint64_t KeepResumablePart(const ManifestEntry& entry) {
    const std::wstring part = PartPath(entry);
    const std::int64_t size = QueryFileSize(part);
    const std::uint64_t kept = ResumableBytes(size, entry.size);
    // A negative size is left alone; an empty, complete or oversized ".part" is removed, so the
    // download starts over.
    if (kept == 0 && size >= 0) RemoveFileInLauncherFolder(part);
    return kept;
}

void DiscardPart(const ManifestEntry& entry) {
    if (QueryFileSize(PartPath(entry)) >= 0) RemoveFileInLauncherFolder(PartPath(entry));
}

}  // namespace varnholt
