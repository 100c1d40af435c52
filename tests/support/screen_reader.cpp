// Test helper: reads a window's accessible tree from another process, as a
// screen reader does, through oleacc and COM's marshalling. Usage:
// screen_reader <window handle in hex> <output file>
// Writes one line per child of the client object, "role|state|name|value",
// then waits until "<output file>.again" exists (the test has closed the
// window meanwhile), asks the object it still holds for its child count and
// appends "again|<HRESULT in hex>".
#include <windows.h>
#include <oleacc.h>

#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "util/handles.h"

using Microsoft::WRL::ComPtr;

namespace {

std::wstring Text(BSTR text) {
    std::wstring out = text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return out;
}

std::string Utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string ChildLine(IAccessible* object, LONG child) {
    VARIANT id;
    ::VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    VARIANT role, state;
    ::VariantInit(&role);
    ::VariantInit(&state);
    object->get_accRole(id, &role);
    object->get_accState(id, &state);
    BSTR name = nullptr, value = nullptr;
    object->get_accName(id, &name);
    object->get_accValue(id, &value);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%ld|%lx|", static_cast<long>(role.lVal), static_cast<long>(state.lVal));
    return numbers + Utf8(Text(name)) + "|" + Utf8(Text(value)) + "\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const varnholt::ComScope com;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[1], nullptr, 16)));
    ComPtr<IAccessible> client;
    if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_PPV_ARGS(&client))))
        return 3;
    LONG count = 0;
    client->get_accChildCount(&count);
    std::string lines;
    for (LONG child = 1; child <= count; ++child) lines += ChildLine(client.Get(), child);

    const std::wstring output = argv[2];
    FILE* file = _wfopen((output + L".part").c_str(), L"wb");
    if (!file) return 4;
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
    ::MoveFileExW((output + L".part").c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING);

    const std::wstring again = output + L".again";
    for (int i = 0; i < 400 && ::GetFileAttributesW(again.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(25);
    const HRESULT result = client->get_accChildCount(&count);
    file = _wfopen(output.c_str(), L"ab");
    if (!file) return 4;
    std::fprintf(file, "again|%lx\n", static_cast<unsigned long>(result));
    std::fclose(file);
    return 0;
}
