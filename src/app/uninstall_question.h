#pragma once
// The uninstaller's question: "Remove Varnholt from this computer?", with the
// box "Also delete my settings and screenshots", unticked at first.

#include <windows.h>

#include <string>

#include "util/message_box.h"

namespace varnholt {

struct UninstallAnswer {
    bool confirmed = false;
    bool withPlayerFiles = false;  // the box was ticked
};

// Asks with the system's task dialog and its verification box; where there is
// none (common controls before version 6), with two message boxes.
UninstallAnswer AskToUninstall(HWND owner, const std::wstring& folder);

// The two message boxes: the question, then the box's question, "No" first.
UninstallAnswer AskToUninstallWithBoxes(HWND owner, const std::wstring& folder, const MessageBoxFunction& messageBox);

}  // namespace varnholt
