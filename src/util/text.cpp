/*
 * Converts text between UTF-16 and UTF-8 with the Win32 code-page calls and formats printf-style
 * text into fixed buffers. Each conversion runs twice: the first call measures the output size,
 * and the second writes into a string of exactly that size.
 */
#include "util/text.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace varnholt {

std::string Utf16ToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so the input needs no terminating zero and the output gets
    // none.
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    // A second call that writes a different count than it measured counts as a failure.
    if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr) != size) return {};
    return out;
}

std::wstring Utf8ToUtf16(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size) != size) return {};
    return out;
}

// The _TRUNCATE forms of the CRT's bounded printf report an overlong text as
// -1; the plain _s forms would call the invalid-parameter handler instead.
int FormatToBufferV(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
    // With no room even for the terminator, the buffer is left untouched.
    if (capacity == 0) return -1;
    va_list args;
    va_start(args, format);
    const int written = _vsnwprintf_s(buffer, capacity, _TRUNCATE, format, args);
    va_end(args);
    // Clearing the buffer here gives the empty result that the header promises for text that does
    // not fit.
    if (written < 0) buffer[0] = L'\0';
    return written < 0 ? -1 : written;
}

int FormatToBufferV(char* buffer, std::size_t capacity, const char* format, ...) {
    if (capacity == 0) return -1;
    va_list args;
    va_start(args, format);
    const int written = _vsnprintf_s(buffer, capacity, _TRUNCATE, format, args);
    va_end(args);
    if (written < 0) buffer[0] = '\0';
    return written < 0 ? -1 : written;
}

}  // namespace varnholt
