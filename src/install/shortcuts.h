#pragma once
// The launcher's shortcuts: "Varnholt" among the player's Start menu programs
// and, when the player asked for one, on the desktop. Each starts the
// installed VarnholtLauncher.exe in its folder, with its icon. Only a shortcut
// that starts a VarnholtLauncher.exe with no arguments and the launcher's icon
// counts as ours: it is removed with its installation, and corrected when it
// points at a folder that holds no installation any more. A shortcut of
// another live installation (install_folder.h) is that one's, and any other
// file of that name, or one with the player's own arguments or icon, belongs
// to the player; both stay as they are.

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
    kLeftAlone,     // the player's, or another live installation's
    kFailed,
};

// Makes the shortcut `linkPath` start the launcher in `folder`. A missing one
// is made only when `createMissing` is set; one of ours that points at this
// folder wrongly, or at a folder without an installation, is corrected either way.
ShortcutChange EnsureShortcut(const std::wstring& linkPath, const std::wstring& folder, bool createMissing);

// The Start menu shortcut, and the desktop one when `desktop` is set or one of
// ours is there already. Failures are logged and stop nothing.
void MakeShortcuts(const ShortcutPlaces& places, const std::wstring& folder, bool desktop);

// Deletes our shortcuts that start the launcher in `folder`; others stay.
// False when one of ours could not be deleted.
bool RemoveShortcuts(const ShortcutPlaces& places, const std::wstring& folder);

}  // namespace varnholt
