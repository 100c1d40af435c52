// The window as a screen reader finds it through Active Accessibility:
// oleacc's AccessibleObjectFromWindow, AccessibleChildren and the events of
// SetWinEventHook, exactly as a reader calls them (here from the same process).
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "app/accessibility.h"
#include "app/launcher_app.h"
#include "app/launcher_window_test.h"
#include "app/main_window.h"
#include "app/recording_actions.h"
#include "net/endpoints.h"
#include "settings/settings_panel.h"
#include "support/process_helpers.h"
#include "support/test_window.h"
#include "support/temp_folder.h"
#include "util/paths.h"
#include "util/text.h"
#include "varnholt_config.h"

using namespace varnholt;
using Microsoft::WRL::ComPtr;

namespace {

// Builds the VARIANT that IAccessible calls use to name a child: VT_I4 with the id, where
// CHILDID_SELF means the object itself and 1, 2, ... its numbered children. It holds no pointer,
// so it needs no VariantClear.
VARIANT Child(LONG id) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// A BSTR that the callee allocated, freed once.
class Text {
public:
    Text() = default;
    // Copying is deleted so that two objects can never free the same BSTR.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // SysFreeString ignores a null BSTR, so a getter that failed and left the slot null frees
    // nothing.
    ~Text() { ::SysFreeString(text_); }
    // Hands the raw slot to a get_acc* call without freeing what it held, so each Text is filled
    // once.
    BSTR* put() { return &text_; }
    // Takes the length the BSTR records rather than stopping at the first null character. A null
    // BSTR reads as empty.
    std::wstring str() const { return text_ ? std::wstring(text_, ::SysStringLen(text_)) : std::wstring(); }

private:
    BSTR text_ = nullptr;
};

// One element as Read collects it. A zero role or state, or an empty string, stands for anything
// the object did not report.
struct Node {
    LONG role = 0;
    std::wstring name, value, action;
    LONG state = 0;
};

// Asks for role, state, name, value and default action one by one. Role and state are kept only
// when the call succeeds with a VT_I4, and a failing string getter just leaves its field empty, so
// one missing property never spoils the rest.
Node Read(IAccessible* object, LONG child) {
    Node node;
    const VARIANT id = Child(child);
    VARIANT v;
    ::VariantInit(&v);
    if (SUCCEEDED(object->get_accRole(id, &v)) && v.vt == VT_I4) node.role = v.lVal;
    ::VariantInit(&v);
    if (SUCCEEDED(object->get_accState(id, &v)) && v.vt == VT_I4) node.state = v.lVal;
    Text name, value, action;
    object->get_accName(id, name.put());
    object->get_accValue(id, value.put());
    object->get_accDefaultAction(id, action.put());
    node.name = name.str();
    node.value = value.str();
    node.action = action.str();
    return node;
}

// oleacc's text for a role, at most 127 characters. The tests compare these words rather than the
// numbers, so a failure shows readable names.
std::wstring RoleText(LONG role) {
    wchar_t text[128] = {};
    ::GetRoleTextW(static_cast<DWORD>(role), text, 128);
    return text;
}

// oleacc's words for every state bit that is set.
std::wstring StateText(LONG state) {
    std::wstring out;
    // Visits each bit from the lowest up to the highest set one. For example, state 0x41 visits 1
    // through 0x40 and yields two words. The bit != 0 test ends the loop when a negative state,
    // cast to a large DWORD, runs the bit off the top.
    for (DWORD bit = 1; bit != 0 && bit <= static_cast<DWORD>(state); bit <<= 1) {
        if (!(static_cast<DWORD>(state) & bit)) continue;
        wchar_t text[128] = {};
        ::GetStateTextW(bit, text, 128);
        // A separator goes only between words, never before the first.
        out += (out.empty() ? L"" : L", ") + std::wstring(text);
    }
    return out;
}

// Prints one node as a single line: the role word and the quoted name, then value, states and
// action only when present.
std::string Line(const Node& node, const std::string& indent) {
    std::wstring line = RoleText(node.role) + L" \"" + node.name + L"\"";
    if (!node.value.empty()) {
        // Values longer than 40 characters are cut and marked with "...". Newlines are written as
        // \n, so the three-line news value still prints on one line.
        const std::wstring shown = node.value.size() > 40 ? node.value.substr(0, 40) + L"..." : node.value;
        std::wstring flat;
        for (wchar_t c : shown) flat += c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, c);
        line += L" value \"" + flat + L"\"";
    }
    if (node.state) line += L" [" + StateText(node.state) + L"]";
    if (!node.action.empty()) line += L" action \"" + node.action + L"\"";
    // Converted to UTF-8 for std::cout, which takes narrow text.
    return indent + Utf16ToUtf8(line) + "\n";
}

// The children as AccessibleChildren hands them out: simple elements by id,
// the settings panel's controls as objects of their own.
std::vector<VARIANT> ChildrenOf(IAccessible* object) {
    // If get_accChildCount fails, count stays 0 and the result is empty.
    LONG count = 0;
    object->get_accChildCount(&count);
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG obtained = 0;
    // A failed AccessibleChildren counts as no children. On success the vector is shrunk to the
    // entries actually filled. Each entry owns what it holds, so callers release it with
    // VariantClear.
    if (count > 0 && FAILED(::AccessibleChildren(object, 0, count, children.data(), &obtained))) obtained = 0;
    children.resize(static_cast<std::size_t>(obtained));
    return children;
}

// The tree as the test prints it: the client, then each child on its line.
std::string PrintTree(IAccessible* root) {
    // The root is read as CHILDID_SELF. Id children are read through the root, while dispatch
    // children are read through their own IAccessible. Children of any other kind are left out but
    // still cleared.
    std::string out = Line(Read(root, CHILDID_SELF), "");
    for (VARIANT& child : ChildrenOf(root)) {
        if (child.vt == VT_I4) {
            out += Line(Read(root, child.lVal), "  ");
        } else if (child.vt == VT_DISPATCH && child.pdispVal) {
            ComPtr<IAccessible> object;
            // A dispatch child that does not give out IAccessible is left out of the print.
            if (SUCCEEDED(child.pdispVal->QueryInterface(IID_PPV_ARGS(&object))))
                out += Line(Read(object.Get(), CHILDID_SELF), "  ");
        }
        ::VariantClear(&child);
    }
    return out;
}

// Asks for the window's client object as a reader does, which sends WM_GETOBJECT to the window.
// The HRESULT is dropped, so a failure shows up as an empty ComPtr, which the callers assert on.
ComPtr<IAccessible> ClientObject(HWND window) {
    ComPtr<IAccessible> object;
    ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_PPV_ARGS(&object));
    return object;
}

// One event as OnEvent recorded it: the raw hook arguments plus the text that was read back when
// it arrived.
struct Seen {
    DWORD event;
    HWND window;
    LONG object, child;
    std::wstring name;   // read back from the event's object as a reader does
    std::wstring value;
};
// Filled by OnEvent and read by the tests. EventHook clears it when constructed, so only events
// after that point count.
std::vector<Seen> gSeen;

// Resolves the event's object and child through AccessibleObjectFromEvent and reads name and value
// at once, so a test sees what a reader would read at that instant. If resolving fails, the event
// is still recorded, with empty texts.
void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    Seen seen{event, window, object, child, L"", L""};
    ComPtr<IAccessible> accessible;
    VARIANT id;
    ::VariantInit(&id);
    if (SUCCEEDED(::AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child),
                                              &accessible, &id)) &&
        accessible) {
        Text name, value;
        accessible->get_accName(id, name.put());
        accessible->get_accValue(id, value.put());
        seen.name = name.str();
        seen.value = value.str();
    }
    ::VariantClear(&id);
    // An out-of-context hook is called from the message loop of the thread that set it, so entries
    // appear only while the test pumps messages.
    gSeen.push_back(seen);
}

// Listens to what the window announces, as a reader's hook out of its context.
class EventHook {
public:
    // Covers every event from EVENT_OBJECT_FOCUS to EVENT_OBJECT_VALUECHANGE raised by this
    // process on any thread.
    EventHook()
        : hook_(::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, &OnEvent,
                                  ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT)) {
        gSeen.clear();
    }
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;
    ~EventHook() {
        if (hook_) ::UnhookWinEvent(hook_);
    }
    // SetWinEventHook returns null on failure, and the test asserts on that before relying on
    // gSeen.
    explicit operator bool() const { return hook_ != nullptr; }

private:
    HWINEVENTHOOK hook_;
};

// One update state to publish, together with what the window should then show for it: the main
// button's name and state, the status line and the bar's percent text.
struct Phase {
    const char* name;
    UpdatePhase phase;
    double progress;
    bool updateAvailable;
    const wchar_t* status;
    const wchar_t* mainButton;
    LONG mainState;
    const wchar_t* percent;
};

// The tests pick phases by position: [0] is the offer, [2] downloading and [4] up to date. A
// progress of -1 pairs with an empty percent, while 0.057 reads 5%.
const Phase kPhases[] = {
    {"offer", UpdatePhase::Finished, 0.0, true, L"Update 1.0.8 available - 5 files, 21 MB to download", L"Update",
     STATE_SYSTEM_FOCUSABLE, L"0%"},
    {"checking", UpdatePhase::CheckingFiles, -1.0, false, L"Checking installed files", L"Play",
     STATE_SYSTEM_UNAVAILABLE, L""},
    {"downloading", UpdatePhase::Downloading, 0.057, true,
     L"data/world.pak  120 MB of 2.1 GB - 11.3 MB/s - 3 min left", L"Pause", STATE_SYSTEM_FOCUSABLE, L"5%"},
    {"paused", UpdatePhase::Paused, 0.057, true, L"Paused - 120 MB of 2.1 GB", L"Resume", STATE_SYSTEM_FOCUSABLE,
     L"5%"},
    {"up to date", UpdatePhase::Finished, 1.0, false, L"Up to date - version 1.0.8", L"Play", STATE_SYSTEM_FOCUSABLE,
     L"100%"},
    {"an error", UpdatePhase::Failed, -1.0, true,
     L"Update failed - data/world.pak: could not reach the server: error 12029", L"Update", STATE_SYSTEM_FOCUSABLE,
     L""},
};

class AccessibilityTest : public varnholt::testing::LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        // Gives the news view one release with one bullet. The tree test expects it back as the
        // notes' three-line value.
        app.newsView.releases = {{L"1.0.8", L"2026-03-14", L"Release 1.0.8",
                                  {{NewsBlockKind::BulletItem, L"The northern pass is open again"}}}};
    }

    // As the update worker publishes a phase: the status, then its message.
    void Report(const Phase& phase) {
        {
            // The status is filled under the update block's lock, the way a worker fills it, and
            // the message is posted only once the status is complete.
            CsLock lock(app.update->lock);
            UpdateStatus& status = app.update->status;
            status.phase = phase.phase;
            status.progress = phase.progress;
            status.updateAvailable = phase.updateAvailable;
            status.statusText = phase.status;
            status.clientPresent = true;
            status.installedVersion = L"1.0.7";
        }
        ::PostMessageW(window, MSG_UPDATE_CHANGED, 0, 0);
        // Pumping for 50 ms lets the window handle the posted message, and raise its events,
        // before the test reads the tree.
        varnholt::testing::PumpMessagesFor(50);
    }
};

}  // namespace

// For each phase, publishes it, prints the tree for the log, then checks the client object and
// each of the ten drawn children field by field.
TEST_F(AccessibilityTest, TreeNamesEveryControlInEveryPhase) {
    const ComPtr<IAccessible> root = ClientObject(window);
    ASSERT_TRUE(root) << "WM_GETOBJECT gave no object";
    for (const Phase& phase : kPhases) {
        SCOPED_TRACE(phase.name);
        Report(phase);
        std::cout << "accessible tree, " << phase.name << ":\n" << PrintTree(root.Get());

        const Node self = Read(root.Get(), CHILDID_SELF);
        EXPECT_EQ(self.role, ROLE_SYSTEM_CLIENT);
        EXPECT_EQ(self.name, L"Varnholt");
        const std::vector<VARIANT> children = ChildrenOf(root.Get());
        // With the settings panel closed, all ten children come back as plain ids and none as a
        // separate object.
        ASSERT_EQ(children.size(), 10u);
        for (const VARIANT& child : children) ASSERT_EQ(child.vt, VT_I4);

        // The main button's name and state come from the phase. For example, "checking" dims it to
        // STATE_SYSTEM_UNAVAILABLE, and the settings cross stays invisible while the panel is
        // closed.
        const struct {
            LONG child;
            LONG role;
            std::wstring name;
            LONG state;
            std::wstring value;
            std::wstring action;
        } expected[] = {
            {1, ROLE_SYSTEM_PUSHBUTTON, phase.mainButton, phase.mainState, L"", L"Press"},
            {2, ROLE_SYSTEM_PUSHBUTTON, L"Settings", STATE_SYSTEM_FOCUSABLE, L"", L"Press"},
            {3, ROLE_SYSTEM_TEXT, L"Latest news", STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE,
             L"Release 1.0.8\nVersion 1.0.8  \u00B7  2026-03-14\n\u2022 The northern pass is open again", L""},
            {4, ROLE_SYSTEM_LINK, L"Read all on the website", STATE_SYSTEM_LINKED | STATE_SYSTEM_FOCUSABLE,
             GetEndpoints().newsPageUrl, L"Jump"},
            {5, ROLE_SYSTEM_PUSHBUTTON, L"Minimise", STATE_SYSTEM_FOCUSABLE, L"", L"Press"},
            {6, ROLE_SYSTEM_PUSHBUTTON, L"Close", STATE_SYSTEM_FOCUSABLE, L"", L"Press"},
            {7, ROLE_SYSTEM_PUSHBUTTON, L"Close settings", STATE_SYSTEM_INVISIBLE, L"", L"Press"},
            {8, ROLE_SYSTEM_STATICTEXT, phase.status, STATE_SYSTEM_READONLY, L"", L""},
            {9, ROLE_SYSTEM_PROGRESSBAR, L"Progress", STATE_SYSTEM_READONLY, phase.percent, L""},
            {10, ROLE_SYSTEM_STATICTEXT, std::wstring(L"Launcher ") + VARNHOLT_LAUNCHER_VERSION + L"   \u00B7   Client 1.0.7",
             STATE_SYSTEM_READONLY, L"", L""},
        };
        for (const auto& e : expected) {
            SCOPED_TRACE(e.child);
            const Node node = Read(root.Get(), e.child);
            // Roles and states are compared as oleacc's words, so a mismatch names the role or the
            // bits rather than showing a number.
            EXPECT_EQ(RoleText(node.role), RoleText(e.role));
            EXPECT_EQ(Utf16ToUtf8(node.name), Utf16ToUtf8(e.name));
            EXPECT_EQ(Utf16ToUtf8(StateText(node.state)), Utf16ToUtf8(StateText(e.state)));
            EXPECT_EQ(Utf16ToUtf8(node.value), Utf16ToUtf8(e.value));
            EXPECT_EQ(Utf16ToUtf8(node.action), Utf16ToUtf8(e.action));
        }
    }
}

// A reader hears a new status when it appears: the status line's name
// changes, the bar's value with its percent, and the focus with Tab.
TEST_F(AccessibilityTest, ChangesAreAnnouncedAsEvents) {
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ::SetFocus(window);
    // Downloading is published before the hook exists, so the events that follow come only from
    // the change to up to date.
    Report(kPhases[2]);  // downloading: what the window has told so far
    const EventHook hook;
    ASSERT_TRUE(hook);

    Report(kPhases[4]);  // up to date
    ::SendMessageW(window, WM_KEYDOWN, VK_TAB, 1);
    // 200 ms of pumping lets the window handle both the update and the Tab, and lets the
    // out-of-context callbacks run.
    varnholt::testing::PumpMessagesFor(200);

    // Returns the first recorded event of that kind for that child, or null if there was none.
    const auto find = [](DWORD event, LONG child) -> const Seen* {
        for (const Seen& seen : gSeen)
            if (seen.event == event && seen.child == child) return &seen;
        return nullptr;
    };
    const Seen* status = find(EVENT_OBJECT_NAMECHANGE, 8);
    ASSERT_NE(status, nullptr) << "no name change of the status line";
    EXPECT_EQ(status->window, window);
    // OBJID_CLIENT is the object id a reader passes back to AccessibleObjectFromEvent to reach the
    // child.
    EXPECT_EQ(status->object, OBJID_CLIENT);
    EXPECT_EQ(status->name, L"Up to date - version 1.0.8") << "what the reader reads at the event";
    const Seen* bar = find(EVENT_OBJECT_VALUECHANGE, 9);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value, L"100%");
    const Seen* button = find(EVENT_OBJECT_NAMECHANGE, 1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->name, L"Play");
    const Seen* focus = find(EVENT_OBJECT_FOCUS, 1);
    ASSERT_NE(focus, nullptr) << "Tab put the focus on the main button";
    EXPECT_EQ(focus->name, L"Play");

    ComPtr<IAccessible> root = ClientObject(window);
    VARIANT focused;
    ::VariantInit(&focused);
    // get_accFocus must agree with the focus event: child 1, as a VT_I4.
    ASSERT_EQ(root->get_accFocus(&focused), S_OK);
    EXPECT_EQ(focused.vt, VT_I4);
    EXPECT_EQ(focused.lVal, 1);
    EXPECT_EQ(Read(root.Get(), 1).state, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);

    // Publishing the same phase again changes nothing, so the window is expected to stay silent.
    gSeen.clear();
    Report(kPhases[4]);  // the same again: nothing to tell
    EXPECT_TRUE(gSeen.empty());
}

// The default action presses the control from the window's own loop.
TEST_F(AccessibilityTest, DefaultActionPressesTheControl) {
    // The offer phase makes child 1 the Update button, whose press is logged as "apply".
    Report(kPhases[0]);
    const ComPtr<IAccessible> root = ClientObject(window);
    ASSERT_TRUE(root);
    // The call returns S_OK at once and the press happens later in the window's message loop, so
    // the log stays empty until messages are pumped.
    EXPECT_EQ(root->accDoDefaultAction(Child(1)), S_OK);
    EXPECT_EQ(actions.log, "") << "not inside the reader's call";
    varnholt::testing::PumpMessagesFor(50);
    EXPECT_EQ(actions.log, "apply");
    // Child 4, the news link, is logged as "notes".
    EXPECT_EQ(root->accDoDefaultAction(Child(4)), S_OK);
    varnholt::testing::PumpMessagesFor(50);
    EXPECT_EQ(actions.log, "apply notes");
    EXPECT_EQ(root->accDoDefaultAction(Child(8)), DISP_E_MEMBERNOTFOUND) << "the status line does nothing";
    // 11 is one past the ten drawn children.
    EXPECT_EQ(root->accDoDefaultAction(Child(11)), E_INVALIDARG);

    // A modal dialog disables the window: a press then waits for nothing.
    ::EnableWindow(window, FALSE);
    // While the window is disabled the call still succeeds, but the press is dropped, so the log
    // is unchanged after pumping.
    EXPECT_EQ(root->accDoDefaultAction(Child(1)), S_OK);
    varnholt::testing::PumpMessagesFor(50);
    EXPECT_EQ(actions.log, "apply notes");
    ::EnableWindow(window, TRUE);
}

// Where each control is on the screen, and what lies under a point.
TEST_F(AccessibilityTest, LocationAndHitTestAgreeWithTheLayout) {
    const ComPtr<IAccessible> root = ClientObject(window);
    ASSERT_TRUE(root);
    long left = 0, top = 0, width = 0, height = 0;
    // accLocation reports screen coordinates, so the expected corner is converted the same way.
    ASSERT_EQ(root->accLocation(&left, &top, &width, &height, Child(1)), S_OK);
    // The layout rectangle is scaled by dpiScale and rounded to the nearest pixel by adding 0.5
    // and truncating. At a scale of 1.25, a left edge of 20 becomes 25.
    POINT corner{static_cast<LONG>(kMainButtonRect.left * app.dpiScale + 0.5f),
                 static_cast<LONG>(kMainButtonRect.top * app.dpiScale + 0.5f)};
    ::ClientToScreen(window, &corner);
    EXPECT_EQ(left, corner.x);
    EXPECT_EQ(top, corner.y);
    // The width may differ by a pixel, because each edge is rounded on its own.
    EXPECT_NEAR(width, kMainButtonRect.width() * app.dpiScale, 1.0);

    VARIANT hit;
    ::VariantInit(&hit);
    // The centre of the reported rectangle must hit the same child, 1.
    ASSERT_EQ(root->accHitTest(left + width / 2, top + height / 2, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, 1);
    RECT client{};
    ::GetClientRect(window, &client);
    // The middle of the top quarter of the client area holds no control, so the hit test answers
    // with the window itself.
    POINT empty{client.right / 2, client.bottom / 4};  // the photograph: the window itself
    ::ClientToScreen(window, &empty);
    ::VariantInit(&hit);
    ASSERT_EQ(root->accHitTest(empty.x, empty.y, &hit), S_OK);
    EXPECT_EQ(hit.lVal, CHILDID_SELF);
}

// With the settings panel open its controls follow the drawn children,
// each an object of its own.
TEST_F(AccessibilityTest, PanelControlsJoinTheTreeWhileItIsOpen) {
    // The panel's controls are created and opened before up to date is published and the tree is
    // read.
    CreateSettingsControls(app.settings, window, app.instance, app.dpiScale);
    OpenSettingsPanel(app.settings);
    Report(kPhases[4]);
    const ComPtr<IAccessible> root = ClientObject(window);
    ASSERT_TRUE(root);
    std::cout << "accessible tree, settings open:\n" << PrintTree(root.Get());
    std::vector<VARIANT> children = ChildrenOf(root.Get());
    // The ten drawn children come first as ids, and the panel's controls follow from index 10 on
    // as objects.
    ASSERT_GT(children.size(), 20u);
    EXPECT_EQ(children[9].vt, VT_I4);
    ASSERT_EQ(children[10].vt, VT_DISPATCH);
    EXPECT_EQ(Read(root.Get(), 7).state, STATE_SYSTEM_FOCUSABLE) << "the panel's cross shows";
    EXPECT_TRUE(Read(root.Get(), 4).state & STATE_SYSTEM_INVISIBLE) << "the link is behind the panel";
    // The dispatch pointers are released before the panel's controls are destroyed.
    for (VARIANT& child : children) ::VariantClear(&child);
    DestroySettingsControls(app.settings);
}

// A reader may hold the object after the window and the launcher are gone:
// every call then fails instead of reaching freed memory.
TEST(Accessibility, ObjectOutlivesTheWindowAndFailsCleanly) {
    // Builds its own app and window rather than using the fixture's, so the launcher can be
    // destroyed while the test still holds the object.
    auto actions = std::make_unique<varnholt::testing::RecordingActions>();
    auto app = std::make_unique<LauncherApp>();
    app->actions = actions.get();
    const HWND window = CreateLauncherWindow(*app, ::GetModuleHandleW(nullptr));
    ASSERT_NE(window, nullptr);
    ComPtr<IAccessible> held = ClientObject(window);
    ASSERT_TRUE(held);
    ::DestroyWindow(window);
    app.reset();
    MSG msg;
    // Drains every message left in the queue after the window and the launcher are gone.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }

    LONG count = -1;
    // Each call is expected to return CO_E_OBJNOTCONNECTED, whether it addresses the object itself
    // or a child by id.
    EXPECT_EQ(held->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
    Text name;
    EXPECT_EQ(held->get_accName(Child(CHILDID_SELF), name.put()), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(held->accDoDefaultAction(Child(1)), CO_E_OBJNOTCONNECTED);
    VARIANT hit;
    EXPECT_EQ(held->accHitTest(0, 0, &hit), CO_E_OBJNOTCONNECTED);
    held.Reset();  // the last reference: the object goes now
}

namespace {

// Reads at most 1 << 20 bytes. The result of ReadWholeFile is not checked; callers look for their
// markers in the text and fail there instead.
std::string ReadAll(const std::wstring& path) {
    std::string text;
    ReadWholeFile(path, text, 1 << 20);
    return text;
}

}  // namespace

// A reader in another process reaches the object through COM's marshalling,
// its calls answered in the window's own message loop; and the reference it
// keeps after the window is gone fails instead of reaching a closed window.
TEST_F(AccessibilityTest, AnotherProcessReadsTheTreeAndOutlivesTheWindow) {
    Report(kPhases[4]);
    const varnholt::testing::TempFolder folder;
    const std::wstring output = folder.path() + L"\\tree.txt";
    // The window handle is passed to the helper in hex (%lx). 32 characters are enough for any
    // pointer-sized value.
    wchar_t handle[32];
    std::swprintf(handle, 32, L"%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    const std::wstring program = varnholt::testing::HelperPath(L"screen_reader.exe");
    // The program path and the output path are quoted, so paths with spaces stay single arguments.
    const varnholt::testing::ChildProcess reader(L"\"" + program + L"\" " + handle + L" \"" + output + L"\"",
                                                 program.c_str());
    ASSERT_TRUE(reader) << "screen_reader.exe did not start: " << reader.error();

    // Pumps messages in 20 ms slices, at most 500 times, or about 10 s. This lets the window's
    // loop answer the other process's marshalled calls. It returns the condition's last value.
    const auto pumpUntil = [&](auto done) {
        for (int i = 0; i < 500 && !done(); ++i) varnholt::testing::PumpMessagesFor(20);
        return done();
    };
    // The output file appearing is the sign that the helper has read the tree.
    ASSERT_TRUE(pumpUntil([&] { return ::GetFileAttributesW(output.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        << "the other process read nothing";
    const std::string tree = ReadAll(output);
    std::cout << "read from another process:\n" << tree;
    // The helper's lines are matched as fixed text, each ending with its newline.
    EXPECT_NE(tree.find("43|100000|Play|\n"), std::string::npos);
    EXPECT_NE(tree.find("41|40|Up to date - version 1.0.8|\n"), std::string::npos);
    EXPECT_NE(tree.find("48|40|Progress|100%\n"), std::string::npos);

    ::DestroyWindow(window);
    // The empty .again file is written only after the window is gone. The helper is then expected
    // to exit and leave an "again|" line in its output.
    ASSERT_TRUE(WriteWholeFile(output + L".again", ""));
    ASSERT_TRUE(pumpUntil([&] { return ::WaitForSingleObject(reader.get(), 0) == WAIT_OBJECT_0; }));
    DWORD code = 1;
    ::GetExitCodeProcess(reader.get(), &code);
    // GetExitCodeProcess fills code only if it succeeds, and code starts at 1, so a failed call
    // cannot pass as exit code 0.
    EXPECT_EQ(code, 0u);
    const std::string after = ReadAll(output);
    const std::size_t at = after.find("again|");
    ASSERT_NE(at, std::string::npos);
    // Parses the hex HRESULT that follows the six characters of "again|". Any of the three
    // disconnect-style failures is accepted.
    const unsigned long result = std::stoul(after.substr(at + 6), nullptr, 16);
    EXPECT_TRUE(result == static_cast<unsigned long>(CO_E_OBJNOTCONNECTED) ||
                result == static_cast<unsigned long>(RPC_E_DISCONNECTED) || result == static_cast<unsigned long>(E_FAIL))
        << std::hex << result;
}
