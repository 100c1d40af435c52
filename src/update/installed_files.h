#pragma once
// Replacing and deleting files of the installation. The launcher owns the
// files it installed, so it clears their read-only attribute first. And no
// other name of a file may reach a protected one: the file system resolves
// 8.3 aliases ("SCREEN~1" for "screenshot"), so the long name of what is
// really there is tested as well as the manifest's spelling.

#include <windows.h>

#include <string>

namespace varnholt {

// What ReplaceInstalledFile answers for a protected destination.
inline constexpr DWORD kProtectedFileError = ERROR_WRITE_PROTECT;

// True when `path` (absolute, made by MakeLauncherPath), in the long form of
// what exists of it, is a protected path of the installation, or does not lie
// inside the launcher folder at all.
bool IsProtectedOnDisk(const std::wstring& path);

// Moves a verified download over its destination in one step (replace,
// write-through). 0 on success, else the system error; kProtectedFileError
// when the destination's long name is protected.
DWORD ReplaceInstalledFile(const std::wstring& part, const std::wstring& destination);

// Deletes an installed file and prunes the folders it leaves empty, unless
// its long name is protected. False when it is still there.
bool DeleteInstalledFile(const std::wstring& path);

}  // namespace varnholt
