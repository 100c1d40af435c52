/*
 * Tests the window's accessible description as plain data, with no window or COM involved.
 * DescribeWindow turns a WindowFacts into the list of drawn children in child-id order, and
 * AccessibleChanges compares two such lists to get the events a reader should hear.
 * ProgressValueText and the two-way mapping between children and focus items are checked on their
 * own. Each case copies Offer() and changes one fact, so every expectation names only the effect
 * of that one change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/accessible_tree.h"

using namespace varnholt;
namespace state = accessible_state;
namespace event = accessible_event;

namespace {

// The window offering an update with the settings panel closed and focus and hover left at their
// defaults. Each case copies this and changes only the fact it tests.
WindowFacts Offer() {
    WindowFacts facts;
    facts.mainButtonName = L"Update";
    facts.notesText = L"Release 1.0.8";
    facts.statusText = L"Update 1.0.8 available - 5 files, 21 MB to download";
    facts.progress = 0.0;
    facts.trackRect = {219, 503, 673, 552};
    facts.versionsText = L"Launcher 1.0.7";
    facts.newsPageUrl = L"https://www.example.net/release-notes";
    return facts;
}

// Looks up an element by child id, and ids count from 1, so id 1 is index 0. at() throws on an id
// outside the list instead of reading past its end.
const AccessibleElement& Child(const std::vector<AccessibleElement>& elements, std::int32_t child) {
    return elements.at(static_cast<std::size_t>(child - 1));
}

}  // namespace

TEST(AccessibleTree, EveryDrawnChildInOrderWithItsRoleAndName) {
    const std::vector<AccessibleElement> elements = DescribeWindow(Offer());
    ASSERT_EQ(elements.size(), static_cast<std::size_t>(kDrawnChildCount));
    // Ids must be consecutive from 1 so that an id and its position always agree, which Child
    // relies on.
    for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(elements[i].child, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(Child(elements, kChildMainButton).name, L"Update");
    EXPECT_EQ(Child(elements, kChildMainButton).defaultAction, L"Press");
    EXPECT_EQ(Child(elements, kChildReleaseNotes).value, L"Release 1.0.8");
    EXPECT_EQ(Child(elements, kChildNewsLink).role, accessible_role::kLink);
    EXPECT_EQ(Child(elements, kChildNewsLink).value, L"https://www.example.net/release-notes");
    EXPECT_EQ(Child(elements, kChildStatus).name, L"Update 1.0.8 available - 5 files, 21 MB to download");
    EXPECT_EQ(Child(elements, kChildProgress).value, L"0%");
    // The status line is expected to take its left edge, 219, from trackRect.
    EXPECT_EQ(Child(elements, kChildStatus).rect.left, 219);
}

// Each case checks a child's whole state word, so a stray extra bit fails as surely as a missing
// one.
TEST(AccessibleTree, StatesFollowThePanelTheFocusAndTheDimming) {
    const struct {
        const char* name;
        void (*change)(WindowFacts&);
        std::int32_t child;
        std::uint32_t state;
    } cases[] = {
        {"a button at rest", [](WindowFacts&) {}, kChildSettings, state::kFocusable},
        {"dimmed: unavailable, and Tab passes it",
         [](WindowFacts& f) { f.mainButtonDimmed = true; }, kChildMainButton, state::kUnavailable},
        {"focused while the window has the focus",
         [](WindowFacts& f) { f.focus = FocusItem::Close; f.windowHasFocus = true; }, kChildClose,
         state::kFocusable | state::kFocused},
        {"not focused while a panel control has it",
         [](WindowFacts& f) { f.focus = FocusItem::Close; f.windowHasFocus = false; }, kChildClose,
         state::kFocusable},
        {"under the mouse", [](WindowFacts& f) { f.hoverItem = kHitMinimize; }, kChildMinimize,
         state::kFocusable | state::kHotTracked},
        {"the cross is hidden while the panel is closed", [](WindowFacts&) {}, kChildSettingsClose, state::kInvisible},
        {"the cross with the panel open", [](WindowFacts& f) { f.settingsOpen = true; }, kChildSettingsClose,
         state::kFocusable},
        {"SETTINGS pressed while its panel is open", [](WindowFacts& f) { f.settingsOpen = true; }, kChildSettings,
         state::kFocusable | state::kPressed},
        {"the notes behind the panel", [](WindowFacts& f) { f.settingsOpen = true; }, kChildReleaseNotes,
         state::kReadOnly | state::kInvisible},
        {"the link", [](WindowFacts&) {}, kChildNewsLink, state::kLinked | state::kFocusable},
        {"no status text", [](WindowFacts& f) { f.statusText.clear(); }, kChildStatus,
         state::kReadOnly | state::kInvisible},
        {"the bar", [](WindowFacts&) {}, kChildProgress, state::kReadOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFacts facts = Offer();
        c.change(facts);
        // The facts are rebuilt from Offer for every case, so no change leaks into the next.
        EXPECT_EQ(Child(DescribeWindow(facts), c.child).state, c.state);
    }
}

// The percent is cut down to a whole number, not rounded: 0.057 gives 5% and 0.999 gives 99%.
// Values above 1 stay at 100%, and a negative progress, used for no known progress, gives no text.
TEST(AccessibleTree, ProgressValueIsAWholePercentOrNothing) {
    const struct {
        double progress;
        const wchar_t* text;
    } cases[] = {{-1.0, L""}, {0.0, L"0%"}, {0.057, L"5%"}, {0.999, L"99%"}, {1.0, L"100%"}, {1.7, L"100%"}};
    for (const auto& c : cases) EXPECT_EQ(ProgressValueText(c.progress), c.text) << c.progress;
}

// Every case is compared with the unchanged Offer list. Whole vectors are compared, so both the
// count and the order of events matter. The panel case expects its four state changes in child
// order.
TEST(AccessibleTree, ChangesAreAnnouncedOnceEach) {
    const struct {
        const char* name;
        void (*change)(WindowFacts&);
        std::vector<AccessibleEvent> events;
    } cases[] = {
        {"nothing", [](WindowFacts&) {}, {}},
        {"a new status", [](WindowFacts& f) { f.statusText = L"Up to date - version 1.0.8"; },
         {{event::kNameChange, kChildStatus}}},
        {"the bar's percent", [](WindowFacts& f) { f.progress = 0.31; }, {{event::kValueChange, kChildProgress}}},
        {"a fraction too small to move the percent", [](WindowFacts& f) { f.progress = 0.004; }, {}},
        {"PLAY becomes PAUSE", [](WindowFacts& f) { f.mainButtonName = L"Pause"; },
         {{event::kNameChange, kChildMainButton}}},
        {"dimmed", [](WindowFacts& f) { f.mainButtonDimmed = true; }, {{event::kStateChange, kChildMainButton}}},
        {"the focus moves", [](WindowFacts& f) { f.focus = FocusItem::Settings; f.windowHasFocus = true; },
         {{event::kFocus, kChildSettings}}},
        {"the mouse passes over", [](WindowFacts& f) { f.hoverItem = kHitClose; }, {}},
        {"new notes", [](WindowFacts& f) { f.notesText = L"Release 1.0.9"; }, {{event::kValueChange, kChildReleaseNotes}}},
        {"the panel opens",
         [](WindowFacts& f) { f.settingsOpen = true; },
         {{event::kStateChange, kChildSettings},
          {event::kStateChange, kChildReleaseNotes},
          {event::kStateChange, kChildNewsLink},
          {event::kStateChange, kChildSettingsClose}}},
    };
    // Described once; every case is measured against this same before list.
    const std::vector<AccessibleElement> before = DescribeWindow(Offer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFacts facts = Offer();
        c.change(facts);
        // A hover changes a state bit yet is expected to raise no event at all.
        EXPECT_EQ(AccessibleChanges(before, DescribeWindow(facts)), c.events);
    }
    // Nothing told before (a reader just came): no event but the focus.
    WindowFacts focused = Offer();
    focused.focus = FocusItem::MainButton;
    focused.windowHasFocus = true;
    // With an empty before list, only the focus is announced.
    EXPECT_EQ(AccessibleChanges({}, DescribeWindow(focused)),
              (std::vector<AccessibleEvent>{{event::kFocus, kChildMainButton}}));
}

// Every focusable child maps to its item and back. None and Panel have no drawn child, so they map
// to kChildSelf, and the status line has no focus item.
TEST(AccessibleTree, ChildrenAndFocusItemsMapBothWays) {
    for (const FocusItem item : {FocusItem::MainButton, FocusItem::Settings, FocusItem::ReleaseNotes,
                                 FocusItem::NewsLink, FocusItem::Minimize, FocusItem::Close, FocusItem::SettingsClose})
        EXPECT_EQ(FocusItemOf(AccessibleChildOf(item)), item);
    // FocusItem::None has no drawn child, so it maps to the client object itself.
    EXPECT_EQ(AccessibleChildOf(FocusItem::None), kChildSelf);
    EXPECT_EQ(AccessibleChildOf(FocusItem::Panel), kChildSelf);
    // The status line takes no focus, so it maps back to no item.
    EXPECT_EQ(FocusItemOf(kChildStatus), FocusItem::None);
}
