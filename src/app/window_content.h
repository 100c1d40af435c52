#pragma once
// What the window's drawn parts say and how they stand, read by painting, the
// keyboard and screen readers alike, so that all three agree.

#include <string>

#include "app/window_layout.h"
#include "gfx/track.h"
#include "update/update_worker.h"

namespace varnholt {

struct LauncherApp;

constexpr wchar_t kNewsLinkText[] = L"Read all on the website \u203A";

enum class MainButtonLook { Play, Update, Pause, Resume };

// PAUSE while an apply downloads, RESUME while it is paused, else UPDATE or PLAY.
MainButtonLook MainButtonLookOf(const UpdateStatus& status);
// Its text as drawn ("PLAY") and as a screen reader says it ("Play").
const wchar_t* MainButtonLabel(MainButtonLook look);
const wchar_t* MainButtonName(MainButtonLook look);

// Drawn faded and deaf to presses: a check runs, or the game was started.
bool IsMainButtonDimmed(const LauncherApp& app, const UpdateStatus& status);

// "Launcher 1.0.7", and "   ·   Client 1.0.6" while a client is installed.
std::wstring VersionsText(const UpdateStatus& status);

// The track inside the progress frame, in whole layout units.
LayoutRect TrackRect(const TrackBox& box);

}  // namespace varnholt
