/*
 * Keeps two fixed Tab orders, chosen by whether the settings panel is open. NextFocus walks round
 * the current order and skips any stop that IsFocusable rejects: one not shown, the dimmed main
 * button, or a panel with no tab stop. SettleFocus maps a remembered stop onto the order that now
 * applies.
 */
#include "app/focus_order.h"

#include <algorithm>

namespace varnholt {
namespace {

// The notes and the link appear only in this order, so they are hidden while the panel is open.
constexpr FocusItem kClosedOrder[] = {FocusItem::MainButton,   FocusItem::Settings, FocusItem::ReleaseNotes,
                                      FocusItem::NewsLink,     FocusItem::Minimize, FocusItem::Close};
// The panel comes first and then its cross, ahead of the window's own controls.
constexpr FocusItem kOpenOrder[] = {FocusItem::Panel,    FocusItem::SettingsClose, FocusItem::MainButton,
                                    FocusItem::Settings, FocusItem::Minimize,      FocusItem::Close};

bool Shown(FocusItem item, bool settingsOpen) {
    const std::span<const FocusItem> order = FocusOrder(settingsOpen);
    return std::find(order.begin(), order.end(), item) != order.end();
}

}  // namespace

std::span<const FocusItem> FocusOrder(bool settingsOpen) {
    if (settingsOpen) return kOpenOrder;
    return kClosedOrder;
}

bool IsFocusable(FocusItem item, const FocusFacts& facts) {
    if (!Shown(item, facts.settingsOpen)) return false;
    if (item == FocusItem::MainButton) return !facts.mainButtonDimmed;
    if (item == FocusItem::Panel) return facts.panelHasTabStop;
    return true;
}

FocusItem NextFocus(FocusItem from, bool backwards, const FocusFacts& facts) {
    const std::span<const FocusItem> order = FocusOrder(facts.settingsOpen);
    const int count = static_cast<int>(order.size());
    // Stepping by count - 1 modulo count moves back by one: with 6 stops, going backwards from 0
    // gives (0 + 5) % 6 = 5.
    const int step = backwards ? count - 1 : 1;
    const auto found = std::find(order.begin(), order.end(), from);
    // From outside the order, the step lands on the first (or the last).
    int at = found != order.end() ? static_cast<int>(found - order.begin()) : (backwards ? 0 : count - 1);
    // At most count tries; `from` itself is tried last, and None comes back only when no stop can
    // take the focus.
    for (int tried = 0; tried < count; ++tried) {
        at = (at + step) % count;
        if (IsFocusable(order[at], facts)) return order[at];
    }
    return FocusItem::None;
}

FocusItem SettleFocus(FocusItem item, const FocusFacts& facts) {
    // A stop still shown, and None, stay as they are.
    if (item == FocusItem::None || Shown(item, facts.settingsOpen)) return item;
    if (item == FocusItem::Panel || item == FocusItem::SettingsClose) return FocusItem::Settings;
    // The notes and the link, hidden behind the panel, fall back to the window itself.
    return FocusItem::None;
}

}  // namespace varnholt
