#include "util/removal.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "util/handles.h"
#include "util/path_forms.h"
#include "util/paths.h"

namespace varnholt {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The path of what the handle is open on, in drive or network spelling;
// empty when the system cannot tell. Windows answers a short buffer with the
// size it needs, Wine with ERROR_MORE_DATA and no size.
std::wstring FinalPathOf(HANDLE file) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length != 0 && length < buffer.size())
            return WithoutExtendedLengthPrefix(std::wstring_view(buffer.data(), length));
        const bool tooShort = length != 0 || ::GetLastError() == ERROR_MORE_DATA;
        if (!tooShort || buffer.size() > 32768) return {};
        buffer.resize(std::max<std::size_t>(length + 1, buffer.size() * 2));
    }
}

// The name the system gives the handle's object: where GetFinalPathNameByHandleW
// gives none, as Wine's does for a path past MAX_PATH. "\??\C:\..." under
// Wine, "\Device\HarddiskVolume1\..." on Windows; empty when there is none.
std::wstring ObjectNameOf(HANDLE file) {
    std::vector<std::uint8_t> buffer(sizeof(OBJECT_NAME_INFORMATION) + 65536);
    ULONG size = 0;
    if (!NT_SUCCESS(::NtQueryObject(file, ObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                    &size)))
        return {};
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
    if (!info->Name.Buffer) return {};
    return std::wstring(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
}

// Opens the path itself: a link at its end is not followed (where the system
// can help it), a folder opens too.
unique_hfile OpenUnfollowed(const std::wstring& path, DWORD access) {
    return unique_hfile(::CreateFileW(ExtendedLengthPath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Whether the handle's object lies below the folder of that final path and
// object name, comparing like with like.
bool LiesInside(HANDLE file, const std::wstring& finalPath, const std::wstring& objectName) {
    if (!finalPath.empty()) {
        const std::wstring where = FinalPathOf(file);
        if (!where.empty()) return IsInsideFolder(where, finalPath);
    }
    const std::wstring name = ObjectNameOf(file);
    return !name.empty() && !objectName.empty() && IsInsideFolder(name, objectName);
}

unique_hfile OpenFollowed(const std::wstring& path) {
    return unique_hfile(::CreateFileW(ExtendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool SetAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// The name goes when the handle closes. A read-only file refuses that until
// the attribute is cleared; it is put back when the file still cannot go.
bool MarkForDeletion(HANDLE file, DWORD attributes) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    if (::GetLastError() != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    if (!SetAttributes(file, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    const DWORD error = ::GetLastError();
    SetAttributes(file, attributes);
    ::SetLastError(error);
    return false;
}

// A link that the open followed (Wine shows a folder link as one by its path
// only), or a link where a real folder is asked for: never removed here.
bool KeepsLink(DWORD seen, DWORD attributes, bool realFolderOnly) {
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool followed = seen != INVALID_FILE_ATTRIBUTES && (seen & FILE_ATTRIBUTE_REPARSE_POINT) && !link;
    return followed || (link && realFolderOnly);
}

// The error for a path of the wrong kind, 0 when it fits: a file or a link of
// either kind where a file is asked for, a folder (or a link to one) otherwise.
DWORD KindError(DWORD attributes, bool file) {
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (file) return folder && !link ? ERROR_ACCESS_DENIED : 0;  // as DeleteFileW answers for a folder
    return folder ? 0 : ERROR_DIRECTORY;
}

// Without its trailing backslashes, unless it is a volume root ("C:\").
std::wstring WithoutTrailingSeparator(std::wstring folder) {
    while (folder.size() > PathRootLength(folder) && !folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

}  // namespace

ConfinedRemoval::ConfinedRemoval(std::wstring folder) : folder_(WithoutTrailingSeparator(std::move(folder))) {
    const unique_hfile file = OpenFollowed(folder_);
    if (file) {
        finalPath_ = FinalPathOf(file.get());
        objectName_ = ObjectNameOf(file.get());
    }
    if (finalPath_.empty() && objectName_.empty()) finalPathError_ = file ? ERROR_BAD_PATHNAME : ::GetLastError();
}

Removal ConfinedRemoval::RemoveFile(const std::wstring& path) const { return Remove(path, Kind::kFile); }

Removal ConfinedRemoval::RemoveFolder(const std::wstring& path) const { return Remove(path, Kind::kFolderOrLink); }

Removal ConfinedRemoval::RemoveEmptyFolder(const std::wstring& path) const { return Remove(path, Kind::kRealFolder); }

Removal ConfinedRemoval::RemoveFileAndPrune(const std::wstring& path) const {
    const Removal removal = RemoveFile(path);
    if (removal == Removal::kRemoved) PruneEmptyFoldersAbove(path);
    return removal;
}

void ConfinedRemoval::PruneEmptyFoldersAbove(const std::wstring& path) const {
    std::wstring folder = path;
    for (;;) {
        const std::size_t slash = folder.rfind(L'\\');
        if (slash == std::wstring::npos) break;
        folder.resize(slash);
        if (!IsInsideFolder(folder, folder_) || RemoveEmptyFolder(folder) != Removal::kRemoved) break;
    }
}

Removal ConfinedRemoval::Remove(const std::wstring& path, Kind kind) const {
    if (finalPath_.empty() && objectName_.empty()) {
        ::SetLastError(finalPathError_);
        return Removal::kFailed;
    }
    // The entry's own attributes: only here does Wine call a folder link a
    // reparse point; its handle below is the folder it points at.
    const DWORD seen = ::GetFileAttributesW(ExtendedLengthPath(path).c_str());
    if (seen == INVALID_FILE_ATTRIBUTES && IsMissing(::GetLastError())) return Removal::kAbsent;
    const unique_hfile file = OpenUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (!file) return IsMissing(::GetLastError()) ? Removal::kAbsent : Removal::kFailed;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info)) return Removal::kFailed;
    if (KeepsLink(seen, info.FileAttributes, kind == Kind::kRealFolder) ||
        !LiesInside(file.get(), finalPath_, objectName_))
        return Removal::kKept;
    if (const DWORD error = KindError(info.FileAttributes, kind == Kind::kFile)) {
        ::SetLastError(error);
        return Removal::kFailed;
    }
    return MarkForDeletion(file.get(), info.FileAttributes) ? Removal::kRemoved : Removal::kFailed;
}

bool ConfinedRemoval::LeadsOutside(const std::wstring& path) const {
    const DWORD seen = ::GetFileAttributesW(ExtendedLengthPath(path).c_str());
    if (seen != INVALID_FILE_ATTRIBUTES && (seen & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    const unique_hfile file = OpenUnfollowed(path, FILE_READ_ATTRIBUTES);
    return file && !LiesInside(file.get(), finalPath_, objectName_);
}

// Both without an extended-length prefix, so that either spelling matches.
std::wstring ConfinedRemoval::Relative(const std::wstring& path) const {
    const std::wstring plain = WithoutExtendedLengthPrefix(path);
    const std::wstring base = WithoutExtendedLengthPrefix(folder_);
    if (base.empty() || !IsInsideFolder(plain, base)) return {};
    return plain.substr(base.size() + (base.back() == L'\\' ? 0 : 1));
}

std::wstring ConfinedRemoval::KeptAs(const std::wstring& path) const {
    const std::wstring relative = Relative(path);
    if (relative.empty()) return path;
    const std::wstring plain = WithoutExtendedLengthPrefix(path);
    const std::wstring base = plain.substr(0, plain.size() - relative.size());
    for (std::size_t end = relative.find(L'\\');; end = relative.find(L'\\', end + 1)) {
        const std::wstring part = relative.substr(0, end);
        if (LeadsOutside(base + part)) return part;
        if (end == std::wstring::npos) return relative;
    }
}

Removal DeleteFileAndPrune(const std::wstring& path, const std::wstring& floor) {
    return ConfinedRemoval(floor).RemoveFileAndPrune(path);
}

Removal DeleteFileAndPrune(const std::wstring& path) { return DeleteFileAndPrune(path, GetLauncherDir()); }

Removal RemoveFileInLauncherFolder(const std::wstring& path) {
    return ConfinedRemoval(GetLauncherDir()).RemoveFile(path);
}

std::wstring ParentFolderOf(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return L".";
    // A file at the top of a volume: the root keeps its backslash ("C:" alone is a current folder).
    return path.substr(0, slash < PathRootLength(path) ? slash + 1 : slash);
}

Removal RemoveFileInItsFolder(const std::wstring& path) {
    return ConfinedRemoval(ParentFolderOf(path)).RemoveFile(path);
}

std::wstring FinalPathName(const std::wstring& path) {
    const unique_hfile file = OpenFollowed(path);
    return file ? FinalPathOf(file.get()) : std::wstring();
}

}  // namespace varnholt
