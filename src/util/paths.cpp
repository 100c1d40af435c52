#include "util/paths.h"

#include <windows.h>

#include <vector>

#include "util/handles.h"
#include "util/names.h"

namespace varnholt {

std::wstring ModulePathFrom(const ModuleFileNameFunction& moduleFileName) {
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const unsigned long length = moduleFileName(buffer.data(), static_cast<unsigned long>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::wstring(buffer.data(), length);
        if (buffer.size() > 32768) return {};
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

const std::wstring& GetOwnExecutablePath() {
    static const std::wstring path = ModulePathFrom(
        [](wchar_t* buffer, unsigned long size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
    return path;
}

namespace {
// Everything before the last backslash; "." when there is none.
std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}
}  // namespace

std::wstring LauncherDirFromModule(const ModuleFileNameFunction& moduleFileName) {
    return FolderOf(ModulePathFrom(moduleFileName));
}

const std::wstring& GetLauncherDir() {
    static const std::wstring dir = FolderOf(GetOwnExecutablePath());
    return dir;
}

namespace {
int ComparePathsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // An empty view may carry no pointer at all; the system wants one.
    const wchar_t* left = a.empty() ? L"" : a.data();
    const wchar_t* right = b.empty() ? L"" : b.data();
    return ::CompareStringOrdinal(left, static_cast<int>(a.size()), right, static_cast<int>(b.size()), TRUE);
}
}  // namespace

bool PathsEqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return ComparePathsIgnoringCase(a, b) == CSTR_EQUAL;
}

bool PathLessIgnoringCase::operator()(std::wstring_view a, std::wstring_view b) const {
    return ComparePathsIgnoringCase(a, b) == CSTR_LESS_THAN;
}

std::wstring MakeLauncherPath(std::wstring_view relative) {
    std::wstring path = GetLauncherDir();
    path += L'\\';
    const std::size_t start = path.size();
    path += relative;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (path[i] == L'/') path[i] = L'\\';
    }
    return path;
}

bool CreateParentDirs(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return true;
    const std::wstring parent = path.substr(0, slash);
    for (std::size_t i = 0; i <= parent.size(); ++i) {
        if (i < parent.size() && parent[i] != L'\\') continue;
        if (i < 3) continue;  // never "C:" alone
        const std::wstring prefix = parent.substr(0, i);
        if (!::CreateDirectoryW(prefix.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

bool ReadWholeFile(const std::wstring& path, std::string& out, std::uint32_t cap) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.HighPart != 0 || size.LowPart > cap) return false;
    out.resize(size.LowPart);
    if (size.LowPart == 0) return true;
    DWORD read = 0;
    return ::ReadFile(file.get(), out.data(), size.LowPart, &read, nullptr) && read == size.LowPart;
}

bool WriteWholeFile(const std::wstring& path, std::string_view bytes) {
    if (!CreateParentDirs(path)) return false;
    const std::wstring part = path + kPartSuffix;
    bool written = false;
    {
        unique_hfile file(::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD count = 0;
        written = bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count,
                                                nullptr) &&
                                    count == bytes.size());
    }
    if (written && ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(part.c_str());
    return false;
}

void DeleteFileAndPrune(const std::wstring& path) {
    if (!::DeleteFileW(path.c_str())) return;
    const std::size_t floor = GetLauncherDir().size();
    std::wstring folder = path;
    for (;;) {
        const std::size_t slash = folder.rfind(L'\\');
        if (slash == std::wstring::npos) return;
        folder.resize(slash);
        if (folder.size() <= floor) return;
        if (!::RemoveDirectoryW(folder.c_str())) return;
    }
}

std::wstring LongPathName(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) break;
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    // Not there (yet): resolve the folder above and keep the last name.
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || slash < 3) return path;
    return LongPathName(path.substr(0, slash)) + path.substr(slash);
}

void ClearReadOnly(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool QueryFreeDiskSpace(const std::wstring& folder, std::uint64_t& freeBytes) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
    freeBytes = available.QuadPart;
    return true;
}

}  // namespace varnholt
