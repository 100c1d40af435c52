#pragma once
// Replacing and deleting files of the installation. The launcher owns the
// files it installed, so it clears their read-only attribute first. And no
// other name of a file may reach a protected one: the file system resolves
// 8.3 aliases ("SCREEN~1" for "screenshot"), so the long name of what is
// really there is tested as well as the manifest's spelling.

#include <windows.h>

#include <string>
#include <string_view>

#include "util/removal.h"

namespace varnholt {

// What ReplaceInstalledFile answers for a protected destination.
inline constexpr DWORD kProtectedFileError = ERROR_WRITE_PROTECT;

// True when `relative` (a manifest path, "/" separated) is protected as
// written or under the long name of what exists of it.
bool IsProtectedOnDisk(std::wstring_view relative);
// The same for the installation in `folder` instead of the launcher folder.
bool IsProtectedOnDisk(const std::wstring& folder, std::wstring_view relative);

// Moves the verified `part` (absolute) over the installation's `relative`
// path in one step (replace, write-through). 0 on success, else the system
// error; kProtectedFileError when the destination's long name is protected.
DWORD ReplaceInstalledFile(const std::wstring& part, std::wstring_view relative);

// Deletes the installation's file at `relative` inside the removal's folder
// and prunes the folders it leaves empty, unless its long name is protected
// (kFailed, kProtectedFileError). A link goes as a link; one that leads out
// of the folder, or lies under one that does, is kept.
Removal DeleteInstalledFile(const ConfinedRemoval& removal, std::wstring_view relative);
// The same in the launcher folder; false when it is still there.
bool DeleteInstalledFile(std::wstring_view relative);

}  // namespace varnholt
