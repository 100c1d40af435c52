// Test helper: a running launcher as the uninstaller meets it. Usage:
// fake_launcher <mutex name> <window class> <file> [--ignore-close]
// It holds <file> open as a worker writing it would, takes the mutex, shows a
// window of the class and creates "<file>.held" to say so. A close request
// ends the window and the mutex at once and the process half a second later,
// as a launcher that waits for its workers does; the file is let go last.
// With --ignore-close it stays.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

bool ignoreClose = false;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && ignoreClose) return 0;
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    ignoreClose = argc > 4 && std::wcscmp(argv[4], L"--ignore-close") == 0;
    const HANDLE file = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, argv[1]);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = argv[2];
    if (!mutex || !::RegisterClassW(&windowClass)) return 1;
    if (!::CreateWindowExW(0, argv[2], L"Varnholt", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           windowClass.hInstance, nullptr))
        return 1;
    const HANDLE ready =
        ::CreateFileW((std::wstring(argv[3]) + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    ::Sleep(500);
    ::CloseHandle(file);
    return 0;
}
