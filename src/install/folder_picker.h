#pragma once
// Asking the player where the game should be installed.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace varnholt {

// One open folder dialog; the system's is the file-open dialog in
// pick-folders mode, and tests supply their own.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // Opens in `parent` with `leaf` as the suggested name and the box "Create a
    // desktop shortcut" set as `desktopShortcut` says; true with the chosen
    // folder and the box's state, false when the player cancelled.
    virtual bool Show(HWND owner, const std::wstring& parent, const std::wstring& leaf, std::wstring& chosen,
                      bool& desktopShortcut) = 0;
};

// The system folder dialog, or null when the system has none. COM stays
// initialised on this thread for the dialog's lifetime.
std::unique_ptr<FolderDialog> OpenSystemFolderDialog();

struct FolderPickerContext {
    std::wstring launcherDir;                                // the suggestion's base when no folder is registered
    std::function<std::unique_ptr<FolderDialog>()> openDialog;  // null result: no dialog available
};

// Suggests the registered installation, else the launcher folder + "\Varnholt"
// (made for the dialog and removed again when the player goes elsewhere).
// True with `folder` set when the player chose one, or, without a dialog,
// when the suggested folder exists or could be made. `desktopShortcut` is
// the player's answer to "Create a desktop shortcut", ticked at first (and
// so without a dialog).
bool PickInstallFolder(HWND owner, std::wstring& folder, bool& desktopShortcut);
bool PickInstallFolder(HWND owner, std::wstring& folder, bool& desktopShortcut, const FolderPickerContext& context);

}  // namespace varnholt
