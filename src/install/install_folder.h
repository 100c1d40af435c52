#pragma once
// The install folder: what counts as an installation, the folder remembered
// in the per-user registry, and comparing folder paths.

#include <string>
#include <string_view>

#include "util/names.h"

namespace varnholt {

constexpr const wchar_t* kInstallPathValue = L"InstallPath";

// True when the folder holds neither launcher.state.json nor TalvorDistribute.exe.
bool IsNotInstallation(const std::wstring& folder);

// A live installation: a folder that still holds the launcher's state file or
// its executable as a file, whichever launcher put it there. Another one's
// shortcuts, entry and files are never taken over.
bool IsLiveInstallation(const std::wstring& folder);

enum class FolderRefusal {
    kNone,
    kNotAFullPath,  // relative, or a drive without a folder ("C:", "folder", "\folder")
    kVolumeRoot,    // a whole drive or network share
    kSystemFolder,  // the Windows folder, the user's profile, a known folder, the temporary folder, or one above them
};

// Why `folder` can never be an installation, whatever it holds. Compared as
// written and as the system resolves it, so that no spelling (letter case, an
// 8.3 alias, "..", a prefix) and no link leads past the rule.
FolderRefusal WhyNoInstallFolder(const std::wstring& folder);

// The registered InstallPath when it is a REG_SZ naming an installation that
// WhyNoInstallFolder does not refuse, else empty.
std::wstring ReadInstallPath();

// Stores the folder as InstallPath; false when the key or value could not be written.
bool WriteInstallPath(const std::wstring& folder);

// Deletes InstallPath, and DownloadLimit too when `withPlayerSettings` (it is
// a setting of the player's, kept with their other settings), then the key
// when nothing else is left in it. False when one of them is still there.
bool ForgetLauncherSettings(bool withPlayerSettings);

// One spelling of a folder path: "\" separators, no trailing separator (a
// drive root keeps its own), letter case as given.
std::wstring NormalizePath(std::wstring_view path);
// Whether two paths name one folder: by the folders' identity when both
// exist, else by NormalizePath compared with PathsEqualIgnoringCase.
bool SamePath(std::wstring_view a, std::wstring_view b);

}  // namespace varnholt
