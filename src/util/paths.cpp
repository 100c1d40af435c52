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

int ComparePathsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // An empty view may carry no pointer at all; the system wants one.
    const wchar_t* left = a.empty() ? L"" : a.data();
    const wchar_t* right = b.empty() ? L"" : b.data();
    return ::CompareStringOrdinal(left, static_cast<int>(a.size()), right, static_cast<int>(b.size()), TRUE) -
           CSTR_EQUAL;
}

bool PathsEqualIgnoringCase(std::wstring_view a, std::wstring_view b) { return ComparePathsIgnoringCase(a, b) == 0; }

bool PathLessIgnoringCase::operator()(std::wstring_view a, std::wstring_view b) const {
    return ComparePathsIgnoringCase(a, b) < 0;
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
    return ReplaceWholeFile(path, bytes) == WholeFileWrite::kWritten;
}

namespace {

// Attributes that ReplaceFileW carries over on Windows but Wine's does not;
// giving them to the new file as it is made keeps them on both.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A ".part" file is what an interrupted write left behind: it goes, whatever
// its attributes. A folder of that name is not ours and stays.
WholeFileWrite ClearLeftoverPart(const std::wstring& part) {
    const DWORD attributes = ::GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return WholeFileWrite::kWritten;  // nothing in the way
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return WholeFileWrite::kPartFolderInTheWay;
    ::SetFileAttributesW(part.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(part.c_str()) ? WholeFileWrite::kWritten : WholeFileWrite::kFailed;
}

// Writes and flushes the bytes, so that the swap never puts unwritten data in place.
bool WritePart(const std::wstring& part, std::string_view bytes, DWORD attributes) {
    unique_hfile file(::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file) return false;
    DWORD count = 0;
    const bool written =
        bytes.empty() ||
        (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
         count == bytes.size());
    return written && ::FlushFileBuffers(file.get());
}

enum class Swap { kDone, kFailed, kOnlyThePartIsLeft };

Swap SwapInPart(const std::wstring& part, const std::wstring& path, bool exists) {
    // Without replace-existing, a file that appeared meanwhile makes the move fail instead of vanishing.
    if (!exists) return ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) ? Swap::kDone : Swap::kFailed;
    if (::ReplaceFileW(path.c_str(), part.c_str(), nullptr, 0, nullptr, nullptr)) return Swap::kDone;
    // This failure has already removed the old file and left the new one whole under the ".part" name.
    if (::GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return Swap::kFailed;
    return ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) ? Swap::kDone : Swap::kOnlyThePartIsLeft;
}

}  // namespace

WholeFileWrite ReplaceWholeFile(const std::wstring& path, std::string_view bytes) {
    if (!CreateParentDirs(path)) return WholeFileWrite::kFailed;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return WholeFileWrite::kFailed;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return WholeFileWrite::kReadOnly;
    const std::wstring part = path + kPartSuffix;
    if (const WholeFileWrite cleared = ClearLeftoverPart(part); cleared != WholeFileWrite::kWritten) return cleared;
    const DWORD kept = exists ? attributes & kKeptAttributes : 0;
    const Swap swap = WritePart(part, bytes, kept ? kept : FILE_ATTRIBUTE_NORMAL) ? SwapInPart(part, path, exists)
                                                                               : Swap::kFailed;
    if (swap == Swap::kDone) return WholeFileWrite::kWritten;
    if (swap == Swap::kFailed) {
        ::SetFileAttributesW(part.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(part.c_str());
    }
    return WholeFileWrite::kFailed;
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

}  // namespace varnholt
