/*
 * Deletes the files that the previous manifest listed and the current one does not, inside a given
 * folder, and returns the links it had to keep, each named once.
 */
#include "update/obsolete_files.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "release/protected_paths.h"
#include "update/installed_files.h"
#include "util/crash_point.h"
#include "util/log.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {

std::vector<std::wstring> RemoveObsoleteFiles(const std::vector<ManifestEntry>& previous,
                                              const std::vector<ManifestEntry>& current) {
    return RemoveObsoleteFiles(GetLauncherDir(), previous, current);
}

std::vector<std::wstring> RemoveObsoleteFiles(const std::wstring& folder, const std::vector<ManifestEntry>& previous,
                                              const std::vector<ManifestEntry>& current) {
    // Ordered under the file system's case rule: a name listed again in
    // another case is the same file and must not be deleted as obsolete.
    std::set<std::wstring_view, PathLessIgnoringCase> listed;
    for (const ManifestEntry& entry : current) listed.insert(entry.path);
    const ConfinedRemoval removal(folder);
    std::vector<std::wstring> kept;
    for (const ManifestEntry& entry : previous) {
        // Protected names are skipped here by their manifest spelling; DeleteInstalledFile also
        // refuses one reached under its long name.
        if (IsProtectedPath(entry.path)) continue;
        if (listed.count(entry.path) != 0) continue;
        // Only kept links are reported; a failed or absent deletion is passed over, so a file that
        // stays locked is neither retried nor returned.
        if (DeleteInstalledFile(removal, entry.path) == Removal::kKept) {
            const std::wstring name = removal.KeptAs(MakePathIn(folder, entry.path));
            // Several dropped files under the same kept link resolve to one name and are logged
            // once.
            if (std::find(kept.begin(), kept.end(), name) == kept.end()) {
                LogFormat(L"kept %ls, a link to another place, with the dropped %ls", name.c_str(), entry.path.c_str());
                kept.push_back(name);
            }
        }
        CrashPoint("removing-dropped");
    }
    return kept;
}

}  // namespace varnholt
