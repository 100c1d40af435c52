#pragma once
// The launcher's command-line switches, each defined once: the ones a
// launcher hands to the one it starts (relaunch.h, app/uninstall.h) and the
// one Installed apps starts it with (installed_apps.h). Plain text: readable
// without the Windows API.

namespace varnholt {

// The hand-over switch: a plain substring anywhere in the command line.
inline constexpr wchar_t kRelaunchSwitch[] = L"--relaunch";
// Followed by a blank and the decimal id of the process to wait for.
inline constexpr wchar_t kPreviousProcessSwitch[] = L"--previous-pid";
// The launcher that started this one had just replaced its own executable;
// followed by a blank and the manifest SHA-256 of the executable swapped in.
inline constexpr wchar_t kSelfUpdatedSwitch[] = L"--self-updated";
// The launcher started with this switch removes the game (app/uninstall.h).
inline constexpr wchar_t kUninstallSwitch[] = L"--uninstall";
// The uninstaller's copy: followed by a blank and the installation folder in double quotes.
inline constexpr wchar_t kUninstallFromSwitch[] = L"--uninstall-from";

}  // namespace varnholt
