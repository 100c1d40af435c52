#pragma once
// Pictures taken from the screen, and read from and written to PNG files
// through GDI+ (which must have been started).

#include <windows.h>

#include <string>

#include "gallery/image_diff.h"

namespace varnholt::testing {

// The screen's pixels under `rect`, as the display shows them: every window
// there, child windows and pop-ups included. Empty when it cannot be read.
Picture CaptureScreen(const RECT& rect);

// The client area of `window`, taken from the screen.
Picture CaptureClientArea(HWND window);

// The whole window, frame included, taken from the screen.
Picture CaptureWindow(HWND window);

// False when the file could not be written; its folder must exist.
bool WritePng(const Picture& picture, const std::wstring& path);

// Empty when the file is missing or not a picture.
Picture ReadPng(const std::wstring& path);

}  // namespace varnholt::testing
