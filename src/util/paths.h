#pragma once
// Every file the launcher touches lies in the folder of its own executable.
// Relative paths may use "/" or "\"; they become absolute only here.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnholt {

// GetModuleFileNameW's contract: fills the buffer, returns the units written.
using ModuleFileNameFunction = std::function<unsigned long(wchar_t*, unsigned long)>;

// The module path that `moduleFileName` returns, growing the buffer from 260
// units while it is truncated (up to the 32 767 units a path may have); empty
// when there is none. A network path always comes back as "\\server\share\...".
std::wstring ModulePathFrom(const ModuleFileNameFunction& moduleFileName);

// The running executable's full path, computed once; empty when unknown.
const std::wstring& GetOwnExecutablePath();

// The launcher folder, computed once; never ends in a backslash; "." when the
// module path cannot be determined.
const std::wstring& GetLauncherDir();

// Folder part of ModulePathFrom(moduleFileName); "." without one.
std::wstring LauncherDirFromModule(const ModuleFileNameFunction& moduleFileName);

// Paths compared as the file system compares names: ordinal, ignoring case
// with the system's own case table (CompareStringOrdinal). Every comparison of
// paths goes through these.
// Negative, zero or positive as `a` sorts before, with or after `b`.
int ComparePathsIgnoringCase(std::wstring_view a, std::wstring_view b);
bool PathsEqualIgnoringCase(std::wstring_view a, std::wstring_view b);
struct PathLessIgnoringCase {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

std::wstring MakeLauncherPath(std::wstring_view relative);
// The same inside another folder (an installation that the launcher does not run from).
std::wstring MakePathIn(std::wstring_view folder, std::wstring_view relative);

// The path without its trailing ".part" (in any letter case): the file that
// the ".part" is written for. Empty when the path has no such ending or is
// nothing but it.
std::wstring_view PartTarget(std::wstring_view path);

// The spelling of a path to hand to the file system calls. A path too long for
// the classic calls gets its extended-length form ("\\?\C:\...",
// "\\?\UNC\server\share\..."), made full and normalised first as the system
// would; a shorter one is passed exactly as given.
std::wstring ExtendedLengthPath(const std::wstring& path);

// Creates every folder above the path's last backslash; the volume itself (a
// drive root, a network share, a device prefix) is never created.
bool CreateParentDirs(const std::wstring& path);

// Reads the whole file when it is at most `cap` bytes; others may only read it meanwhile.
bool ReadWholeFile(const std::wstring& path, std::string& out, std::uint32_t cap);

// Replaces the file's contents in one step: the bytes go to the path followed
// by ".part" first and are moved over the file only once they were all written,
// so a full disk or a crash never leaves a half-written file in its place.
bool WriteWholeFile(const std::wstring& path, std::string_view bytes);

enum class WholeFileWrite {
    kWritten,
    kFailed,              // held open, no access, no space, or a folder at the path
    kReadOnly,            // the file is marked read-only; left as it is
    kPartFolderInTheWay,  // a folder holds the path followed by ".part"
};

// WriteWholeFile with the reason for a failure. A leftover ".part" file is
// cleared first. An existing file is swapped with ReplaceFileW and keeps its
// hidden and system attributes; a hard link to it keeps the old bytes (the
// swap gives the path a new file, as any atomic replace does). Nothing is
// written when the file is read-only: the player may have set that on purpose.
WholeFileWrite ReplaceWholeFile(const std::wstring& path, std::string_view bytes);

// Whether `path` lies inside `folder` (below it, not the folder itself), by
// their text, either spelled with an extended-length prefix or without; a
// volume root never does.
bool IsInsideFolder(const std::wstring& path, const std::wstring& folder);

// A file or folder as the file system knows it, whatever spelling reached it:
// letter case, an 8.3 alias, a prefix, a mapped drive or a network path.
struct FileIdentity {
    std::uint32_t volumeSerial = 0;
    std::uint64_t fileIndex = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// False when the path cannot be opened (missing, no access) or its file
// system gives no file index.
bool GetFileIdentity(const std::wstring& path, FileIdentity& identity);
// True only when both paths open and name one file or folder.
bool SameFile(const std::wstring& a, const std::wstring& b);

// The path with every existing component in its long form (8.3 aliases
// resolved, letter case as stored); components that do not exist yet are
// kept as given.
std::wstring LongPathName(const std::wstring& path);

// The size of the file at `path`; -1 when there is none (missing, or a folder).
std::int64_t QueryFileSize(const std::wstring& path);

// Lets a read-only file be replaced or deleted (the owner's files only).
void ClearReadOnly(const std::wstring& path);

// Free bytes for this user on the volume of `folder`; false when unknown.
bool QueryFreeDiskSpace(const std::wstring& folder, std::uint64_t& freeBytes);

}  // namespace varnholt
