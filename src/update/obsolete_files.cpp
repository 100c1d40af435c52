#include "update/obsolete_files.h"

#include <set>
#include <string_view>

#include "update/installed_files.h"
#include "update/protected_paths.h"
#include "util/crash_point.h"
#include "util/paths.h"

namespace varnholt {

void RemoveObsoleteFiles(const std::vector<ManifestEntry>& previous, const std::vector<ManifestEntry>& current) {
    // Ordered under the file system's case rule: a name listed again in
    // another case is the same file and must not be deleted as obsolete.
    std::set<std::wstring_view, PathLessIgnoringCase> kept;
    for (const ManifestEntry& entry : current) kept.insert(entry.path);
    for (const ManifestEntry& entry : previous) {
        if (IsProtectedPath(entry.path)) continue;
        if (kept.count(entry.path) != 0) continue;
        DeleteInstalledFile(entry.path);
        CrashPoint("removing-dropped");
    }
}

}  // namespace varnholt
