/*
 * Builds a case-insensitive snapshot of what stands at and around manifest paths. Every folder
 * above any listed path is collected, then the root and each of those folders that exists are
 * enumerated once. Each entry is stored under its "/"-separated relative path with its kind, size
 * and write time. Find, FileSize and WriteTime only read that map, so they answer Missing for
 * anything created later or lying in a folder that was never listed.
 */
#include "update/installed_listing.h"

#include <windows.h>

#include <set>

#include "util/handles.h"

namespace varnholt {
namespace {

using FolderSet = std::set<std::wstring, PathLessIgnoringCase>;

// For "a/b/c.txt" this inserts "a" and "a/b"; a path without "/" adds nothing, since the root is
// listed anyway.
void AddFoldersAbove(const std::vector<ManifestEntry>& files, FolderSet& folders) {
    for (const ManifestEntry& entry : files) {
        const std::wstring& path = entry.path;
        for (std::size_t slash = path.find(L'/'); slash != std::wstring::npos; slash = path.find(L'/', slash + 1))
            folders.insert(path.substr(0, slash));
    }
}

}  // namespace

InstalledListing::InstalledListing(const std::vector<ManifestEntry>& files, const std::vector<ManifestEntry>* more)
    : root_(GetLauncherDir()) {
    ListFolders(files, more);
}

InstalledListing::InstalledListing(const std::wstring& folder, const std::vector<ManifestEntry>& files)
    : root_(folder) {
    ListFolders(files, nullptr);
}

void InstalledListing::ListFolders(const std::vector<ManifestEntry>& files, const std::vector<ManifestEntry>* more) {
    FolderSet folders;
    AddFoldersAbove(files, folders);
    if (more) AddFoldersAbove(*more, folders);
    // The empty name stands for the root itself and gives its entries keys without a leading "/".
    ListFolder(L"");
    // A folder sorts after the folders above it, which are listed by then: one
    // that is missing or a file there needs no listing, nor do those below it.
    for (const std::wstring& folder : folders) {
        if (Find(folder).kind == Kind::Folder) ListFolder(folder);
    }
}

void InstalledListing::ListFolder(const std::wstring& folder) {
    const std::wstring pattern = (folder.empty() ? root_ : MakePathIn(root_, folder)) + L"\\*";
    WIN32_FIND_DATAW found{};
    // The basic info level leaves out the short 8.3 names, and the large-fetch flag asks for
    // bigger batches per call.
    const unique_hfind search(::FindFirstFileExW(ExtendedLengthPath(pattern).c_str(), FindExInfoBasic, &found,
                                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        Item item;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            item.kind = Kind::Folder;
        } else {
            item.kind = Kind::File;
            // The 64-bit size is rebuilt from its two 32-bit halves: a file of exactly 2^32 bytes
            // arrives as high 1, low 0.
            item.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                                  found.nFileSizeLow);
            item.writeTime = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                             found.ftLastWriteTime.dwLowDateTime;
        }
        items_[folder.empty() ? std::wstring(name) : folder + L"/" + std::wstring(name)] = item;
    } while (::FindNextFileW(search.get(), &found));
}

InstalledListing::Item InstalledListing::Find(std::wstring_view relative) const {
    const auto found = items_.find(relative);
    return found == items_.end() ? Item{} : found->second;
}

std::int64_t InstalledListing::FileSize(std::wstring_view relative) const {
    const Item item = Find(relative);
    return item.kind == Kind::File ? item.size : -1;
}

std::uint64_t InstalledListing::WriteTime(std::wstring_view relative) const {
    const Item item = Find(relative);
    return item.kind == Kind::File ? item.writeTime : 0;
}

}  // namespace varnholt
