#include "app/uninstall_question.h"

#include <commctrl.h>

#include "util/handles.h"
#include "util/names.h"

namespace varnholt {
namespace {

constexpr wchar_t kQuestion[] = L"Remove Varnholt from this computer?";
constexpr wchar_t kPlayerFilesBox[] = L"Also delete my settings and screenshots";

std::wstring Details(const std::wstring& folder) {
    return L"The game's files in " + folder + L" are deleted, with its shortcuts and its entry in Installed apps.";
}

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only the version 6 common controls have it; the launcher's manifest asks for
// them, but looking it up keeps an older library from refusing to load the
// whole program.
TaskDialogIndirectFunction FindTaskDialog(const unique_hmodule& controls) {
    if (!controls) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFunction>(
        reinterpret_cast<void*>(::GetProcAddress(controls.get(), "TaskDialogIndirect")));
}

}  // namespace

UninstallAnswer AskToUninstall(HWND owner, const std::wstring& folder) {
    const unique_hmodule controls(::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    const TaskDialogIndirectFunction taskDialog = FindTaskDialog(controls);
    if (!taskDialog) return AskToUninstallWithBoxes(owner, folder, &::MessageBoxW);
    const std::wstring details = Details(folder);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
    config.pszWindowTitle = kLauncherCaption;
    config.pszMainInstruction = kQuestion;
    config.pszContent = details.c_str();
    config.pszVerificationText = kPlayerFilesBox;
    config.nDefaultButton = IDYES;
    int button = 0;
    BOOL ticked = FALSE;
    if (FAILED(taskDialog(&config, &button, nullptr, &ticked)))
        return AskToUninstallWithBoxes(owner, folder, &::MessageBoxW);
    UninstallAnswer answer;
    answer.confirmed = button == IDYES;
    answer.withPlayerFiles = answer.confirmed && ticked != FALSE;
    return answer;
}

UninstallAnswer AskToUninstallWithBoxes(HWND owner, const std::wstring& folder, const MessageBoxFunction& messageBox) {
    UninstallAnswer answer;
    const std::wstring question = std::wstring(kQuestion) + L"\n\n" + Details(folder);
    answer.confirmed = messageBox(owner, question.c_str(), kLauncherCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (!answer.confirmed) return answer;
    const std::wstring box = std::wstring(kPlayerFilesBox) + L"?";
    answer.withPlayerFiles =
        messageBox(owner, box.c_str(), kLauncherCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    return answer;
}

}  // namespace varnholt
