// Test helper: holds a file open for writing without sharing, as a running
// game would, until it is terminated. Usage: hold_file <path>
// It opens (or creates) the file, then creates "<path>.held" to say so.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::wstring marker = std::wstring(argv[1]) + L".held";
    HANDLE done = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (done != INVALID_HANDLE_VALUE) ::CloseHandle(done);
    ::Sleep(INFINITE);
    return 0;
}
