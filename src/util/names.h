#pragma once
// The names that the launcher shows or leaves on disk, each defined once.
// File names are relative to the launcher folder.

namespace varnholt {

// The window's title and the caption of every message box.
inline constexpr wchar_t kLauncherCaption[] = L"Varnholt";

inline constexpr wchar_t kClientExecutableName[] = L"TalvorDistribute.exe";
inline constexpr wchar_t kLauncherExecutableName[] = L"VarnholtLauncher.exe";
inline constexpr wchar_t kGameConfigName[] = L"talvor.cfg";
inline constexpr wchar_t kStateFileName[] = L"launcher.state.json";
inline constexpr wchar_t kNewsCacheName[] = L"launcher.notes.json";
// The chunk lists of the installed files, one file per list.
inline constexpr wchar_t kChunkCacheFolderName[] = L"launcher.chunks";
// The support log lies outside the game folder: this path under %LOCALAPPDATA%.
inline constexpr wchar_t kLogFileRelativePath[] = L"Varnholt\\launcher.log";

// What a download or a rewrite writes first, beside its destination.
inline constexpr wchar_t kPartSuffix[] = L".part";
// The running executable's name while a self-update replaces it.
inline constexpr wchar_t kPreviousExecutableSuffix[] = L".old";

}  // namespace varnholt
