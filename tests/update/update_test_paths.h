#pragma once
// Small helpers shared by the update tests.

#include <string>

#include "util/text.h"

namespace varnholt::testing {

// A Linux path of the source or build tree as Wine sees it (Z:\...).
inline std::wstring WineLinuxPath(const std::string& linuxPath) {
    std::wstring path = L"Z:" + Utf8ToUtf16(linuxPath);
    for (wchar_t& unit : path)
        if (unit == L'/') unit = L'\\';
    return path;
}

}  // namespace varnholt::testing
