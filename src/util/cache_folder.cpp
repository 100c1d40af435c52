/*
 * Decides where cache files live and moves them once an install folder is chosen. A process-wide
 * atomic flag picks the launcher folder or a per-user waiting folder, which is computed once from
 * the local application data folder, else the temporary folder. GetCacheDir falls back to the
 * launcher folder whenever the waiting folder is unknown. MoveWaitingCaches carries complete chunk
 * lists and the news cache across, replacing existing files, and leaves behind whatever fails to
 * move.
 */
#include "util/cache_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <vector>

#include "util/handles.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

// Starts true, so caches go to the launcher folder until KeepCachesInLauncherDir(false) is called.
std::atomic<bool> gInLauncherDir{true};

// The user's own data folder, else the temporary one; empty when neither is known.
std::wstring LocalDataFolder() {
    CoTaskText folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) &&
        folder.get() && *folder.get())
        return folder.get();
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW returns a length above MAX_PATH when the buffer was too small, or 0 on failure;
    // both give an empty path here.
    std::wstring path(temp, length <= MAX_PATH ? length : 0);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

bool MoveInto(const std::wstring& from, const std::wstring& to) {
    // MOVEFILE_COPY_ALLOWED lets the move cross volumes, as the waiting folder and the install
    // folder can lie on different drives.
    return CreateParentDirs(to) && ::MoveFileExW(ExtendedLengthPath(from).c_str(), ExtendedLengthPath(to).c_str(),
                                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

}  // namespace

void KeepCachesInLauncherDir(bool inLauncherDir) { gInLauncherDir.store(inLauncherDir); }

bool CachesInLauncherDir() { return gInLauncherDir.load(); }

const std::wstring& WaitingCacheDir() {
    static const std::wstring folder = [] {
        const std::wstring local = LocalDataFolder();
        return local.empty() ? local : local + L"\\" + kLocalDataFolderName;
    }();
    return folder;
}

// Without a folder of the user's own, the caches can only go where they always did.
std::wstring GetCacheDir() {
    return CachesInLauncherDir() || WaitingCacheDir().empty() ? GetLauncherDir() : WaitingCacheDir();
}

std::wstring MakeCachePath(std::wstring_view relative) { return MakePathIn(GetCacheDir(), relative); }

void MoveWaitingCaches(const std::wstring& folder) {
    const std::wstring& waiting = WaitingCacheDir();
    if (waiting.empty()) return;
    const std::wstring lists = MakePathIn(waiting, kChunkCacheFolderName);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    if (const unique_hfind search(::FindFirstFileW(ExtendedLengthPath(lists + L"\\*").c_str(), &found)); search) {
        do {
            // A ".part" is a list that never arrived whole.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && PartTarget(found.cFileName).empty())
                names.push_back(found.cFileName);
        } while (::FindNextFileW(search.get(), &found));
    }
    const std::wstring target = MakePathIn(folder, kChunkCacheFolderName);
    for (const std::wstring& name : names) MoveInto(lists + L"\\" + name, target + L"\\" + name);
    ConfinedRemoval(waiting).RemoveEmptyFolder(lists);  // only when it is empty
    const std::wstring notes = MakePathIn(waiting, kNewsCacheName);
    // A negative size is taken as no notes file to move.
    if (QueryFileSize(notes) >= 0) MoveInto(notes, MakePathIn(folder, kNewsCacheName));
}

}  // namespace varnholt
