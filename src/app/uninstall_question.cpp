#include "app/uninstall_question.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "util/handles.h"
#include "util/names.h"

namespace varnholt {
namespace {

constexpr wchar_t kQuestion[] = L"Remove Varnholt from this computer?";
constexpr wchar_t kPlayerFilesBox[] = L"Also delete my settings and screenshots";

constexpr wchar_t kUninstallButtonText[] = L"Uninstall";
constexpr int kUninstallButton = 100;  // the task dialog's own button ids lie below

// Wide enough for the box's label to stand on one line beside the buttons,
// and for a usual folder to fit in the text, at any DPI (dialog units scale).
constexpr UINT kQuestionWidth = 280;

std::wstring Details(const std::wstring& folder) {
    return L"The game's files in " + folder + L" will be deleted, with its shortcuts and its entry in Installed apps.";
}

// The task dialog's own controls, where it has child windows (Wine's has;
// Windows' draws them itself and has none).
struct QuestionControls {
    HWND box = nullptr;
    RECT buttons{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};  // around every push button, in the dialog's client
    bool anyButton = false;
};

BOOL CALLBACK CollectQuestionControl(HWND child, LPARAM found) {
    auto& controls = *reinterpret_cast<QuestionControls*>(found);
    wchar_t name[16] = {};
    ::GetClassNameW(child, name, 16);
    if (::lstrcmpiW(name, L"Button") != 0) return TRUE;
    const LONG type = ::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
        controls.box = child;
    } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        RECT rect{};
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
        ::UnionRect(&controls.buttons, controls.anyButton ? &controls.buttons : &rect, &rect);
        controls.anyButton = true;
    }
    return TRUE;
}

RECT RectInParent(HWND child) {
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Wine gives the box at most half the dialog's least width, so its label
// wrapped beside the buttons however wide the dialog; where there is room
// left of them, it stands on one line level with them, and the dialog loses
// the line it no longer needs.
void KeepBoxOnOneLine(HWND dialog) {
    QuestionControls controls;
    ::EnumChildWindows(dialog, &CollectQuestionControl, reinterpret_cast<LPARAM>(&controls));
    if (!controls.box || !controls.anyButton) return;
    const RECT box = RectInParent(controls.box);
    const LONG gap = box.left;  // the dialog's own margin
    SIZE line{controls.buttons.left - gap - box.left, 0};  // the most it may take
    if (line.cx <= 0 || !::SendMessageW(controls.box, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&line)) ||
        line.cx <= 0 || line.cy >= box.bottom - box.top)
        return;
    const LONG top = (controls.buttons.top + controls.buttons.bottom - line.cy) / 2;
    ::SetWindowPos(controls.box, nullptr, box.left, top, line.cx, line.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    const LONG saved = box.bottom - std::max(top + line.cy, controls.buttons.bottom);
    if (saved <= 0) return;
    RECT frame{};
    ::GetWindowRect(dialog, &frame);
    ::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top - saved,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CALLBACK OnQuestionEvent(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
    if (notification == TDN_CREATED) KeepBoxOnOneLine(dialog);
    return S_OK;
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
    // Buttons named for what they do.
    const TASKDIALOG_BUTTON uninstall{kUninstallButton, kUninstallButtonText};
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pButtons = &uninstall;
    config.cButtons = 1;
    config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
    config.pszWindowTitle = kLauncherCaption;
    config.pszMainInstruction = kQuestion;
    config.pszContent = details.c_str();
    config.pszVerificationText = kPlayerFilesBox;
    config.nDefaultButton = kUninstallButton;
    config.cxWidth = kQuestionWidth;
    config.pfCallback = &OnQuestionEvent;
    int button = 0;
    BOOL ticked = FALSE;
    if (FAILED(taskDialog(&config, &button, nullptr, &ticked)))
        return AskToUninstallWithBoxes(owner, folder, &::MessageBoxW);
    UninstallAnswer answer;
    answer.confirmed = button == kUninstallButton;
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
