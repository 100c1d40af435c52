#include "app/registration.h"

#include "install/install_folder.h"
#include "update/launcher_state.h"
#include "util/log.h"

namespace varnholt {

bool InstalledAppsEntryFor(const std::wstring& folder, InstalledAppsEntry& entry) {
    Manifest installed;
    if (!ReadLauncherState(folder, installed)) return false;
    std::uint64_t bytes = 0;
    for (const ManifestEntry& file : installed.files) bytes += static_cast<std::uint64_t>(file.size);
    entry.folder = folder;
    entry.version = installed.version;
    entry.sizeKiB = SizeInKiB(bytes);
    return true;
}

void RegisterInstallation(const std::wstring& folder) {
    if (!WriteInstallPath(folder)) LogLine(L"InstallPath could not be written");
    InstalledAppsEntry entry;
    if (!InstalledAppsEntryFor(folder, entry)) return;
    switch (WriteInstalledAppsEntry(entry)) {
    case EntryWrite::kWritten:
        LogFormat(L"Installed-apps entry written: version %ls, %lu KiB", entry.version.c_str(),
                  static_cast<unsigned long>(entry.sizeKiB));
        break;
    case EntryWrite::kFailed:
        LogLine(L"the Installed-apps entry could not be written");
        break;
    case EntryWrite::kUnchanged:
        break;
    }
}

bool UnregisterInstallation(const std::wstring& folder, bool withPlayerSettings) {
    // An entry of an installation elsewhere is that one's way to be removed.
    const std::wstring listed = ReadInstalledAppsLocation();
    const bool entryGone = (!listed.empty() && !SamePath(listed, folder)) || RemoveInstalledAppsEntry();
    const bool settingsGone = ForgetLauncherSettings(withPlayerSettings);
    if (!entryGone) LogLine(L"the Installed-apps entry could not be removed");
    if (!settingsGone) LogLine(L"the launcher's registry values could not be removed");
    return entryGone && settingsGone;
}

}  // namespace varnholt
