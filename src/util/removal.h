#pragma once
// Deleting inside one folder and nowhere else. Every deletion of the launcher
// goes through here. A path is opened without following a link at its end,
// checked, and deleted through that same handle, and only when the system's
// final path of it lies inside the folder: a link is removed as a link, and a
// path that a link (at its end or above it) leads elsewhere is kept.
//
// Wine needs the final path: a link to a file opens as the file it points at,
// and removing a link to a folder removes that folder, while its attributes
// still call a folder link a reparse point. Such a link lies elsewhere by its
// final path, or is a link that cannot be removed as one, and is kept.

#include <string>

namespace varnholt {

enum class Removal {
    kRemoved,
    kAbsent,  // nothing at the path
    kKept,    // a link, or under one, that leads out of the folder or cannot be removed as a link
    kFailed,  // in use, no access, not empty, or not of the kind asked for; GetLastError tells
};

class ConfinedRemoval {
public:
    // `folder` may itself be reached through a link: what lies inside it is
    // what the system finds there.
    explicit ConfinedRemoval(std::wstring folder);

    const std::wstring& folder() const { return folder_; }

    // A file, or a link of either kind as a link. A read-only file goes too.
    Removal RemoveFile(const std::wstring& path) const;
    // An empty folder, or a link to a folder as a link, whatever it holds.
    Removal RemoveFolder(const std::wstring& path) const;
    // An empty folder that is no link.
    Removal RemoveEmptyFolder(const std::wstring& path) const;
    // RemoveFile, then every folder above the path that it left empty, up to
    // the folder itself (which stays). A link above it ends the pruning.
    Removal RemoveFileAndPrune(const std::wstring& path) const;
    // Every folder above `path` that is empty, up to the folder itself (which
    // stays); a link or a folder that holds anything ends it.
    void PruneEmptyFoldersAbove(const std::wstring& path) const;

    // The outermost path from the folder down to `path` (relative, "\"
    // separated) that is a link or leads elsewhere: what a kept path is
    // reported as. `path` relative to the folder when nothing on its way does.
    std::wstring KeptAs(const std::wstring& path) const;

private:
    enum class Kind { kFile, kFolderOrLink, kRealFolder };
    Removal Remove(const std::wstring& path, Kind kind) const;
    bool LeadsOutside(const std::wstring& path) const;
    std::wstring Relative(const std::wstring& path) const;

    std::wstring folder_;      // as given, without a trailing backslash
    std::wstring finalPath_;   // as the system resolves it; empty when it cannot
    std::wstring objectName_;  // the system's name of it, for paths that have no final path
    unsigned long finalPathError_ = 0;
};

// ConfinedRemoval::RemoveFileAndPrune inside `floor`, or the launcher folder.
Removal DeleteFileAndPrune(const std::wstring& path, const std::wstring& floor);
Removal DeleteFileAndPrune(const std::wstring& path);

// A file of the launcher folder: a ".part", a cached chunk list.
Removal RemoveFileInLauncherFolder(const std::wstring& path);

// The folder of `path` (the text before its last backslash).
std::wstring ParentFolderOf(const std::wstring& path);

// A file of the launcher's that must lie in the folder that holds it: a
// ".part", an executable moved aside, a shortcut.
Removal RemoveFileInItsFolder(const std::wstring& path);

// The path as the system resolves it, every link followed, in drive or
// network spelling (letter case as stored); empty when it cannot be opened.
std::wstring FinalPathName(const std::wstring& path);

}  // namespace varnholt
