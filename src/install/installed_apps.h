#pragma once
// The game's entry under Settings > Apps > Installed apps: per user, under
// HKEY_CURRENT_USER, so no elevation is needed. It names the installation,
// the release installed there with its size, and the launcher as the
// uninstaller ("--uninstall").

#include <cstdint>
#include <string>

#include "install/switches.h"

namespace varnholt {

inline constexpr wchar_t kInstalledAppsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnholt";

struct InstalledAppsEntry {
    std::wstring folder;        // InstallLocation; its VarnholtLauncher.exe is the icon and the uninstaller
    std::wstring version;       // DisplayVersion: the installed client release
    std::uint32_t sizeKiB = 0;  // EstimatedSize
};

// Bytes as the entry's EstimatedSize counts them: KiB, rounded up, at most
// what its 32 bits hold.
std::uint32_t SizeInKiB(std::uint64_t bytes);

enum class EntryWrite { kUnchanged, kWritten, kFailed };

// Writes each value of the entry that differs from what is stored, and no
// other: an entry that is already right is not touched.
EntryWrite WriteInstalledAppsEntry(const InstalledAppsEntry& entry);

// The InstallLocation of the stored entry; empty when there is none.
std::wstring ReadInstalledAppsLocation();

// Deletes the entry; true when it is gone (or never was there).
bool RemoveInstalledAppsEntry();

}  // namespace varnholt
