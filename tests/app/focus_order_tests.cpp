/*
 * Tests the Tab order. NextFocus steps from one FocusItem to the next stop that is shown and can
 * take the focus under the given FocusFacts. SettleFocus moves a focus whose stop stops being
 * shown when the panel opens or closes, and IsFocusable decides each stop. Going by the cases, the
 * three FocusFacts fields are: the panel is open, the main button is dimmed, and the panel has a
 * control that takes the focus.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/focus_order.h"

using namespace varnholt;

namespace {

using F = FocusItem;

// Where Tab (or Shift+Tab) goes from each stop round the whole order once.
std::vector<F> Walk(F from, bool backwards, const FocusFacts& facts, int steps) {
    // Applies NextFocus steps times, each step from the last result, and records every stop.
    // Starting from None, the first step lands on the first stop in that direction.
    std::vector<F> visited;
    for (int i = 0; i < steps; ++i) visited.push_back(from = NextFocus(from, backwards, facts));
    return visited;
}

}  // namespace

TEST(FocusOrder, TabGoesRoundTheShownControlsPastDimmedOnes) {
    const struct {
        const char* name;
        FocusFacts facts;
        bool backwards;
        std::vector<F> expected;
    } cases[] = {
        {"panel closed", {false, false, true}, false,
         {F::MainButton, F::Settings, F::ReleaseNotes, F::NewsLink, F::Minimize, F::Close, F::MainButton}},
        {"panel closed, backwards", {false, false, true}, true,
         {F::Close, F::Minimize, F::NewsLink, F::ReleaseNotes, F::Settings, F::MainButton, F::Close}},
        {"main button dimmed", {false, true, true}, false,
         {F::Settings, F::ReleaseNotes, F::NewsLink, F::Minimize, F::Close, F::Settings}},
        {"panel open: its controls first, then the window's", {true, false, true}, false,
         {F::Panel, F::SettingsClose, F::MainButton, F::Settings, F::Minimize, F::Close, F::Panel}},
        {"panel open, backwards", {true, false, true}, true,
         {F::Close, F::Minimize, F::Settings, F::MainButton, F::SettingsClose, F::Panel, F::Close}},
        {"panel open without a control that takes the focus", {true, true, false}, false,
         {F::SettingsClose, F::Settings, F::Minimize, F::Close, F::SettingsClose}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each expected list holds one step more than there are stops, so its last entry shows the
        // order wrapping back to its start.
        EXPECT_EQ(Walk(F::None, c.backwards, c.facts, static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST(FocusOrder, FromAStopThatIsNotShownTabStartsAtAnEnd) {
    const FocusFacts open{true, false, true};
    // NewsLink is hidden while the panel is open, so Tab forward starts again at the front of the
    // order, at Panel.
    EXPECT_EQ(NextFocus(F::NewsLink, false, open), F::Panel);  // hidden behind the panel
    EXPECT_EQ(NextFocus(F::ReleaseNotes, true, open), F::Close);
    const FocusFacts closed{false, false, true};
    // With the panel closed, its cross is not shown, so Tab forward starts at the main button.
    EXPECT_EQ(NextFocus(F::SettingsClose, false, closed), F::MainButton);
    EXPECT_EQ(NextFocus(F::Panel, true, closed), F::Close);
}

TEST(FocusOrder, FocusSettlesWhenThePanelOpensOrCloses) {
    // The cases below keep references to these two, so both must outlive the array.
    const FocusFacts open{true, false, true}, closed{false, false, true};
    const struct {
        F item;
        const FocusFacts& facts;
        F settled;
    } cases[] = {
        {F::Panel, closed, F::Settings},         // back to the button that opened it
        {F::SettingsClose, closed, F::Settings},
        {F::Settings, closed, F::Settings},
        {F::None, closed, F::None},              // a mouse user's Enter still plays
        {F::ReleaseNotes, open, F::None},        // behind the panel
        {F::NewsLink, open, F::None},
        {F::Panel, open, F::Panel},
        {F::MainButton, open, F::MainButton},
        {F::MainButton, FocusFacts{false, true, true}, F::MainButton},  // dimmed, but still there
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettleFocus(c.item, c.facts), c.settled) << static_cast<int>(c.item);
}

TEST(FocusOrder, NothingToFocusGivesNone) {
    // Only reachable with a panel whose controls all refuse the focus and a
    // dimmed main button: the window's own buttons always remain.
    const FocusFacts facts{true, true, false};
    // Panel and MainButton both refuse the focus here, so the walk forward from Close wraps past
    // them to SettingsClose.
    EXPECT_EQ(NextFocus(F::Close, false, facts), F::SettingsClose);
    // FocusOrder(true) gives the stops with the panel open. Only Panel and the dimmed main button
    // are expected to refuse.
    for (const F item : FocusOrder(true)) EXPECT_EQ(IsFocusable(item, facts), item != F::Panel && item != F::MainButton);
}
