#include "update/installation_removal.h"

#include <windows.h>

#include <algorithm>
#include <set>

#include "release/launcher_state.h"
#include "release/protected_paths.h"
#include "update/apply_record.h"
#include "update/installed_files.h"
#include "update/installed_listing.h"
#include "update/update_check.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

bool IsFile(const std::wstring& path) { return QueryFileSize(path) >= 0; }

DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(ExtendedLengthPath(path).c_str()); }

std::wstring Displayed(std::wstring relative) {
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    return relative;
}

class Remover {
public:
    Remover(const std::wstring& folder, RemovalResult& result) : removal_(folder), result_(result) {}

    // A file that the release listed, as the listing found it; the long-name
    // rule keeps protected ones.
    void ListedFile(const InstalledListing& listing, const std::wstring& relative) {
        if (listing.Find(relative).kind == InstalledListing::Kind::File)
            Count(relative, DeleteInstalledFile(removal_, relative));
        if (listing.Find(relative + kPartSuffix).kind == InstalledListing::Kind::File) OwnFile(relative + kPartSuffix);
    }

    // A file that is the launcher's whatever its name: a folder of that name
    // is not, and stays.
    void OwnFile(const std::wstring& relative) {
        const std::wstring path = MakePathIn(removal_.folder(), relative);
        if (IsFile(path)) Count(relative, removal_.RemoveFileAndPrune(path));
    }

    void Entry(const ProtectedEntry& entry) {
        const std::wstring name(entry.name);
        if (!name.ends_with(L'/')) {
            OwnFile(name);
            OwnFile(name + kPartSuffix);
            return;
        }
        const std::wstring relative = name.substr(0, name.size() - 1);
        const std::wstring path = MakePathIn(removal_.folder(), relative);
        const DWORD attributes = AttributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        Tree(path, relative, attributes);
    }

private:
    // Everything inside, then the folder itself. A link (a junction, a
    // symbolic link) is removed as a link and never entered: what it points
    // at is elsewhere and not the launcher's.
    void Tree(const std::wstring& path, const std::wstring& relative, DWORD attributes) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            Count(relative, removal_.RemoveFolder(path));
            return;
        }
        const std::size_t failures = result_.notRemoved.size();
        const std::size_t kept = result_.keptLinks.size();
        WIN32_FIND_DATAW found{};
        unique_hfind search(::FindFirstFileW(ExtendedLengthPath(path + L"\\*").c_str(), &found));
        if (search) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = path + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    Tree(child, relative + L"\\" + name, found.dwFileAttributes);
                } else {
                    Count(relative + L"\\" + name, removal_.RemoveFile(child));
                }
            } while (::FindNextFileW(search.get(), &found));
        }
        search.reset();
        // Reported only when it failed for its own sake, not for what stayed in it.
        const Removal own = removal_.RemoveEmptyFolder(path);
        if (own != Removal::kFailed || (result_.notRemoved.size() == failures && result_.keptLinks.size() == kept))
            Count(relative, own);
    }

    void Count(const std::wstring& relative, Removal removal) {
        if (removal == Removal::kFailed) NotRemoved(relative);
        if (removal == Removal::kKept) Kept(relative);
    }

    void NotRemoved(const std::wstring& relative) {
        LogFormat(L"could not remove %ls (error %lu)", relative.c_str(), ::GetLastError());
        result_.notRemoved.push_back(Displayed(relative));
    }

    void Kept(const std::wstring& relative) {
        const std::wstring name = removal_.KeptAs(MakePathIn(removal_.folder(), relative));
        std::vector<std::wstring>& kept = result_.keptLinks;
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) return;
        LogFormat(L"kept %ls, a link to another place", name.c_str());
        kept.push_back(name);
    }

    const ConfinedRemoval removal_;
    RemovalResult& result_;
};

bool IsTopOfAny(const std::wstring& name, const std::vector<std::wstring>& relatives) {
    return std::any_of(relatives.begin(), relatives.end(), [&](const std::wstring& relative) {
        const std::wstring_view top = std::wstring_view(relative).substr(0, relative.find(L'\\'));
        return PathsEqualIgnoringCase(top, name);
    });
}

// Tells what is left at the top of the folder apart: the player's, the
// launcher's files that failed and the links kept (reported already), and
// everything else.
void SortRemains(const std::wstring& folder, RemovalResult& result) {
    WIN32_FIND_DATAW found{};
    unique_hfind search(::FindFirstFileW(ExtendedLengthPath(folder + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (IsTopOfAny(name, result.keptLinks)) continue;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const ProtectedEntry* entry = FindProtectedEntry(isFolder ? name + L"/" : name);
        if (entry && entry->owner == ProtectedOwner::kPlayer) {
            result.playerFilesKept = true;
        } else if (!IsTopOfAny(name, result.notRemoved)) {
            result.otherFilesKept = true;
        }
    } while (::FindNextFileW(search.get(), &found));
}

// What the state file lists, and the paths of the apply record that it does not.
std::vector<ManifestEntry> InstalledAndApplyingFiles(const std::wstring& folder) {
    Manifest installed;
    ReadLauncherState(folder, installed);
    ApplyRecord unfinished;
    if (ReadApplyRecord(folder, unfinished) != ApplyRecordRead::kRead) return std::move(installed.files);
    std::set<std::wstring_view, PathLessIgnoringCase> listed;
    for (const ManifestEntry& entry : installed.files) listed.insert(entry.path);
    std::vector<ManifestEntry> files = installed.files;
    for (const std::wstring& path : unfinished.paths) {
        if (listed.count(path) == 0) files.push_back(ManifestEntry{path, 0, {}, {}});
    }
    return files;
}

}  // namespace

RemovalResult RemoveInstallation(const std::wstring& folder, bool withPlayerFiles) {
    RemovalResult result;
    Remover removal(folder, result);
    // The installed release's files, and those of an apply that was still
    // under way (its ".part" files among them).
    const std::vector<ManifestEntry> files = InstalledAndApplyingFiles(folder);
    // One listing per folder: under Wine every lookup of a missing name (a
    // ".part" that is not there) reads its whole folder.
    const InstalledListing listing(folder, files);
    for (const ManifestEntry& entry : files) {
        if (!IsLauncherExecutablePath(entry.path) && !IsProtectedOnDisk(folder, entry.path))
            removal.ListedFile(listing, entry.path);
    }
    const ProtectedEntry* state = FindProtectedEntry(kStateFileName);
    for (const ProtectedEntry& entry : ProtectedEntries()) {
        if (entry.owner == ProtectedOwner::kPlayer && withPlayerFiles) removal.Entry(entry);
    }
    // What lets the uninstall run again goes last, and only once everything
    // else has gone: the bookkeeping, the launcher (relocation copies it under
    // this name, listed or not), and the state file that lists the rest.
    for (const ProtectedEntry& entry : ProtectedEntries()) {
        if (entry.owner == ProtectedOwner::kLauncher && &entry != state && result.notRemoved.empty())
            removal.Entry(entry);
    }
    if (result.notRemoved.empty()) removal.ListedFile(listing, kLauncherExecutableName);
    if (result.notRemoved.empty() && state) removal.Entry(*state);
    result.folderRemoved =
        ConfinedRemoval(ParentFolderOf(folder)).RemoveEmptyFolder(folder) == Removal::kRemoved;
    if (!result.folderRemoved) SortRemains(folder, result);
    return result;
}

}  // namespace varnholt
