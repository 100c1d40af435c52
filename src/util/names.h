#pragma once
// The names that the launcher shows or leaves on disk, each defined once.
// File names are relative to the launcher folder.

namespace varnholt {

// The window's title and the caption of every message box.
inline constexpr wchar_t kLauncherCaption[] = L"Varnholt";
// The game as the system lists it: the shortcuts' name and the Installed-apps entry.
inline constexpr wchar_t kProductName[] = L"Varnholt";
inline constexpr wchar_t kPublisherName[] = L"Varnholt";
inline constexpr wchar_t kShortcutFileName[] = L"Varnholt.lnk";

inline constexpr wchar_t kClientExecutableName[] = L"TalvorDistribute.exe";
inline constexpr wchar_t kLauncherExecutableName[] = L"VarnholtLauncher.exe";
inline constexpr wchar_t kGameConfigName[] = L"talvor.cfg";
inline constexpr wchar_t kStateFileName[] = L"launcher.state.json";
inline constexpr wchar_t kNewsCacheName[] = L"launcher.notes.json";
// The record of an apply that began and has not finished (update/apply_record.h).
inline constexpr wchar_t kApplyRecordName[] = L"launcher.apply.json";
// The size and last-write time of each installed file as the last install
// left it (update/file_stamps.h).
inline constexpr wchar_t kFileStampsName[] = L"launcher.files.json";
// The chunk lists of the installed files, one file per list.
inline constexpr wchar_t kChunkCacheFolderName[] = L"launcher.chunks";
// The launcher's per-user settings beside InstallPath (install/install_folder.h).
inline constexpr wchar_t kDownloadLimitValue[] = L"DownloadLimit";
// The launcher's folder under %LOCALAPPDATA%: the support log, and the caches
// of a launcher that is not installed yet (cache_folder.h).
inline constexpr wchar_t kLocalDataFolderName[] = L"Varnholt";
// The support log lies outside the game folder: this path under %LOCALAPPDATA%.
inline constexpr wchar_t kLogFileRelativePath[] = L"Varnholt\\launcher.log";

// The launcher's key under HKEY_CURRENT_USER, which holds its per-user values.
inline constexpr wchar_t kRegistryKey[] = L"Software\\Varnholt";

// What a download or a rewrite writes first, beside its destination.
inline constexpr wchar_t kPartSuffix[] = L".part";
// The running executable's name while a self-update replaces it.
inline constexpr wchar_t kPreviousExecutableSuffix[] = L".old";

}  // namespace varnholt
