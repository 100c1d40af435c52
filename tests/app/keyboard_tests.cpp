// The window from the keyboard alone, as the player's keys arrive: through
// the system's input queue (SendInput) and the launcher's own loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "gfx/high_contrast.h"
#include "app/keyboard.h"
#include "app/launcher_app.h"
#include "app/launcher_window_test.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "settings/settings_panel.h"

using namespace varnholt;
using F = FocusItem;

namespace {

bool OneMode(std::uint32_t index, DisplayMode& mode) {
    if (index > 0) return false;
    mode = {1920, 1080, 32, 60};
    return true;
}

class KeyboardTest : public varnholt::testing::LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        app.settings.displayModes = &OneMode;
        CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
        SetStatus(UpdatePhase::Finished, true);
        ::ShowWindow(window, SW_SHOW);
        ::SetForegroundWindow(window);
        ::SetFocus(window);
        Pump();
        ASSERT_EQ(::GetFocus(), window) << "the window must have the keyboard to test it";
        app.focusCuesHidden = true;  // as on Windows until the keyboard is used
    }
    void TearDown() override {
        DestroySettingsControls(app.settings);
        LauncherWindowTest::TearDown();
    }

    void SetStatus(UpdatePhase phase, bool updateAvailable) {
        CsLock lock(app.update->lock);
        app.update->status.phase = phase;
        app.update->status.updateAvailable = updateAvailable;
        app.update->status.clientPresent = true;
    }

    // Types `key` with the modifiers held, then runs the launcher's loop until
    // the key has come up and the queue is empty. A key that ends the window
    // or opens a menu (whose own loop takes the rest) is given a while instead.
    void Type(WORD key, std::initializer_list<WORD> modifiers = {}, bool keyComesUp = true) {
        std::vector<INPUT> inputs;
        const auto add = [&inputs](WORD vk, bool up) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = vk;
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        };
        for (WORD m : modifiers) add(m, false);
        add(key, false);
        add(key, true);
        for (WORD m : modifiers) add(m, true);
        ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
        RunLoop(key, keyComesUp);
    }

    void RunLoop(WORD key, bool keyComesUp) {
        const DWORD until = ::GetTickCount() + (keyComesUp ? 3000 : 500);
        bool up = false;
        MSG msg;
        while (static_cast<LONG>(until - ::GetTickCount()) > 0) {
            if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (up) return;
                ::Sleep(5);
                continue;
            }
            if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) && msg.wParam == key) up = true;
            if (msg.message == WM_QUIT) return;
            if (PreTranslateLauncherMessage(app, msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (keyComesUp) ADD_FAILURE() << "key " << key << " never came up";
    }

    void Pump() {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    // Where Tab (or Shift+Tab) takes the focus, `count` times.
    std::vector<F> TabWalk(int count, bool backwards = false) {
        std::vector<F> visited;
        for (int i = 0; i < count; ++i) {
            Type(VK_TAB, backwards ? std::initializer_list<WORD>{VK_SHIFT} : std::initializer_list<WORD>{});
            visited.push_back(::GetFocus() == window ? app.focus : F::Panel);
        }
        return visited;
    }
};

}  // namespace

TEST_F(KeyboardTest, TabWalksTheDrawnControlsAndShowsTheRing) {
    EXPECT_EQ(TabWalk(7), (std::vector<F>{F::MainButton, F::Settings, F::ReleaseNotes, F::NewsLink, F::Minimize,
                                          F::Close, F::MainButton}));
    EXPECT_FALSE(app.focusCuesHidden) << "the keyboard was used";
    EXPECT_EQ(TabWalk(2, true), (std::vector<F>{F::Close, F::Minimize}));
    EXPECT_TRUE(app.hasKeyboardFocus);
}

TEST_F(KeyboardTest, DimmedMainButtonIsPassedBy) {
    SetStatus(UpdatePhase::CheckingFiles, false);
    EXPECT_EQ(TabWalk(1), std::vector<F>{F::Settings});
    EXPECT_EQ(TabWalk(5, true), (std::vector<F>{F::Close, F::Minimize, F::NewsLink, F::ReleaseNotes, F::Settings}));
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedControl) {
    const struct {
        const char* name;
        F focus;
        WORD key;
        const char* actions;  // what the recorder saw
        bool closes;
    } cases[] = {
        {"Enter with nothing focused: the main button", F::None, VK_RETURN, "apply", false},
        {"Space with nothing focused: nothing", F::None, VK_SPACE, "", false},
        {"Space on the main button", F::MainButton, VK_SPACE, "apply", false},
        {"Enter on the notes: the main button, as a dialog's default", F::ReleaseNotes, VK_RETURN, "apply", false},
        {"Space on the notes: nothing", F::ReleaseNotes, VK_SPACE, "", false},
        {"Enter on the website link", F::NewsLink, VK_RETURN, "notes", false},
        {"Space on close, last: the loop closes the window", F::Close, VK_SPACE, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        actions.log.clear();
        app.focus = c.focus;
        Type(c.key, {}, !c.closes);
        EXPECT_EQ(actions.log, c.actions);
        EXPECT_EQ(::IsWindow(window), !c.closes);
    }
}

TEST_F(KeyboardTest, SpaceOnMinimiseMinimises) {
    app.focus = F::Minimize;
    Type(VK_SPACE);
    EXPECT_TRUE(::IsIconic(window));
}

// A held key repeats; the press is its first stroke only.
TEST_F(KeyboardTest, AHeldKeyPressesOnce) {
    ::SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1 | (1 << 30));
    EXPECT_EQ(actions.log, "");
    ::SendMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(actions.log, "apply");
}

TEST_F(KeyboardTest, ScrollKeysMoveTheNotesWhileTheyHaveTheFocus) {
    NewsView& view = app.newsView;
    view.contentHeight = 1000;
    view.viewHeight = kNewsPanel.bottom - kNewsPanel.top;
    view.needsLayout = false;
    const struct {
        F focus;
        WORD key;
        std::int32_t offset;
    } cases[] = {
        {F::ReleaseNotes, VK_DOWN, 20}, {F::ReleaseNotes, VK_NEXT, 232}, {F::ReleaseNotes, VK_UP, 212},
        {F::ReleaseNotes, VK_END, 768}, {F::ReleaseNotes, VK_PRIOR, 556}, {F::ReleaseNotes, VK_HOME, 0},
        {F::None, VK_DOWN, 20},  // nothing else scrolls
        {F::Settings, VK_DOWN, 20}, {F::MainButton, VK_END, 20},
    };
    for (const auto& c : cases) {
        app.focus = c.focus;
        Type(c.key);
        EXPECT_EQ(view.scrollOffset, c.offset) << "key " << c.key << " with focus " << static_cast<int>(c.focus);
    }
}

// With the settings panel open Tab goes through its controls, then on
// through the window's; Escape closes the panel and the focus is back on
// SETTINGS, which opened it.
TEST_F(KeyboardTest, PanelControlsComeFirstInTabOrderWhileItIsOpen) {
    app.focus = F::Settings;
    Type(VK_SPACE);
    ASSERT_TRUE(app.settings.visible);
    const HWND first = ::GetDlgItem(window, kIdResolution);
    EXPECT_EQ(::GetFocus(), first);

    Type(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(::GetFocus(), window);
    EXPECT_EQ(app.focus, F::Close) << "back from the panel's first control to the window's last";
    Type(VK_TAB);
    EXPECT_EQ(::GetFocus(), first);

    int panelStops = 0;
    while (::GetFocus() != window && panelStops < 40) {
        Type(VK_TAB);
        ++panelStops;
    }
    EXPECT_GT(panelStops, 10) << "every control of the panel on the way";
    EXPECT_EQ(app.focus, F::SettingsClose);
    EXPECT_EQ(TabWalk(4), (std::vector<F>{F::MainButton, F::Settings, F::Minimize, F::Close}));

    Type(VK_TAB);  // into the panel again, then out of it
    ASSERT_EQ(::GetFocus(), first);
    Type(VK_ESCAPE);
    EXPECT_FALSE(app.settings.visible);
    EXPECT_EQ(::GetFocus(), window);
    EXPECT_EQ(app.focus, F::Settings);
    Type(VK_RETURN);
    EXPECT_TRUE(app.settings.visible) << "Enter on SETTINGS opens it again";
}

// A player who opened the panel with the mouse and closes it has no focus
// on SETTINGS: Enter still presses the main button.
TEST_F(KeyboardTest, PanelOpenedByTheMouseLeavesEnterToTheMainButton) {
    ::SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(90 * app.dpiScale, 488 * app.dpiScale));
    ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(90 * app.dpiScale, 488 * app.dpiScale));
    ASSERT_TRUE(app.settings.visible);
    Type(VK_ESCAPE);
    ASSERT_FALSE(app.settings.visible);
    EXPECT_EQ(app.focus, F::None);
    Type(VK_RETURN);
    EXPECT_EQ(actions.log, "apply");
}

// Windows keeps keyboard cues hidden until the keyboard is used, and tells
// the window when they show or hide; the ring follows.
TEST_F(KeyboardTest, FocusRingFollowsTheSystemsUiState) {
    ::SendMessageW(window, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    EXPECT_FALSE(app.focusCuesHidden);
    ::SendMessageW(window, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEACCEL), 0);
    EXPECT_FALSE(app.focusCuesHidden) << "the accelerators are not the focus";
    ::SendMessageW(window, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    EXPECT_TRUE(app.focusCuesHidden);
    Type(VK_TAB);
    EXPECT_FALSE(app.focusCuesHidden);
}

TEST_F(KeyboardTest, AltF4Closes) {
    Type(VK_F4, {VK_MENU}, false);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(app.update->cancelRequested.load(), 1);
}

namespace {

struct MenuSeen {
    bool open = false;
    std::vector<UINT> commands;
};
MenuSeen gMenu;

// Runs inside the menu's own loop: notes what the open menu holds, then ends it.
void CALLBACK WatchForMenu(HWND, UINT, UINT_PTR, DWORD) {
    const HWND popup = ::FindWindowW(L"#32768", nullptr);
    if (!popup || !::IsWindowVisible(popup)) return;
    gMenu.open = true;
    ::EndMenu();
}

}  // namespace

// A borderless window keeps the window menu: Alt+Space opens it, and it
// offers what applies to a window of a fixed size.
TEST_F(KeyboardTest, AltSpaceOpensTheWindowMenu) {
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    std::vector<UINT> commands;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) commands.push_back(::GetMenuItemID(menu, i));
    const auto has = [&commands](UINT command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };
    EXPECT_TRUE(has(SC_RESTORE) && has(SC_MOVE) && has(SC_MINIMIZE) && has(SC_CLOSE));
    EXPECT_FALSE(has(SC_SIZE)) << "the window has one size";
    EXPECT_FALSE(has(SC_MAXIMIZE));

    gMenu = MenuSeen{};
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &WatchForMenu);
    Type(VK_SPACE, {VK_MENU}, false);
    ::KillTimer(nullptr, timer);
    EXPECT_TRUE(gMenu.open);
    EXPECT_TRUE(::IsWindow(window));
}

// High contrast switched on or off while the launcher runs: the window and
// the settings panel follow.
TEST_F(KeyboardTest, HighContrastIsFollowedWhenTheSettingChanges) {
    static std::optional<HighContrastColours> system;
    app.readHighContrast = [] { return system; };
    system = HighContrastColours{RGB(0, 0, 0), RGB(255, 255, 255), RGB(26, 235, 255), RGB(0, 0, 0),
                                 RGB(0, 0, 0), RGB(255, 255, 255), RGB(63, 242, 63),  RGB(255, 255, 0)};
    ::SendMessageW(window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_EQ(app.highContrast, system);
    EXPECT_EQ(app.settings.highContrast, system);
    system->highlight = RGB(55, 0, 110);
    ::SendMessageW(window, WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_EQ(app.highContrast, system);
    EXPECT_EQ(app.settings.highContrast, system);
    system.reset();
    ::SendMessageW(window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_FALSE(app.highContrast);
    EXPECT_FALSE(app.settings.highContrast);
}
