#pragma once
// Message boxes go through a pointer so that tests can answer them instead of
// a player; the default is the system's own.

#include <windows.h>

namespace varnholt {

using MessageBoxFn = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

constexpr const wchar_t* kMessageCaption = L"Varnholt";

}  // namespace varnholt
