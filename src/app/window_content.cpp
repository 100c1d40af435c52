/*
 * Derives what the main button, the versions line and the progress track show from the updater's
 * status and the app's state. Painting, keyboard handling and screen readers all call these
 * functions, so their answers cannot drift apart.
 */
#include "app/window_content.h"

#include "app/launcher_app.h"
#include "app/report_handling.h"
#include "varnholt_config.h"

namespace varnholt {

// Pause is tested before resume, then play; every other status shows Update.
MainButtonLook MainButtonLookOf(const UpdateStatus& status) {
    if (IsPauseOffered(status)) return MainButtonLook::Pause;
    if (IsResumeOffered(status)) return MainButtonLook::Resume;
    return IsPlayOffered(status) ? MainButtonLook::Play : MainButtonLook::Update;
}

// Play leaves the switch and shares the final return, so a value outside the enum also reads PLAY.
const wchar_t* MainButtonLabel(MainButtonLook look) {
    switch (look) {
    case MainButtonLook::Update: return L"UPDATE";
    case MainButtonLook::Pause: return L"PAUSE";
    case MainButtonLook::Resume: return L"RESUME";
    case MainButtonLook::Play: break;
    }
    return L"PLAY";
}

const wchar_t* MainButtonName(MainButtonLook look) {
    switch (look) {
    case MainButtonLook::Update: return L"Update";
    case MainButtonLook::Pause: return L"Pause";
    case MainButtonLook::Resume: return L"Resume";
    case MainButtonLook::Play: break;
    }
    return L"Play";
}

// Dimmed while either check runs, and from the moment the game was started.
bool IsMainButtonDimmed(const LauncherApp& app, const UpdateStatus& status) {
    return status.phase == UpdatePhase::CheckingForUpdates || status.phase == UpdatePhase::CheckingFiles ||
           app.gameStarted;
}

std::wstring VersionsText(const UpdateStatus& status) {
    std::wstring versions = std::wstring(L"Launcher ") + VARNHOLT_LAUNCHER_VERSION;
    if (!status.installedVersion.empty()) versions += L"   \u00B7   Client " + status.installedVersion;
    return versions;
}

// TrackBox holds fractions of the frame: left 0.1 on the 540-unit-wide frame gives 176 + 54 = 230.
// Each cast truncates toward zero.
LayoutRect TrackRect(const TrackBox& box) {
    const LayoutRect& frame = kProgressFrameRect;
    return {frame.left + static_cast<int>(frame.width() * box.left),
            frame.top + static_cast<int>(frame.height() * box.top),
            frame.left + static_cast<int>(frame.width() * box.right),
            frame.top + static_cast<int>(frame.height() * box.bottom)};
}

}  // namespace varnholt
