#include "util/paths.h"

#include <windows.h>

#include <vector>

#include "util/handles.h"
#include "util/names.h"
#include "util/path_forms.h"
#include "util/removal.h"

namespace varnholt {

namespace {

// A module path is always full. Wine names a program started from a network
// folder "UNC\server\share\..." (the system's own spelling without its "\??\"
// in front), which is "\\server\share\..." to everyone else.
std::wstring FullModulePath(std::wstring path) {
    if (path.size() > 4 && ::CompareStringOrdinal(path.c_str(), 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL)
        path.replace(0, 3, L"\\");
    return path;
}

}  // namespace

std::wstring ModulePathFrom(const ModuleFileNameFunction& moduleFileName) {
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const unsigned long length = moduleFileName(buffer.data(), static_cast<unsigned long>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return FullModulePath(std::wstring(buffer.data(), length));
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

std::wstring_view PartTarget(std::wstring_view path) {
    const std::wstring_view suffix = kPartSuffix;
    if (path.size() <= suffix.size() || !PathsEqualIgnoringCase(path.substr(path.size() - suffix.size()), suffix))
        return {};
    return path.substr(0, path.size() - suffix.size());
}

std::wstring MakeLauncherPath(std::wstring_view relative) { return MakePathIn(GetLauncherDir(), relative); }

std::wstring MakePathIn(std::wstring_view folder, std::wstring_view relative) {
    std::wstring path(folder);
    path += L'\\';
    const std::size_t start = path.size();
    path += relative;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (path[i] == L'/') path[i] = L'\\';
    }
    return path;
}

namespace {

// The classic calls refuse a folder path from MAX_PATH - 12 units on (room for
// an 8.3 name below it) and a file path from MAX_PATH on.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 12;

// What the system makes of the path: the current folder in front of a
// relative one, "/" turned into "\", "." and ".." resolved, trailing dots and
// blanks of names dropped. Empty when it fails.
std::wstring FullPathOf(const std::wstring& path) {
    std::wstring full(path.size() + MAX_PATH, L'\0');  // room for a current folder in front
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size it asked for, its zero included
    }
}

}  // namespace

// The manifest declares long-path awareness, but that lifts the limit only
// where the machine's LongPathsEnabled policy is on (it is off by default);
// the extended-length form works on every Windows. It skips the system's own
// normalisation, so the path is normalised here first, the same way.
std::wstring ExtendedLengthPath(const std::wstring& path) {
    if (path.size() < kClassicPathLimit || HasDevicePrefix(path)) return path;
    const std::wstring full = FullPathOf(path);
    return AddExtendedLengthPrefix(full.empty() ? path : full);
}

bool CreateParentDirs(const std::wstring& path) {
    for (const std::wstring& folder : ParentFolders(ExtendedLengthPath(path))) {
        if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

bool ReadWholeFile(const std::wstring& path, std::string& out, std::uint32_t cap) {
    unique_hfile file(::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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
// its attributes. A folder of that name is not ours and stays, and so does a
// link that leads elsewhere.
WholeFileWrite ClearLeftoverPart(const std::wstring& part) {
    const DWORD attributes = ::GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return WholeFileWrite::kWritten;  // nothing in the way
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return WholeFileWrite::kPartFolderInTheWay;
    const Removal removal = RemoveFileInItsFolder(part);
    return removal == Removal::kRemoved || removal == Removal::kAbsent ? WholeFileWrite::kWritten
                                                                       : WholeFileWrite::kFailed;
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
    // These failures have already moved the old file away and left the new
    // one whole under the ".part" name.
    const DWORD error = ::GetLastError();
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return Swap::kFailed;
    return ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) ? Swap::kDone : Swap::kOnlyThePartIsLeft;
}

}  // namespace

WholeFileWrite ReplaceWholeFile(const std::wstring& path, std::string_view bytes) {
    if (!CreateParentDirs(path)) return WholeFileWrite::kFailed;
    const std::wstring target = ExtendedLengthPath(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return WholeFileWrite::kFailed;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return WholeFileWrite::kReadOnly;
    const std::wstring part = ExtendedLengthPath(path + kPartSuffix);
    if (const WholeFileWrite cleared = ClearLeftoverPart(part); cleared != WholeFileWrite::kWritten) return cleared;
    const DWORD kept = exists ? attributes & kKeptAttributes : 0;
    const Swap swap = WritePart(part, bytes, kept ? kept : FILE_ATTRIBUTE_NORMAL) ? SwapInPart(part, target, exists)
                                                                               : Swap::kFailed;
    if (swap == Swap::kDone) return WholeFileWrite::kWritten;
    if (swap == Swap::kFailed) RemoveFileInItsFolder(part);
    return WholeFileWrite::kFailed;
}

bool IsInsideFolder(const std::wstring& path, const std::wstring& folder) {
    const std::wstring inner = WithoutExtendedLengthPrefix(path);
    std::wstring outer = WithoutExtendedLengthPrefix(folder);
    while (!outer.empty() && outer.back() == L'\\') outer.pop_back();
    if (inner.size() <= PathRootLength(inner) || inner.size() <= outer.size() + 1) return false;
    return inner[outer.size()] == L'\\' &&
           PathsEqualIgnoringCase(std::wstring_view(inner).substr(0, outer.size()), outer);
}

namespace {

// No access to the contents is asked for; backup semantics open folders too.
// A link is followed, so the identity is that of what it points to.
unique_hfile OpenForIdentity(const std::wstring& path) {
    return unique_hfile(::CreateFileW(ExtendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

bool GetFileIdentity(const std::wstring& path, FileIdentity& identity) {
    const unique_hfile file = OpenForIdentity(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.get(), &info)) return false;
    const std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Some network file systems report no index: every file would look alike.
    if (index == 0) return false;
    identity.volumeSerial = info.dwVolumeSerialNumber;
    identity.fileIndex = index;
    return true;
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
    FileIdentity left, right;
    return GetFileIdentity(a, left) && GetFileIdentity(b, right) && left == right;
}

std::wstring LongPathName(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A long path goes in extended-length form; the answer comes back in
        // the spelling it was given.
        const DWORD length = ::GetLongPathNameW(ExtendedLengthPath(path).c_str(), buffer.data(),
                                                static_cast<DWORD>(buffer.size()));
        if (length == 0) break;
        if (length < buffer.size()) {
            const std::wstring found(buffer.data(), length);
            return HasDevicePrefix(path) ? found : WithoutExtendedLengthPrefix(found);
        }
        buffer.resize(length + 1);
    }
    // Not there (yet): resolve the folder above and keep the last name; the
    // volume root is as it is.
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || slash < PathRootLength(path)) return path;
    return LongPathName(path.substr(0, slash)) + path.substr(slash);
}

std::int64_t QueryFileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(ExtendedLengthPath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

void ClearReadOnly(const std::wstring& path) {
    const std::wstring target = ExtendedLengthPath(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool QueryFreeDiskSpace(const std::wstring& folder, std::uint64_t& freeBytes) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
    freeBytes = available.QuadPart;
    return true;
}

}  // namespace varnholt
