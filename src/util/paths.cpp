#include "util/paths.h"

#include <windows.h>

#include <vector>

#include "util/handles.h"
#include "util/names.h"
#include "util/path_forms.h"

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
    if (!CreateParentDirs(path)) return false;
    const std::wstring target = ExtendedLengthPath(path);
    const std::wstring part = ExtendedLengthPath(path + kPartSuffix);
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
    if (written && ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(part.c_str());
    return false;
}

namespace {

// Whether `path` lies inside `folder` (below it, not the folder itself), either
// spelled with an extended-length prefix or without; a volume root never does.
bool IsInsideFolder(const std::wstring& path, const std::wstring& folder) {
    const std::wstring inner = WithoutExtendedLengthPrefix(path);
    std::wstring outer = WithoutExtendedLengthPrefix(folder);
    while (!outer.empty() && outer.back() == L'\\') outer.pop_back();
    if (inner.size() <= PathRootLength(inner) || inner.size() <= outer.size() + 1) return false;
    return inner[outer.size()] == L'\\' &&
           PathsEqualIgnoringCase(std::wstring_view(inner).substr(0, outer.size()), outer);
}

}  // namespace

void DeleteFileAndPrune(const std::wstring& path) { DeleteFileAndPrune(path, GetLauncherDir()); }

void DeleteFileAndPrune(const std::wstring& path, const std::wstring& floor) {
    if (!::DeleteFileW(ExtendedLengthPath(path).c_str())) return;
    std::wstring folder = path;
    for (;;) {
        const std::size_t slash = folder.rfind(L'\\');
        if (slash == std::wstring::npos) return;
        folder.resize(slash);
        if (!IsInsideFolder(folder, floor)) return;
        if (!::RemoveDirectoryW(ExtendedLengthPath(folder).c_str())) return;
    }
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

}  // namespace varnholt
