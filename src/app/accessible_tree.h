#pragma once
// What a screen reader is told about the window's drawn controls: each one's
// role, name, value, state and default action, described from plain facts
// about the window, and the announcements that a change between two
// descriptions calls for. Plain data, no Windows API; the numbers are Active
// Accessibility's own (oleacc.h, winuser.h).

#include <cstdint>
#include <string>
#include <vector>

#include "app/focus_order.h"
#include "app/window_layout.h"

namespace varnholt {

// The children of the window's accessible object, in Tab order and then the
// texts; child 0 is the window itself.
enum AccessibleChild : std::int32_t {
    kChildSelf = 0,
    kChildMainButton = 1,
    kChildSettings,
    kChildReleaseNotes,
    kChildNewsLink,
    kChildMinimize,
    kChildClose,
    kChildSettingsClose,
    kChildStatus,
    kChildProgress,
    kChildVersions,
    kDrawnChildCount = kChildVersions,
};

namespace accessible_role {
constexpr std::int32_t kClient = 0x0A;
constexpr std::int32_t kLink = 0x1E;
constexpr std::int32_t kStaticText = 0x29;
constexpr std::int32_t kText = 0x2A;
constexpr std::int32_t kPushButton = 0x2B;
constexpr std::int32_t kProgressBar = 0x30;
}  // namespace accessible_role

namespace accessible_state {
constexpr std::uint32_t kUnavailable = 0x1;
constexpr std::uint32_t kFocused = 0x4;
constexpr std::uint32_t kPressed = 0x8;
constexpr std::uint32_t kReadOnly = 0x40;
constexpr std::uint32_t kHotTracked = 0x80;
constexpr std::uint32_t kInvisible = 0x8000;
constexpr std::uint32_t kFocusable = 0x100000;
constexpr std::uint32_t kLinked = 0x400000;
}  // namespace accessible_state

namespace accessible_event {
constexpr std::uint32_t kFocus = 0x8005;
constexpr std::uint32_t kStateChange = 0x800A;
constexpr std::uint32_t kNameChange = 0x800C;
constexpr std::uint32_t kValueChange = 0x800E;
}  // namespace accessible_event

// The window as the player sees it now.
struct WindowFacts {
    std::wstring mainButtonName;  // "Play", "Update", "Pause" or "Resume", as drawn
    bool mainButtonDimmed = false;
    bool settingsOpen = false;
    FocusItem focus = FocusItem::None;
    bool windowHasFocus = false;  // the keyboard focus is on the window, not on a panel control
    std::int32_t hoverItem = 0;   // the hit id under the mouse
    std::wstring notesText;
    std::wstring statusText;
    double progress = -1.0;  // negative: no fraction known
    LayoutRect trackRect{};  // where the bar and the status line lie
    std::wstring versionsText;
    std::wstring newsPageUrl;
};

struct AccessibleElement {
    std::int32_t child = kChildSelf;
    std::int32_t role = 0;
    std::wstring name;
    std::wstring value;
    std::uint32_t state = 0;
    std::wstring defaultAction;  // empty: none
    LayoutRect rect{};           // in layout units
};

// Every drawn child, kChildMainButton to kChildVersions in order; a control
// that the settings panel hides (or that only it shows) is invisible.
std::vector<AccessibleElement> DescribeWindow(const WindowFacts& facts);

// The child that a focus item is, kChildSelf for none (or the panel).
std::int32_t AccessibleChildOf(FocusItem item);
// The focus item that a child is; None for the texts and the window.
FocusItem FocusItemOf(std::int32_t child);

// A progress bar's value as Windows' own reads: "57%"; empty when no
// fraction is known.
std::wstring ProgressValueText(double progress);

struct AccessibleEvent {
    std::uint32_t event = 0;
    std::int32_t child = kChildSelf;
    friend bool operator==(const AccessibleEvent&, const AccessibleEvent&) = default;
};

// What changed from `before` to `after`, each change once: a new name, a new
// value, another state (beyond focus and hover), and the focus moving to
// another child while the window has the keyboard focus.
std::vector<AccessibleEvent> AccessibleChanges(const std::vector<AccessibleElement>& before,
                                               const std::vector<AccessibleElement>& after);

}  // namespace varnholt
