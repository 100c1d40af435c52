/*
 * Clears, before the downloads, what the previous release left where a needed file or one of its
 * folders must go. ClearTheWay checks each needed path's folders and the path itself against the
 * listing. DroppedPaths decides what may go. RemoveFolder deletes a folder only after
 * CollectRemovable has found every file in it removable. The listing is a snapshot, so a file
 * removed here is remembered in a set rather than looked up again.
 */
#include "update/path_conflicts.h"

#include <windows.h>

#include <set>

#include "release/protected_paths.h"
#include "update/installed_files.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

using PathSet = std::set<std::wstring, PathLessIgnoringCase>;

// Compared without letter case: the unprotected paths of `previous` that `current` no longer
// lists.
PathSet DroppedPaths(const std::vector<ManifestEntry>& previous, const std::vector<ManifestEntry>& current) {
    PathSet kept;
    for (const ManifestEntry& entry : current) kept.insert(entry.path);
    PathSet dropped;
    for (const ManifestEntry& entry : previous) {
        if (!IsProtectedPath(entry.path) && kept.count(entry.path) == 0) dropped.insert(entry.path);
    }
    return dropped;
}

// A file may go when its own path is dropped, or when PartTarget gives a non-empty path that is
// dropped.
bool IsRemovable(const std::wstring& relative, const PathSet& dropped) {
    if (dropped.count(relative) != 0) return true;
    const std::wstring_view target = PartTarget(relative);
    return !target.empty() && dropped.count(target) != 0;
}

// Lists the files under the folder `relative`, folders after their contents;
// false as soon as one file may not go. A link is the player's way of keeping
// files elsewhere: never entered, and never in the way of being removed.
bool CollectRemovable(const std::wstring& relative, const PathSet& dropped, std::vector<std::wstring>& files,
                      std::vector<std::wstring>& folders) {
    WIN32_FIND_DATAW found{};
    const unique_hfind search(
        ::FindFirstFileW(ExtendedLengthPath(MakeLauncherPath(relative) + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = relative + L"/" + name;
            // A reparse point anywhere inside ends the walk with false, so the whole folder stays.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                return false;
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!CollectRemovable(child, dropped, files, folders)) return false;
            } else if (IsRemovable(child, dropped)) {
                files.push_back(child);
            } else {
                return false;
            }
        } while (::FindNextFileW(search.get(), &found));
    }
    // Pushed after its contents, so `folders` runs deepest first: for a/b/x, files is [a/b/x] and
    // folders is [a/b, a], the order in which empty folders can go.
    folders.push_back(relative);
    return true;
}

bool RemoveFolder(const std::wstring& relative, const PathSet& dropped) {
    std::vector<std::wstring> files, folders;
    const DWORD attributes = ::GetFileAttributesW(ExtendedLengthPath(MakeLauncherPath(relative)).c_str());
    // Nothing is deleted until the whole tree qualifies, and the partial lists of a refused walk
    // are dropped.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        IsProtectedOnDisk(relative) || !CollectRemovable(relative, dropped, files, folders))
        return false;
    for (const std::wstring& file : files) {
        // The first failed delete ends the removal, and files already deleted stay deleted.
        if (!DeleteInstalledFile(file)) return false;
    }
    const ConfinedRemoval removal(GetLauncherDir());
    for (const std::wstring& folder : folders) removal.RemoveEmptyFolder(MakeLauncherPath(folder));
    // Success means the path is gone, so a folder that did not empty reports false.
    return ::GetFileAttributesW(ExtendedLengthPath(MakeLauncherPath(relative)).c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool ClearTheWay(const InstalledListing& listing, const std::vector<const ManifestEntry*>& needed,
                 const std::vector<ManifestEntry>* previous, const std::vector<ManifestEntry>& current,
                 std::wstring& error) {
    using Kind = InstalledListing::Kind;
    // With no previous release nothing is dropped, so every obstacle below becomes an error.
    const PathSet dropped = previous ? DroppedPaths(*previous, current) : PathSet{};
    PathSet missingFolders;  // missing, or removed here
    for (const ManifestEntry* entry : needed) {
        const std::wstring& path = entry->path;
        bool parentMissing = false;
        // Each '/' gives one folder prefix: for data/world.pak only "data" is checked. The walk
        // stops at the first folder that is missing.
        for (std::size_t slash = path.find(L'/'); slash != std::wstring::npos && !parentMissing;
             slash = path.find(L'/', slash + 1)) {
            const std::wstring folder = path.substr(0, slash);
            const Kind kind = listing.Find(folder).kind;
            parentMissing = kind == Kind::Missing || missingFolders.count(folder) != 0;
            if (parentMissing || kind == Kind::Folder) continue;
            // Anything but a folder here is in the way, and it goes only if it is dropped and the
            // delete succeeds.
            if (dropped.count(folder) == 0 || !DeleteInstalledFile(folder)) {
                error = path + L": the file " + folder + L" is in the way";
                return false;
            }
            LogFormat(L"removed %ls, a file of the previous release where a folder is needed", folder.c_str());
            // The listing still reports the file, so later entries under the same folder learn
            // here that it is gone.
            missingFolders.insert(folder);
            parentMissing = true;
        }
        // Nothing can stand at the path when a folder above it is missing.
        if (parentMissing) continue;
        if (listing.Find(path).kind == Kind::Folder) {
            if (!RemoveFolder(path, dropped)) {
                error = path + L": a folder is in the way";
                return false;
            }
            LogFormat(L"removed the folder %ls of the previous release where a file is needed", path.c_str());
        }
        // The download goes to the path's ".part" first: a folder there is in the way too.
        const std::wstring part = path + kPartSuffix;
        if (listing.Find(part).kind == Kind::Folder) {
            if (!RemoveFolder(part, dropped)) {
                error = path + L": the folder " + part + L" is in the way";
                return false;
            }
            LogFormat(L"removed the folder %ls of the previous release where a download goes", part.c_str());
        }
    }
    return true;
}

}  // namespace varnholt
