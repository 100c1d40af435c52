#pragma once
// The installation as the player's account knows it: the remembered folder
// (InstallPath) and the entry in Installed apps, which names the release that
// the state file records and its size.

#include <string>

#include "install/installed_apps.h"

namespace varnholt {

// The entry for the installation in `folder`, from its state file; false when
// the folder has no readable state file (no release is known there).
bool InstalledAppsEntryFor(const std::wstring& folder, InstalledAppsEntry& entry);

// Remembers `folder` as InstallPath and writes its Installed-apps entry where
// a value changed; either stays as it is while it names another live
// installation (install_folder.h). Failures are logged; the next good check
// tries again.
void RegisterInstallation(const std::wstring& folder);

// Removes the Installed-apps entry when it names `folder` (or no folder), and
// the launcher's own values, the download limit only `withPlayerSettings`,
// unless the entry or InstallPath names another live installation. False
// when something of it is still there.
bool UnregisterInstallation(const std::wstring& folder, bool withPlayerSettings);

}  // namespace varnholt
