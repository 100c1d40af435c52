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
// when there is none.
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
bool PathsEqualIgnoringCase(std::wstring_view a, std::wstring_view b);
struct PathLessIgnoringCase {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

std::wstring MakeLauncherPath(std::wstring_view relative);

// Creates every folder above the path's last backslash.
bool CreateParentDirs(const std::wstring& path);

// Reads the whole file when it is at most `cap` bytes; others may only read it meanwhile.
bool ReadWholeFile(const std::wstring& path, std::string& out, std::uint32_t cap);

// Replaces the file's contents in one step: the bytes go to the path followed
// by ".part" first and are moved over the file only once they were all written,
// so a full disk or a crash never leaves a half-written file in its place.
bool WriteWholeFile(const std::wstring& path, std::string_view bytes);

// Deletes the file, then every parent folder it left empty, stopping at the
// launcher folder.
void DeleteFileAndPrune(const std::wstring& path);

// The path with every existing component in its long form (8.3 aliases
// resolved, letter case as stored); components that do not exist yet are
// kept as given.
std::wstring LongPathName(const std::wstring& path);

// Lets a read-only file be replaced or deleted (the owner's files only).
void ClearReadOnly(const std::wstring& path);

// Free bytes for this user on the volume of `folder`; false when unknown.
bool QueryFreeDiskSpace(const std::wstring& folder, std::uint64_t& freeBytes);

}  // namespace varnholt
