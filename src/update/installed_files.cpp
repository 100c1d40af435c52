#include "update/installed_files.h"

#include <map>

#include "release/protected_paths.h"
#include "util/handles.h"
#include "util/paths.h"

namespace varnholt {
namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The long name of a top-level entry of the installation in `folder`; the
// name as given when nothing of that name exists. Every protected name and
// folder lies at the top (protected_paths.h), so this is the only lookup a
// path needs. Names without "~" cannot be generated aliases, and once found
// they are remembered: an update of thousands of files asks about a handful
// of folders.
std::wstring LongTopName(const std::wstring& folder, const std::wstring& name) {
    static CriticalSection lock;
    static std::map<std::wstring, std::wstring, PathLessIgnoringCase> known;
    const std::wstring path = MakePathIn(folder, name);
    {
        CsLock hold(lock);
        const auto found = known.find(path);
        if (found != known.end()) return found->second;
    }
    if (!Exists(path)) return name;
    const std::wstring full = LongPathName(path);
    const std::size_t slash = full.rfind(L'\\');
    const std::wstring longName = slash == std::wstring::npos ? full : full.substr(slash + 1);
    if (name.find(L'~') == std::wstring::npos) {
        CsLock hold(lock);
        known.emplace(path, longName);
    }
    return longName;
}

}  // namespace

bool IsProtectedOnDisk(std::wstring_view relative) { return IsProtectedOnDisk(GetLauncherDir(), relative); }

bool IsProtectedOnDisk(const std::wstring& folder, std::wstring_view relative) {
    if (IsProtectedPath(relative)) return true;
    const std::size_t slash = relative.find(L'/');
    const std::wstring top(relative.substr(0, slash));
    const std::wstring rest(slash == std::wstring_view::npos ? std::wstring_view() : relative.substr(slash));
    return IsProtectedPath(LongTopName(folder, top) + rest);
}

// No lookup of the destination first: most are new files, and under Wine
// asking for a name that does not exist reads its whole folder. The protected
// test looks at the top folder only, whose answer is remembered.
DWORD ReplaceInstalledFile(const std::wstring& part, std::wstring_view relative) {
    if (IsProtectedOnDisk(relative)) return kProtectedFileError;
    const std::wstring source = ExtendedLengthPath(part);
    const std::wstring destination = ExtendedLengthPath(MakeLauncherPath(relative));
    const auto move = [&] {
        return ::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    };
    if (move()) return 0;
    DWORD code = ::GetLastError();
    // A read-only file of the launcher's own is made writable and replaced.
    if (code == ERROR_ACCESS_DENIED) {
        ClearReadOnly(MakeLauncherPath(relative));
        code = move() ? 0 : ::GetLastError();
    }
    return code;
}

bool DeleteInstalledFile(std::wstring_view relative) {
    const Removal removal = DeleteInstalledFile(ConfinedRemoval(GetLauncherDir()), relative);
    return removal == Removal::kRemoved || removal == Removal::kAbsent;
}

Removal DeleteInstalledFile(const ConfinedRemoval& removal, std::wstring_view relative) {
    const std::wstring path = MakePathIn(removal.folder(), relative);
    if (!Exists(path)) {
        // A download that was cut off before its ".part" began leaves the
        // folders made for it, empty.
        removal.PruneEmptyFoldersAbove(path);
        return Removal::kAbsent;
    }
    if (IsProtectedOnDisk(removal.folder(), relative)) {
        ::SetLastError(kProtectedFileError);
        return Removal::kFailed;
    }
    return removal.RemoveFileAndPrune(path);
}

}  // namespace varnholt
