/*
 * Asks the player for an install folder through the system's file-open dialog in pick-folders
 * mode, or through a dialog a test supplies. PickInstallFolder builds a suggestion, splits it into
 * parent and leaf for the dialog, and removes a folder it created for the dialog when the player
 * cancels or goes elsewhere. Without any dialog the suggestion is accepted once its folders can be
 * made.
 */
#include "install/folder_picker.h"

#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "install/install_folder.h"
#include "util/handles.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {

namespace {

using Microsoft::WRL::ComPtr;

// Control id of the shortcut check box, used both to add it and to read its state back.
constexpr DWORD kDesktopShortcutBox = 1;

class SystemFolderDialog final : public FolderDialog {
public:
    bool Create() {
        // Show uses dialog_, so Create must succeed before it is called.
        return SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(dialog_.GetAddressOf())));
    }

    bool Show(HWND owner, const std::wstring& parent, const std::wstring& leaf, std::wstring& chosen,
              bool& desktopShortcut) override {
        FILEOPENDIALOGOPTIONS options = 0;
        // Existing options are kept and folder picking added; if they cannot be read, the dialog
        // keeps its defaults.
        if (SUCCEEDED(dialog_->GetOptions(&options)))
            dialog_->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        dialog_->SetTitle(L"Where should Varnholt be installed?");
        dialog_->SetOkButtonLabel(L"Install here");
        ComPtr<IShellItem> start;
        if (SUCCEEDED(::SHCreateItemFromParsingName(parent.c_str(), nullptr, IID_PPV_ARGS(start.GetAddressOf()))))
            dialog_->SetFolder(start.Get());
        if (!leaf.empty()) dialog_->SetFileName(leaf.c_str());
        // A dialog without room for the box still picks the folder.
        ComPtr<IFileDialogCustomize> customize;
        const bool withBox = SUCCEEDED(dialog_.As(&customize)) &&
                             SUCCEEDED(customize->AddCheckButton(kDesktopShortcutBox, L"Create a desktop shortcut",
                                                                 desktopShortcut ? TRUE : FALSE));

        if (FAILED(dialog_->Show(owner))) return false;
        BOOL ticked = FALSE;
        // The box is read only after Show succeeded, so a cancelled dialog leaves desktopShortcut
        // as passed in.
        if (withBox && SUCCEEDED(customize->GetCheckButtonState(kDesktopShortcutBox, &ticked)))
            desktopShortcut = ticked != FALSE;
        ComPtr<IShellItem> result;
        if (FAILED(dialog_->GetResult(result.GetAddressOf()))) return false;
        CoTaskText path;
        // SIGDN_FILESYSPATH gives a file-system path; a null result counts as failure.
        if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) return false;
        chosen = path.get();
        return !chosen.empty();
    }

private:
    ComScope com_;  // declared first: released after the dialog
    ComPtr<IFileOpenDialog> dialog_;
};

}  // namespace

std::unique_ptr<FolderDialog> OpenSystemFolderDialog() {
    auto dialog = std::make_unique<SystemFolderDialog>();
    if (!dialog->Create()) return nullptr;
    return dialog;
}

bool PickInstallFolder(HWND owner, std::wstring& folder, bool& desktopShortcut) {
    return PickInstallFolder(owner, folder, desktopShortcut,
                             FolderPickerContext{GetLauncherDir(), &OpenSystemFolderDialog});
}

bool PickInstallFolder(HWND owner, std::wstring& folder, bool& desktopShortcut, const FolderPickerContext& context) {
    // Ticked by default, which is also the answer when no dialog opens.
    desktopShortcut = true;
    std::wstring suggested = ReadInstallPath();
    const bool builtSuggestion = suggested.empty();
    if (builtSuggestion) suggested = context.launcherDir + L"\\Varnholt";

    // Example: C:\Games\Varnholt splits into parent C:\Games and leaf Varnholt; text without a
    // backslash becomes the parent with an empty leaf.
    const std::size_t slash = suggested.rfind(L'\\');
    const std::wstring parent = slash == std::wstring::npos ? suggested : suggested.substr(0, slash);
    const std::wstring leaf = slash == std::wstring::npos ? std::wstring() : suggested.substr(slash + 1);

    std::unique_ptr<FolderDialog> dialog = context.openDialog ? context.openDialog() : nullptr;
    if (!dialog) {
        folder = suggested;
        // The extra component makes the suggestion itself one of the folders to create.
        return CreateParentDirs(suggested + L"\\x");
    }

    // The dialog opens inside the suggested folder only when it exists; one
    // made just for that is removed again unless the player keeps it.
    const bool madeForDialog = builtSuggestion && ::CreateDirectoryW(suggested.c_str(), nullptr);
    std::wstring chosen;
    const bool picked = dialog->Show(owner, parent, leaf, chosen, desktopShortcut) && !chosen.empty();
    // The dialog, and with it its COM scope, is released before any folder is removed.
    dialog.reset();
    // The removal is confined to the suggestion's parent and targets only an empty suggested
    // folder.
    const auto removeSuggested = [&] { ConfinedRemoval(ParentFolderOf(suggested)).RemoveEmptyFolder(suggested); };
    if (!picked) {
        if (madeForDialog) removeSuggested();
        return false;
    }
    // SamePath compares the folders themselves, so choosing the made folder under another spelling
    // keeps it.
    if (madeForDialog && !SamePath(chosen, suggested)) removeSuggested();
    folder = chosen;
    return true;
}

}  // namespace varnholt
