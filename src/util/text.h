#pragma once
// UTF-16 inside the program, UTF-8 on the network and in JSON files, and
// printf-style formatting into fixed-capacity buffers.

#include <cstddef>
#include <string>
#include <string_view>

namespace varnholt {

// Invalid input becomes U+FFFD; a failed conversion yields an empty string.
std::string Utf16ToUtf8(std::wstring_view text);
std::wstring Utf8ToUtf16(std::string_view text);

// Returns the units written, or -1 with an empty buffer when the text does not
// fit (terminating zero included). Numbers use the classic "C" locale.
int FormatToBufferV(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);
int FormatToBufferV(char* buffer, std::size_t capacity, const char* format, ...);

template <std::size_t N, typename... Args>
int FormatToBuffer(wchar_t (&buffer)[N], const wchar_t* format, Args... args) {
    return FormatToBufferV(buffer, N, format, args...);
}
template <std::size_t N, typename... Args>
int FormatToBuffer(char (&buffer)[N], const char* format, Args... args) {
    return FormatToBufferV(buffer, N, format, args...);
}

}  // namespace varnholt
