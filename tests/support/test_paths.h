#pragma once
// Paths of the source and build trees as Wine sees them, and the support
// logs that tests keep there; shared by the release, update and window tests.

#include <algorithm>
#include <string>
#include <vector>

#include "util/paths.h"
#include "util/text.h"

namespace varnholt::testing {

// A Linux path of the source or build tree as Wine sees it (Z:\...).
inline std::wstring WineLinuxPath(const std::string& linuxPath) {
    std::wstring path = L"Z:" + Utf8ToUtf16(linuxPath);
    for (wchar_t& unit : path)
        if (unit == L'/') unit = L'\\';
    return path;
}

// Where a test program's support log goes (RedirectLogForTesting): a file of
// the build tree named `name`.
inline std::wstring TestLogPath(const std::string& name) {
    return WineLinuxPath(std::string(VARNHOLT_BINARY_DIR) + "/tests/" + name);
}

// The lines of the log at `path` from line `start` on (0: all of them).
inline std::vector<std::string> LogLinesSince(const std::wstring& path, std::size_t start) {
    std::string text;
    ReadWholeFile(path, text, 16u << 20);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return std::vector<std::string>(lines.begin() + std::min(start, lines.size()), lines.end());
}

}  // namespace varnholt::testing
