#include "update/installed_files.h"

#include "update/protected_paths.h"
#include "util/paths.h"

namespace varnholt {
namespace {

const std::wstring& LongLauncherDir() {
    static const std::wstring dir = LongPathName(GetLauncherDir());
    return dir;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool IsProtectedOnDisk(const std::wstring& path) {
    const std::wstring& dir = LongLauncherDir();
    const std::wstring full = LongPathName(path);
    if (full.size() <= dir.size() + 1 || full[dir.size()] != L'\\' ||
        !PathsEqualIgnoringCase(std::wstring_view(full).substr(0, dir.size()), dir))
        return true;
    std::wstring relative = full.substr(dir.size() + 1);
    for (wchar_t& unit : relative) {
        if (unit == L'\\') unit = L'/';
    }
    return IsProtectedPath(relative);
}

DWORD ReplaceInstalledFile(const std::wstring& part, const std::wstring& destination) {
    if (Exists(destination)) {
        if (IsProtectedOnDisk(destination)) return kProtectedFileError;
        ClearReadOnly(destination);
    }
    if (::MoveFileExW(part.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return ::GetLastError();
}

bool DeleteInstalledFile(const std::wstring& path) {
    if (!Exists(path)) return true;
    if (IsProtectedOnDisk(path)) return false;
    ClearReadOnly(path);
    DeleteFileAndPrune(path);
    return !Exists(path);
}

}  // namespace varnholt
