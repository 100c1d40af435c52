#include "update/self_update.h"

#include <windows.h>

#include <unordered_set>

#include "update/protected_paths.h"
#include "util/paths.h"

namespace varnholt {

namespace {

// Upper-cases the whole path with the system's Unicode table, the way the
// file system compares names: a non-ASCII name listed again in another case
// is the same file and must not be deleted as obsolete.
std::wstring FoldPathCase(const std::wstring& path) {
    std::wstring folded = path;
    if (!folded.empty()) ::CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

}  // namespace

bool MoveLauncherAside(const std::wstring& executable) {
    const std::wstring aside = executable + L".old";
    ::DeleteFileW(aside.c_str());
    return ::MoveFileExW(executable.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void PutLauncherBack(const std::wstring& executable) {
    const std::wstring aside = executable + L".old";
    ::MoveFileExW(aside.c_str(), executable.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void RemoveObsoleteFiles(const std::vector<ManifestEntry>& previous, const std::vector<ManifestEntry>& current) {
    std::unordered_set<std::wstring> kept;
    kept.reserve(current.size());
    for (const ManifestEntry& entry : current) kept.insert(FoldPathCase(entry.path));
    for (const ManifestEntry& entry : previous) {
        if (IsProtectedPath(entry.path)) continue;
        if (kept.count(FoldPathCase(entry.path)) != 0) continue;
        DeleteFileAndPrune(MakeLauncherPath(entry.path));
    }
}

}  // namespace varnholt
