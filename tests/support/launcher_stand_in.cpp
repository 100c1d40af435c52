// Test helper that plays a launcher at its start, through the launcher's own
// single-instance code.
//   launcher_stand_in player <mutex> <window class> <milliseconds> <started event>
//     a player's start: sets the event, then claims the mutex; exits with
//     kStandInRan, kStandInBroughtForward or kStandInGaveUp.
//   launcher_stand_in owner <mutex> <ready event> <let-go event>
//     owns the mutex, sets the ready event and lets go when the other event is
//     set (or is terminated while it owns it).
//   launcher_stand_in running <mutex> <window class> <file> [--ignore-close]
//     a running launcher as the uninstaller meets it: owns the mutex, holds
//     <file> open as a worker writing it would, shows a window of the class
//     and creates "<file>.held" to say so. A close request ends the window at
//     once, the file half a second later and the mutex last, as a launcher
//     that waits for its workers does; with --ignore-close it stays.
//   launcher_stand_in --relaunch ...
//     a copy started to take over, with the launcher's own command line; the
//     rest comes from the environment (kStandInEnvironment): it waits for the
//     go event, takes the mutex over, shows a window of the class and keeps it
//     until the stop event is set. Exits with kStandInTookOver or kStandInGaveUp.
#include <windows.h>

#include <cwchar>
#include <string>

#include "app/single_instance.h"
#include "support/stand_in.h"
#include "util/handles.h"

namespace {

using namespace varnholt;
using namespace varnholt::testing;

// Longer than any test waits: a stand-in left behind by a failed test ends.
constexpr DWORD kLifetimeMs = 60000;

std::wstring Environment(const wchar_t* name) {
    wchar_t value[256] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
    return length > 0 && length < 256 ? std::wstring(value, length) : std::wstring();
}

void WaitForEvent(const std::wstring& name) {
    const unique_handle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    if (event) ::WaitForSingleObject(event.get(), kLifetimeMs);
}

void SetNamedEvent(const std::wstring& name) {
    const unique_handle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    if (event) ::SetEvent(event.get());
}

int Player(const wchar_t* mutex, const wchar_t* windowClass, const wchar_t* milliseconds, const wchar_t* started) {
    SetNamedEvent(started);
    const InstanceClaim claim = ClaimInstanceMutex(mutex, windowClass, std::wcstoul(milliseconds, nullptr, 10));
    if (claim.mutex) return kStandInRan;
    return claim.broughtForward ? kStandInBroughtForward : kStandInGaveUp;
}

int Owner(const wchar_t* mutex, const wchar_t* ready, const wchar_t* letGo) {
    const unique_owned_mutex owned = TakeOverInstanceMutex(mutex, kLifetimeMs);
    if (!owned) return kStandInGaveUp;
    SetNamedEvent(ready);
    WaitForEvent(letGo);
    return kStandInRan;
}

bool ignoreClose = false;

LRESULT CALLBACK RunningWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && ignoreClose) return 0;
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

int Running(const wchar_t* mutex, const wchar_t* windowClass, const wchar_t* held) {
    // Declared first, so let go of last.
    const unique_owned_mutex owned = TakeOverInstanceMutex(mutex, kLifetimeMs);
    unique_hfile file(::CreateFileW(held, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    WNDCLASSEXW registered{sizeof registered};
    registered.lpfnWndProc = &RunningWindowProc;
    registered.hInstance = ::GetModuleHandleW(nullptr);
    registered.lpszClassName = windowClass;
    if (!owned || !file || !::RegisterClassExW(&registered) ||
        !::CreateWindowExW(0, windowClass, L"Varnholt", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           registered.hInstance, nullptr))
        return kStandInGaveUp;
    unique_hfile(::CreateFileW((std::wstring(held) + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    ::Sleep(500);
    file.reset();
    return kStandInRan;
}

int Copy() {
    WaitForEvent(Environment(kStandInGoVariable));
    const unique_owned_mutex owned = TakeOverInstanceMutex(Environment(kStandInMutexVariable).c_str(), kLifetimeMs);
    if (!owned) return kStandInGaveUp;
    const std::wstring windowClass = Environment(kStandInClassVariable);
    WNDCLASSEXW registered{sizeof registered};
    registered.lpfnWndProc = &::DefWindowProcW;
    registered.hInstance = ::GetModuleHandleW(nullptr);
    registered.lpszClassName = windowClass.c_str();
    ::RegisterClassExW(&registered);
    const HWND window = ::CreateWindowExW(0, windowClass.c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                          registered.hInstance, nullptr);
    WaitForEvent(Environment(kStandInStopVariable));
    if (window) ::DestroyWindow(window);
    return kStandInTookOver;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wcscmp(argv[1], L"--relaunch") == 0) return Copy();
    if (argc == 6 && std::wcscmp(argv[1], L"player") == 0) return Player(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && std::wcscmp(argv[1], L"owner") == 0) return Owner(argv[2], argv[3], argv[4]);
    if ((argc == 5 || argc == 6) && std::wcscmp(argv[1], L"running") == 0) {
        ignoreClose = argc == 6 && std::wcscmp(argv[5], L"--ignore-close") == 0;
        return Running(argv[2], argv[3], argv[4]);
    }
    return 2;
}
