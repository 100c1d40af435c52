#pragma once
// Message boxes go through a function so that tests can answer them instead of
// a player; the default everywhere is the system's own MessageBoxW.

#include <windows.h>

#include <functional>

namespace varnholt {

using MessageBoxFunction = std::function<int(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)>;

}  // namespace varnholt
