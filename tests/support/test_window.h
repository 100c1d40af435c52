#pragma once
// Windows and window classes that a test makes for itself, owned like every
// other handle: an ASSERT that returns early leaves no window behind to take
// later tests' messages, and a device context goes before its window.

#include <windows.h>

#include "util/handles.h"

namespace varnholt::testing {

struct WindowTraits {
    using Type = HWND;
    static Type Invalid() { return nullptr; }
    static void Close(Type window) { ::DestroyWindow(window); }
};
using unique_hwnd = UniqueResource<WindowTraits>;

// A message-only window of the system's STATIC class: somewhere to post to.
inline unique_hwnd MakeMessageWindow() {
    return unique_hwnd(
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
}

// A window class registered for one test and unregistered after it; declare
// it before the windows made from it, so they are destroyed first.
class ScopedWindowClass {
public:
    ScopedWindowClass(const wchar_t* name, WNDPROC procedure) noexcept {
        WNDCLASSEXW windowClass{sizeof windowClass};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = name;
        if (::RegisterClassExW(&windowClass)) name_ = name;
    }
    ScopedWindowClass(const ScopedWindowClass&) = delete;
    ScopedWindowClass& operator=(const ScopedWindowClass&) = delete;
    ~ScopedWindowClass() {
        if (name_) ::UnregisterClassW(name_, ::GetModuleHandleW(nullptr));
    }
    explicit operator bool() const noexcept { return name_ != nullptr; }
    const wchar_t* name() const noexcept { return name_; }
    HINSTANCE instance() const noexcept { return ::GetModuleHandleW(nullptr); }

private:
    const wchar_t* name_ = nullptr;
};

// Dispatches this thread's messages for `milliseconds`: what a window posts
// to itself, out-of-context event hooks, and the paints that Wine copies to
// the X server a little after they are drawn.
inline void PumpMessagesFor(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(10);
    } while (::GetTickCount() - start < milliseconds);
}

}  // namespace varnholt::testing
