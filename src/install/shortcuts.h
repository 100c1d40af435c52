#pragma once
// The launcher's shortcuts: "Varnholt" among the player's Start menu programs
// and, when the player asked for one, on the desktop. Each starts the
// installed VarnholtLauncher.exe in its folder, with its icon. Only a shortcut
// that starts a VarnholtLauncher.exe counts as ours: it is corrected when it
// points at another folder and removed with the installation; any other file
// of that name belongs to the player and stays as it is.

#include <string>

namespace varnholt {

// Where the shortcuts go; an empty folder gets none.
struct ShortcutPlaces {
    std::wstring startMenu;  // the player's Start menu programs folder
    std::wstring desktop;
};

// The player's own folders (FOLDERID_Programs and FOLDERID_Desktop); one that
// the system cannot name is empty.
ShortcutPlaces UserShortcutPlaces();

struct ShortcutLink {
    std::wstring target;
    std::wstring arguments;
    std::wstring workingDir;
    std::wstring iconPath;
    int iconIndex = 0;
};

// Reads a shortcut file back through the system's shell link. False when it
// is missing or cannot be loaded.
bool ReadShortcut(const std::wstring& linkPath, ShortcutLink& link);

// The installed launcher that the shortcuts start: folder + "\VarnholtLauncher.exe".
std::wstring InstalledLauncherPath(const std::wstring& folder);

enum class ShortcutChange {
    kUnchanged,     // already right, or missing and not wanted
    kWritten,       // made, or corrected from another folder
    kLeftAlone,     // a file of that name that is not ours
    kFailed,
};

// Makes the shortcut `linkPath` start the launcher in `folder`. A missing one
// is made only when `createMissing` is set; one of ours that points elsewhere
// is corrected either way.
ShortcutChange EnsureShortcut(const std::wstring& linkPath, const std::wstring& folder, bool createMissing);

// The Start menu shortcut, and the desktop one when `desktop` is set or one of
// ours is there already. Failures are logged and stop nothing.
void MakeShortcuts(const ShortcutPlaces& places, const std::wstring& folder, bool desktop);

// Deletes the shortcuts that start the launcher in `folder`; others stay.
// False when one of ours could not be deleted.
bool RemoveShortcuts(const ShortcutPlaces& places, const std::wstring& folder);

}  // namespace varnholt
