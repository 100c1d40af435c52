/*
 * Builds a screen reader's view of the window from one WindowFacts snapshot, and works out which
 * events a change between two such views calls for. DescribeWindow lays out a fixed list of
 * elements with their roles, names, values and default actions, and then AddCommonStates folds in
 * focus, hover and what the settings panel hides. AccessibleChanges compares two lists child by
 * child, so a caller can keep one description and compare it with the next. The kChildFocus table
 * is the only link between accessible children and focus items, and AccessibleChildOf and
 * FocusItemOf read it in both directions.
 */
#include "app/accessible_tree.h"

#include <algorithm>
#include <cmath>

namespace varnholt {
namespace {

namespace role = accessible_role;
namespace state = accessible_state;
namespace event = accessible_event;

// The default action of every push button made by Button.
constexpr wchar_t kPress[] = L"Press";
// The versions line is drawn from a point; this box holds it at every scale.
constexpr LayoutRect kVersionsRect{24, 516, 500, 534};

// States that change with the mouse or the keyboard and are told otherwise:
// the focus by its own event, the hover not at all.
constexpr std::uint32_t kPassingStates = state::kFocused | state::kHotTracked;

// One row of the table that ties an accessible child to the focus item it stands for.
struct ChildFocus {
    std::int32_t child;
    FocusItem item;
};

// The status, progress and versions texts have no row, so they map to FocusItem::None;
// FocusItem::Panel and None have no row either, so they map to kChildSelf.
constexpr ChildFocus kChildFocus[] = {
    {kChildMainButton, FocusItem::MainButton}, {kChildSettings, FocusItem::Settings},
    {kChildReleaseNotes, FocusItem::ReleaseNotes}, {kChildNewsLink, FocusItem::NewsLink},
    {kChildMinimize, FocusItem::Minimize},     {kChildClose, FocusItem::Close},
    {kChildSettingsClose, FocusItem::SettingsClose},
};

// The hit id that the mouse reports over a child; 0 for the texts.
std::int32_t HitIdOf(std::int32_t child) {
    // Besides the texts, the release notes also give kHitNone, so they never get kHotTracked.
    switch (child) {
    case kChildMainButton: return kHitMainButton;
    case kChildSettings: return kHitSettings;
    case kChildNewsLink: return kHitNewsLink;
    case kChildMinimize: return kHitMinimize;
    case kChildClose: return kHitClose;
    case kChildSettingsClose: return kHitSettingsClose;
    default: return kHitNone;
    }
}

AccessibleElement Button(std::int32_t child, std::wstring name, const LayoutRect& rect) {
    // Focusable by default; DescribeWindow may overwrite the state afterwards, as it does for a
    // dimmed main button.
    return {child, role::kPushButton, std::move(name), L"", state::kFocusable, kPress, rect};
}

AccessibleElement Text(std::int32_t child, std::wstring name, const LayoutRect& rect) {
    return {child, role::kStaticText, std::move(name), L"", state::kReadOnly, L"", rect};
}

// Focus, hover and visibility, which every child takes from the same facts.
void AddCommonStates(AccessibleElement& element, const WindowFacts& facts) {
    // A hidden control loses kFocusable, gains kInvisible and returns early, so it can never show
    // as focused or hot-tracked. The settings cross is hidden while the panel is closed, and the
    // notes and link are hidden while it is open.
    const FocusItem item = FocusItemOf(element.child);
    const bool panelOnly = element.child == kChildSettingsClose;
    const bool newsOnly = element.child == kChildReleaseNotes || element.child == kChildNewsLink;
    if ((panelOnly && !facts.settingsOpen) || (newsOnly && facts.settingsOpen)) {
        element.state = (element.state & ~state::kFocusable) | state::kInvisible;
        return;
    }
    // The focused state needs the keyboard focus on the window itself, so a drawn item shows no
    // focus while a panel control has it.
    if (item != FocusItem::None && facts.windowHasFocus && facts.focus == item) element.state |= state::kFocused;
    if (HitIdOf(element.child) != kHitNone && facts.hoverItem == HitIdOf(element.child))
        element.state |= state::kHotTracked;
}

}  // namespace

std::int32_t AccessibleChildOf(FocusItem item) {
    for (const ChildFocus& entry : kChildFocus)
        if (entry.item == item) return entry.child;
    return kChildSelf;
}

FocusItem FocusItemOf(std::int32_t child) {
    for (const ChildFocus& entry : kChildFocus)
        if (entry.child == child) return entry.item;
    return FocusItem::None;
}

std::wstring ProgressValueText(double progress) {
    if (!(progress >= 0.0)) return L"";
    // A value of 0.576 gives 57.6, floors to 57 and reads "57%"; 1.3 is clamped to "100%". NaN
    // fails the test above and, like any negative value, gives an empty string.
    const int percent = static_cast<int>(std::floor(std::min(progress, 1.0) * 100.0));
    return std::to_wstring(percent) + L"%";
}

std::vector<AccessibleElement> DescribeWindow(const WindowFacts& facts) {
    std::vector<AccessibleElement> elements;
    elements.push_back(Button(kChildMainButton, facts.mainButtonName, kMainButtonRect));
    // This replaces the state rather than adding to it, so a dimmed main button loses kFocusable
    // as well.
    if (facts.mainButtonDimmed) elements.back().state = state::kUnavailable;
    elements.push_back(Button(kChildSettings, L"Settings", kSettingsButtonRect));
    if (facts.settingsOpen) elements.back().state |= state::kPressed;
    // The notes box is a fixed rectangle in layout units, not one of the shared layout rects.
    elements.push_back({kChildReleaseNotes, role::kText, L"Latest news", facts.notesText,
                        state::kReadOnly | state::kFocusable, L"", LayoutRect{30, 174, 470, 406}});
    elements.push_back({kChildNewsLink, role::kLink, L"Read all on the website", facts.newsPageUrl,
                        state::kLinked | state::kFocusable, L"Jump", kNewsLinkRect});
    elements.push_back(Button(kChildMinimize, L"Minimise", kMinimizeButtonRect));
    elements.push_back(Button(kChildClose, L"Close", kCloseButtonRect));
    elements.push_back(Button(kChildSettingsClose, L"Close settings", kSettingsCloseRect));
    // The status line and the progress bar report the same trackRect; the status turns invisible
    // when it has no text.
    elements.push_back(Text(kChildStatus, facts.statusText, facts.trackRect));
    if (facts.statusText.empty()) elements.back().state |= state::kInvisible;
    elements.push_back({kChildProgress, role::kProgressBar, L"Progress", ProgressValueText(facts.progress),
                        state::kReadOnly, L"", facts.trackRect});
    elements.push_back(Text(kChildVersions, facts.versionsText, kVersionsRect));
    // The common states are applied last, so a hidden control drops kFocusable even where the
    // lines above set it.
    for (AccessibleElement& element : elements) AddCommonStates(element, facts);
    return elements;
}

// Children are matched by id with a linear search. A child missing from `before` raises nothing
// but a possible focus event, so with an empty `before` only the focus can be reported. Masking
// kPassingStates keeps hover and focus moves from raising state changes. The events follow the
// order of `after`, with the focus event last.
std::vector<AccessibleEvent> AccessibleChanges(const std::vector<AccessibleElement>& before,
                                               const std::vector<AccessibleElement>& after) {
    std::vector<AccessibleEvent> events;
    const AccessibleElement* focused = nullptr;
    for (const AccessibleElement& now : after) {
        const auto was = std::find_if(before.begin(), before.end(),
                                      [&](const AccessibleElement& e) { return e.child == now.child; });
        if (now.state & state::kFocused) focused = &now;
        if (was == before.end()) continue;
        if (was->name != now.name) events.push_back({event::kNameChange, now.child});
        if (was->value != now.value) events.push_back({event::kValueChange, now.child});
        if ((was->state & ~kPassingStates) != (now.state & ~kPassingStates))
            events.push_back({event::kStateChange, now.child});
    }
    // When more than one element is marked focused, the last one wins. Its event is raised only if
    // that child was not already focused, so an unchanged focus stays silent.
    if (focused) {
        const auto was = std::find_if(before.begin(), before.end(),
                                      [&](const AccessibleElement& e) { return e.child == focused->child; });
        if (was == before.end() || !(was->state & state::kFocused))
            events.push_back({event::kFocus, focused->child});
    }
    return events;
}

}  // namespace varnholt
