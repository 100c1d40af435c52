#pragma once
// The spellings a Windows path comes in, as text: drive paths ("C:\x"),
// network paths ("\\server\share\x") and the device forms that pass a path to
// the file system as it is ("\\?\C:\x", "\\?\UNC\server\share\x", "\\.\C:\x").
// Pure code: no Windows API, so it is tested natively too.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

// How many leading units name the volume, with the separator after it when
// there is one: "C:\" (3), "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\",
// "\\?\Volume{...}\". A relative path has none (0), "\x" only its backslash
// (1), "C:x" its drive (2). Nothing within this part can be created or removed.
std::size_t PathRootLength(std::wstring_view path);

// Starts with "\\?\", "\\.\" or "\??\".
bool HasDevicePrefix(std::wstring_view path);

// Names its volume: a drive with its separator, a network share or a device
// form. Other paths depend on the process's current folders.
bool IsFullPath(std::wstring_view path);

// The same drive or network path without a device prefix: "\\?\C:\x" gives
// "C:\x", "\\?\UNC\server\share\x" gives "\\server\share\x"; any other path
// comes back unchanged.
std::wstring WithoutExtendedLengthPrefix(std::wstring_view path);

// The extended-length spelling of a full path as GetFullPathNameW gives it
// (backslashes, no "." or ".." left): "C:\x" gives "\\?\C:\x", "\\server\share\x"
// gives "\\?\UNC\server\share\x". A path with a device prefix, or one that is
// not full, comes back unchanged.
std::wstring AddExtendedLengthPrefix(std::wstring_view fullPath);

// Every folder above the path's last backslash that lies below its volume
// root, outermost first: "C:\a\b\c.txt" gives "C:\a" and "C:\a\b".
std::vector<std::wstring> ParentFolders(std::wstring_view path);

}  // namespace varnholt
