#include "update/installed_files.h"

#include <map>

#include "update/protected_paths.h"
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

DWORD ReplaceInstalledFile(const std::wstring& part, std::wstring_view relative) {
    const std::wstring destination = MakeLauncherPath(relative);
    if (Exists(destination)) {
        if (IsProtectedOnDisk(relative)) return kProtectedFileError;
        ClearReadOnly(destination);
    }
    if (::MoveFileExW(ExtendedLengthPath(part).c_str(), ExtendedLengthPath(destination).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return ::GetLastError();
}

bool DeleteInstalledFile(std::wstring_view relative) { return DeleteInstalledFile(GetLauncherDir(), relative); }

bool DeleteInstalledFile(const std::wstring& folder, std::wstring_view relative) {
    const std::wstring path = MakePathIn(folder, relative);
    if (!Exists(path)) return true;
    if (IsProtectedOnDisk(folder, relative)) return false;
    ClearReadOnly(path);
    DeleteFileAndPrune(path, folder);
    return !Exists(path);
}

}  // namespace varnholt
