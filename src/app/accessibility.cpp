/*
 * Lets screen readers and other accessibility clients read and drive the launcher's window through
 * IAccessible. WindowAccessibility::Answer creates one WindowAccessible when a client first asks
 * for the client object and hands it out from then on. Child numbers 1 to kDrawnChildCount are
 * drawn elements, rebuilt from DescribeWindow(GatherWindowFacts(app)) on every query. Higher
 * numbers are the settings panel's shown controls, each with its own system object. Announce
 * compares the elements last told with the current ones and raises a WinEvent for each change.
 * Disconnect cuts the object off from the app while clients may still hold references to it.
 */
#include "app/accessibility.h"

#include <oleacc.h>

#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "app/keyboard.h"
#include "app/launcher_app.h"
#include "app/window_content.h"
#include "net/endpoints.h"
#include "news/news_layout.h"
#include "util/names.h"

namespace varnholt {

// These checks let the portable constants stand in for the oleacc values: element roles, states
// and events are passed to the system unconverted.
static_assert(accessible_role::kClient == ROLE_SYSTEM_CLIENT && accessible_role::kLink == ROLE_SYSTEM_LINK &&
              accessible_role::kStaticText == ROLE_SYSTEM_STATICTEXT && accessible_role::kText == ROLE_SYSTEM_TEXT &&
              accessible_role::kPushButton == ROLE_SYSTEM_PUSHBUTTON &&
              accessible_role::kProgressBar == ROLE_SYSTEM_PROGRESSBAR);
static_assert(accessible_state::kUnavailable == STATE_SYSTEM_UNAVAILABLE &&
              accessible_state::kFocused == STATE_SYSTEM_FOCUSED && accessible_state::kPressed == STATE_SYSTEM_PRESSED &&
              accessible_state::kReadOnly == STATE_SYSTEM_READONLY &&
              accessible_state::kHotTracked == STATE_SYSTEM_HOTTRACKED &&
              accessible_state::kInvisible == STATE_SYSTEM_INVISIBLE &&
              accessible_state::kFocusable == STATE_SYSTEM_FOCUSABLE && accessible_state::kLinked == STATE_SYSTEM_LINKED);
static_assert(accessible_event::kFocus == EVENT_OBJECT_FOCUS &&
              accessible_event::kStateChange == EVENT_OBJECT_STATECHANGE &&
              accessible_event::kNameChange == EVENT_OBJECT_NAMECHANGE &&
              accessible_event::kValueChange == EVENT_OBJECT_VALUECHANGE);

namespace {

// A BSTR for the caller, who frees it; S_FALSE and null for an empty text.
HRESULT ReturnText(const std::wstring& text, BSTR* out) {
    *out = nullptr;
    // An empty text gives S_FALSE and a null pointer, never an empty BSTR.
    if (text.empty()) return S_FALSE;
    *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // SysAllocStringLen returns null when it cannot allocate.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Also serves SetI4 below, so roles and states travel as VT_I4 values.
void SetChildVariant(VARIANT* out, LONG child) {
    ::VariantInit(out);
    out->vt = VT_I4;
    out->lVal = child;
}

// Hands a reference to `object` over in `out`, which the caller releases.
void SetDispatchVariant(VARIANT* out, IDispatch* object) {
    ::VariantInit(out);
    out->vt = VT_DISPATCH;
    // There is no AddRef here: the caller passes the reference AccessibleObjectFromWindow gave it,
    // and the variant now owns that reference.
    out->pdispVal = object;
}

// The settings panel's controls that show: the window's children after the
// drawn ones, each a window with its own accessible object.
std::vector<HWND> ShownControls(const LauncherApp& app) {
    std::vector<HWND> shown;
    // While the panel is hidden, no control counts, even one that has WS_VISIBLE.
    if (!app.settings.visible) return shown;
    // The order of app.settings.controls fixes child numbers: the first shown control is
    // kDrawnChildCount + 1. Hiding a control shifts the numbers of the ones after it.
    for (HWND control : app.settings.controls)
        if (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) shown.push_back(control);
    return shown;
}

RECT ScreenRectOf(HWND window, const LayoutRect& rect, float scale) {
    // Layout units are scaled to pixels and rounded to nearest. For example, 101 units at scale
    // 1.5 gives 151.5 + 0.5, which becomes 152.
    const auto px = [scale](int units) { return static_cast<LONG>(units * scale + 0.5f); };
    POINT corners[2] = {{px(rect.left), px(rect.top)}, {px(rect.right), px(rect.bottom)}};
    ::MapWindowPoints(window, nullptr, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// What the window says about itself now.
WindowFacts GatherWindowFacts(const LauncherApp& app) {
    // The status is copied once, so the button name, status text, progress and versions all come
    // from the same moment.
    const UpdateStatus status = CopyUpdateStatus(*app.update);
    WindowFacts facts;
    const MainButtonLook look = MainButtonLookOf(status);
    facts.mainButtonName = MainButtonName(look);
    facts.mainButtonDimmed = IsMainButtonDimmed(app, status);
    facts.settingsOpen = app.settings.visible;
    facts.focus = app.focus;
    facts.windowHasFocus = app.hasKeyboardFocus;
    facts.hoverItem = app.hoverItem;
    facts.notesText = NewsPlainText(app.newsView);
    facts.statusText = status.statusText;
    facts.progress = status.progress;
    facts.trackRect = TrackRect(app.artwork.trackBox);
    facts.versionsText = VersionsText(status);
    facts.newsPageUrl = GetEndpoints().newsPageUrl;
    return facts;
}

}  // namespace

// The window's client area as one accessible object, its drawn controls as
// simple children and the settings panel's controls as children with objects
// of their own. Called on the window's thread only (its apartment).
class WindowAccessible final : public IAccessible {
public:
    // The reference count starts at 1. That reference is the one Answer attaches to object_.
    explicit WindowAccessible(LauncherApp& app) : app_(&app) {}
    WindowAccessible(const WindowAccessible&) = delete;
    WindowAccessible& operator=(const WindowAccessible&) = delete;

    // After this, every method returns CO_E_OBJNOTCONNECTED instead of touching the app. Clients
    // may keep references past the window's life.
    void Disconnect() { app_ = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        // IAccessible derives from IDispatch and IUnknown, so one pointer answers all three.
        if (id == IID_IUnknown || id == IID_IDispatch || id == IID_IAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        // The last Release frees the object, whether the owner or a client held it.
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: readers use the interface's own methods, never names.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        // With no type info, clients have nothing to ask GetTypeInfo for.
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!app_) return CO_E_OBJNOTCONNECTED;
        // The parent is the system's object for the window frame.
        return ::AccessibleObjectFromWindow(app_->window, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                            reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (!app_) return CO_E_OBJNOTCONNECTED;
        *count = kDrawnChildCount + static_cast<LONG>(ShownControls(*app_).size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT id, IDispatch** child) override {
        if (!child) return E_POINTER;
        *child = nullptr;
        if (!app_) return CO_E_OBJNOTCONNECTED;
        // Controls return their own object. S_FALSE tells the client to address a drawn child
        // through this object by its number. CHILDID_SELF and unknown numbers get E_INVALIDARG.
        if (const HWND control = ControlOf(id)) return ControlObject(control, child);
        return IsDrawn(id) ? S_FALSE : E_INVALIDARG;  // drawn children are simple elements
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override {
        // The client itself is named by the launcher caption. Control numbers get E_INVALIDARG
        // here, because Element knows only drawn children.
        return Property(id, name, [](const AccessibleElement& e) { return e.name; }, kLauncherCaption);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT id, BSTR* value) override {
        return Property(id, value, [](const AccessibleElement& e) { return e.value; }, L"");
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT id, BSTR* text) override {
        // Description, help and shortcut are always empty, so they come back as S_FALSE.
        return Property(id, text, [](const AccessibleElement&) { return std::wstring(); }, L"");
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT id, BSTR* text) override {
        return Property(id, text, [](const AccessibleElement&) { return std::wstring(); }, L"");
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT id, BSTR* text) override {
        return Property(id, text, [](const AccessibleElement&) { return std::wstring(); }, L"");
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT id, BSTR* text) override {
        return Property(id, text, [](const AccessibleElement& e) { return e.defaultAction; }, L"");
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return app_ ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override {
        if (!role) return E_POINTER;
        ::VariantInit(role);
        if (!app_) return CO_E_OBJNOTCONNECTED;
        // Element roles pass straight through, which the role checks at the top allow.
        if (IsSelf(id)) return SetI4(role, ROLE_SYSTEM_CLIENT);
        const std::optional<AccessibleElement> element = Element(id);
        return element ? SetI4(role, element->role) : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override {
        if (!state) return E_POINTER;
        ::VariantInit(state);
        if (!app_) return CO_E_OBJNOTCONNECTED;
        if (IsSelf(id)) {
            // The client reports focus only when the window has the keyboard and no drawn item
            // holds the focus.
            const bool focused = app_->hasKeyboardFocus && app_->focus == FocusItem::None;
            return SetI4(state, STATE_SYSTEM_FOCUSABLE | (focused ? STATE_SYSTEM_FOCUSED : 0));
        }
        const std::optional<AccessibleElement> element = Element(id);
        return element ? SetI4(state, static_cast<LONG>(element->state)) : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        ::VariantInit(focus);
        if (!app_) return CO_E_OBJNOTCONNECTED;
        // There are three cases. The window itself has focus, so the focused drawn item is
        // reported. A descendant window has focus, so the panel control holding it is reported.
        // Focus is elsewhere.
        const HWND focused = ::GetFocus();
        if (focused == app_->window) {
            SetChildVariant(focus, AccessibleChildOf(app_->focus));
            return S_OK;
        }
        if (focused && ::IsChild(app_->window, focused)) {
            IDispatch* object = nullptr;
            // If the control's object cannot be had, the result stays VT_EMPTY, though still S_OK.
            if (SUCCEEDED(ControlObject(ControlAncestor(focused), &object)) && object)
                SetDispatchVariant(focus, object);
            return S_OK;
        }
        return S_FALSE;  // VT_EMPTY: the focus is elsewhere
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        ::VariantInit(selection);
        return app_ ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT id) override {
        if (!app_) return CO_E_OBJNOTCONNECTED;
        const std::optional<AccessibleElement> element = Element(id);
        // Only taking focus is supported, and only on a focusable drawn element. The client itself
        // and the panel controls are refused.
        if (flags != SELFLAG_TAKEFOCUS || !element || !(element->state & STATE_SYSTEM_FOCUSABLE))
            return E_INVALIDARG;
        ::SetFocus(app_->window);
        SetFocusItem(*app_, FocusItemOf(element->child));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT id) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        if (!app_) return CO_E_OBJNOTCONNECTED;
        RECT rect{};
        // The client rect is mapped from client to screen coordinates, read as two POINTs. A
        // control's window rect is already in screen coordinates. Drawn elements go through
        // ScreenRectOf.
        if (IsSelf(id)) {
            ::GetClientRect(app_->window, &rect);
            ::MapWindowPoints(app_->window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        } else if (const HWND control = ControlOf(id)) {
            ::GetWindowRect(control, &rect);
        } else if (const std::optional<AccessibleElement> element = Element(id)) {
            rect = ScreenRectOf(app_->window, element->rect, app_->dpiScale);
        } else {
            return E_INVALIDARG;
        }
        *left = rect.left;
        *top = rect.top;
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        ::VariantInit(end);
        if (!app_) return CO_E_OBJNOTCONNECTED;
        const LONG count = kDrawnChildCount + static_cast<LONG>(ShownControls(*app_).size());
        const LONG from = ChildNumber(start);
        // A negative result covers non-VT_I4 variants and numbers above the count.
        if (from < 0) return E_INVALIDARG;
        const bool self = from == CHILDID_SELF;
        // Spatial directions (up, down, left, right) leave the target at 0, so they find nothing.
        LONG target = 0;  // none: spatial directions, and the window's siblings
        switch (direction) {
        case NAVDIR_FIRSTCHILD: target = self ? 1 : 0; break;
        case NAVDIR_LASTCHILD: target = self ? count : 0; break;
        // NEXT from kDrawnChildCount lands on the first shown control. NEXT from the last child
        // goes past count and gives S_FALSE.
        case NAVDIR_NEXT: target = self ? 0 : from + 1; break;
        case NAVDIR_PREVIOUS: target = self ? 0 : from - 1; break;
        }
        if (target < 1 || target > count) return S_FALSE;  // VT_EMPTY: nothing that way
        return ReturnChild(target, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        ::VariantInit(hit);
        if (!app_) return CO_E_OBJNOTCONNECTED;
        POINT point{x, y};
        RECT client{};
        ::ScreenToClient(app_->window, &point);
        ::GetClientRect(app_->window, &client);
        // A point outside the client area is not this object's, so the result is VT_EMPTY.
        if (!::PtInRect(&client, point)) return S_FALSE;
        // Shown child windows win over drawn elements beneath them. When no child window lies
        // there, the window itself comes back.
        const HWND under = ::ChildWindowFromPointEx(app_->window, point, CWP_SKIPINVISIBLE);
        if (under && under != app_->window) {
            IDispatch* object = nullptr;
            if (SUCCEEDED(ControlObject(under, &object)) && object) {
                SetDispatchVariant(hit, object);
                return S_OK;
            }
        }
        // Pixels go back to layout units, the inverse of ScreenRectOf, with truncation: 151 px at
        // 1.5 gives 100.
        const int ux = static_cast<int>(point.x / app_->dpiScale), uy = static_cast<int>(point.y / app_->dpiScale);
        // Elements are tried in DescribeWindow order, and the first visible one containing the
        // point wins.
        for (const AccessibleElement& element : DescribeWindow(GatherWindowFacts(*app_)))
            if (!(element.state & STATE_SYSTEM_INVISIBLE) && element.rect.Contains(ux, uy)) {
                SetChildVariant(hit, element.child);
                return S_OK;
            }
        // A point inside the client area that is on no element is the client itself.
        SetChildVariant(hit, CHILDID_SELF);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT id) override {
        if (!app_) return CO_E_OBJNOTCONNECTED;
        const std::optional<AccessibleElement> element = Element(id);
        if (!element) return E_INVALIDARG;
        if (element->defaultAction.empty()) return DISP_E_MEMBERNOTFOUND;
        ::PostMessageW(app_->window, MSG_ACCESSIBLE_ACTION, static_cast<WPARAM>(element->child), 0);
        return S_OK;
    }
    // Names and values are read-only to clients.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // The child number of `id`, -1 when it names no child.
    LONG ChildNumber(const VARIANT& id) const {
        if (id.vt != VT_I4) return -1;
        const LONG count = kDrawnChildCount + static_cast<LONG>(ShownControls(*app_).size());
        // Accepts 0 (CHILDID_SELF) through the current child count.
        return id.lVal >= 0 && id.lVal <= count ? id.lVal : -1;
    }
    bool IsSelf(const VARIANT& id) const { return id.vt == VT_I4 && id.lVal == CHILDID_SELF; }
    bool IsDrawn(const VARIANT& id) const { return id.vt == VT_I4 && id.lVal >= 1 && id.lVal <= kDrawnChildCount; }

    HWND ControlOf(const VARIANT& id) const {
        // Numbers up to kDrawnChildCount are never controls. For example, kDrawnChildCount + 2
        // maps to index 1, the second shown control.
        if (id.vt != VT_I4 || id.lVal <= kDrawnChildCount) return nullptr;
        const std::vector<HWND> shown = ShownControls(*app_);
        const std::size_t index = static_cast<std::size_t>(id.lVal - kDrawnChildCount - 1);
        return index < shown.size() ? shown[index] : nullptr;
    }

    // The panel's control that holds `window` (a list's parts are its own windows).
    HWND ControlAncestor(HWND window) const {
        while (window && ::GetParent(window) != app_->window) window = ::GetParent(window);
        // Climbs from an inner part to the window whose parent is the launcher window. It returns
        // null if no such ancestor exists.
        return window;
    }

    static HRESULT ControlObject(HWND control, IDispatch** object) {
        return ::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                            reinterpret_cast<void**>(object));
    }

    HRESULT ReturnChild(LONG child, VARIANT* out) const {
        // Drawn children are returned by number. A control needs its own object, looked up through
        // a VARIANT so ControlOf can be reused.
        if (child <= kDrawnChildCount) {
            SetChildVariant(out, child);
            return S_OK;
        }
        VARIANT id;
        SetChildVariant(&id, child);
        IDispatch* object = nullptr;
        const HRESULT result = ControlObject(ControlOf(id), &object);
        // A failed lookup passes its error on. A successful lookup that gives no object becomes
        // S_FALSE.
        if (FAILED(result) || !object) return FAILED(result) ? result : S_FALSE;
        SetDispatchVariant(out, object);
        return S_OK;
    }

    std::optional<AccessibleElement> Element(const VARIANT& id) const {
        if (!IsDrawn(id)) return std::nullopt;
        // The elements are rebuilt from current facts on each call. Index id - 1 requires
        // DescribeWindow to list at least kDrawnChildCount elements in child-number order.
        std::vector<AccessibleElement> elements = DescribeWindow(GatherWindowFacts(*app_));
        return std::move(elements[static_cast<std::size_t>(id.lVal - 1)]);
    }

    template <typename Pick>
    HRESULT Property(const VARIANT& id, BSTR* out, Pick pick, const wchar_t* ofSelf) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!app_) return CO_E_OBJNOTCONNECTED;
        if (IsSelf(id)) return ReturnText(ofSelf, out);
        const std::optional<AccessibleElement> element = Element(id);
        return element ? ReturnText(pick(*element), out) : E_INVALIDARG;
    }

    static HRESULT SetI4(VARIANT* out, LONG value) {
        SetChildVariant(out, value);
        return S_OK;
    }

    // Atomic, so AddRef and Release stay consistent even if called from more than one thread.
    std::atomic<ULONG> references_{1};
    LauncherApp* app_;  // null once disconnected
};

WindowAccessibility::WindowAccessibility() = default;

// Disconnecting here keeps references that clients still hold from reaching the destroyed app.
WindowAccessibility::~WindowAccessibility() { Disconnect(); }

bool WindowAccessibility::Answer(LauncherApp& app, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Compared as a DWORD: a sign-extended lParam would miss on 64-bit systems.
    if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT)) return false;
    // The object is made on first request and reused after that. If allocation fails, false is
    // returned and nothing is answered.
    if (!object_) {
        object_.Attach(new (std::nothrow) WindowAccessible(app));
        if (!object_) return false;
    }
    // The client receives this same object; object_ keeps the launcher's own reference.
    result = ::LresultFromObject(IID_IAccessible, wParam, static_cast<IAccessible*>(object_.Get()));
    return true;
}

void WindowAccessibility::Announce(LauncherApp& app) {
    // Without a window, no events are raised and told_ stays as it was.
    if (!app.window) return;
    // The first call compares against an empty list, as does the first call after Disconnect.
    std::vector<AccessibleElement> now = DescribeWindow(GatherWindowFacts(app));
    for (const AccessibleEvent& change : AccessibleChanges(told_, now))
        ::NotifyWinEvent(change.event, app.window, OBJID_CLIENT, change.child);
    // What was announced becomes the baseline for the next comparison.
    told_ = std::move(now);
}

void WindowAccessibility::Disconnect() {
    // The object is cut off before our reference is dropped, so clients that outlive this still
    // get CO_E_OBJNOTCONNECTED. The next Answer then builds a fresh object.
    if (object_) object_->Disconnect();
    object_.Reset();
    told_.clear();
}

}  // namespace varnholt
