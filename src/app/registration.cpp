#include "app/registration.h"

#include <windows.h>

#include "install/install_folder.h"
#include "release/launcher_state.h"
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

namespace {

// A folder that a value names and that is another installation still there.
bool IsAnotherLiveInstallation(const std::wstring& named, const std::wstring& folder) {
    return !named.empty() && !SamePath(named, folder) && IsLiveInstallation(named);
}

// InstallPath as stored, whatever it names; empty when there is none.
std::wstring StoredInstallPath() {
    wchar_t text[1024] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, kInstallPathValue, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return {};
    return text;
}

}  // namespace

void RegisterInstallation(const std::wstring& folder) {
    // Another installation that is still there keeps what names it.
    const std::wstring remembered = StoredInstallPath();
    if (IsAnotherLiveInstallation(remembered, folder)) {
        LogFormat(L"InstallPath names the installation in %ls: left as it is", remembered.c_str());
    } else if (!WriteInstallPath(folder)) {
        LogLine(L"InstallPath could not be written");
    }
    const std::wstring listed = ReadInstalledAppsLocation();
    if (IsAnotherLiveInstallation(listed, folder)) {
        LogFormat(L"the Installed-apps entry names the installation in %ls: left as it is", listed.c_str());
        return;
    }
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
    // An entry of an installation elsewhere is that one's way to be removed,
    // and the launcher's values stay for one that is still there.
    const std::wstring listed = ReadInstalledAppsLocation();
    const bool entryGone = (!listed.empty() && !SamePath(listed, folder)) || RemoveInstalledAppsEntry();
    const bool anotherStays =
        IsAnotherLiveInstallation(listed, folder) || IsAnotherLiveInstallation(StoredInstallPath(), folder);
    const bool settingsGone = anotherStays || ForgetLauncherSettings(withPlayerSettings);
    if (!entryGone) LogLine(L"the Installed-apps entry could not be removed");
    if (!settingsGone) LogLine(L"the launcher's registry values could not be removed");
    return entryGone && settingsGone;
}

}  // namespace varnholt
