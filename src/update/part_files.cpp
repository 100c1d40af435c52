/*
 * Decides, before the downloads, what happens to each ".part" file beside a listed path. It walks
 * the applied manifest, then the paths only the previous one lists, and deletes every part file
 * that no needed entry continues. It returns the bytes to continue for each needed entry, in the
 * order of `needed`.
 */
#include "update/part_files.h"

#include <windows.h>

#include <map>
#include <set>
#include <string_view>

#include "patch/resumable_part.h"
#include "release/protected_paths.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

void DeletePart(const std::wstring& part) { RemoveFileInLauncherFolder(part); }

}  // namespace

std::vector<std::uint64_t> SortOutPartFiles(const InstalledListing& listing, const std::vector<ManifestEntry>& applied,
                                            const std::vector<ManifestEntry>* previous,
                                            const std::vector<const ManifestEntry*>& needed) {
    // Keyed by address, so a needed entry counts only when it points into `applied`; any other
    // stays 0 in the result.
    std::map<const ManifestEntry*, std::uint64_t> kept;
    for (const ManifestEntry* entry : needed) kept[entry] = 0;
    std::set<std::wstring_view, PathLessIgnoringCase> listed;
    for (const ManifestEntry& entry : applied) listed.insert(entry.path);

    // `entry` is listed by `applied` when `wanted` can hold it.
    const auto sortOut = [&](const ManifestEntry& entry, bool mayBeNeeded) {
        if (IsProtectedPath(entry.path)) return;
        const std::wstring part = entry.path + kPartSuffix;
        const InstalledListing::Item item = listing.Find(part);
        // Anything but a file at the part name, missing or a folder, is left alone.
        if (item.kind != InstalledListing::Kind::File || (!mayBeNeeded && listed.count(part) != 0)) return;
        const auto wanted = mayBeNeeded ? kept.find(&entry) : kept.end();
        if (wanted != kept.end()) wanted->second = ResumableBytes(item.size, entry.size);
        // A needed entry whose part gives 0 resumable bytes loses it too, and its download starts
        // from zero.
        if (wanted == kept.end() || wanted->second == 0) DeletePart(MakeLauncherPath(part));
    };
    for (const ManifestEntry& entry : applied) sortOut(entry, true);
    if (previous) {
        for (const ManifestEntry& entry : *previous) {
            if (listed.count(entry.path) == 0) sortOut(entry, false);
        }
    }
    std::vector<std::uint64_t> bytes;
    for (const ManifestEntry* entry : needed) bytes.push_back(kept[entry]);
    return bytes;
}

}  // namespace varnholt
