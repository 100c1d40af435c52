#pragma once
// The update manifest: the release's version and every file's path, size and
// SHA-256 digest, as the download server publishes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

struct ManifestEntry {
    std::wstring path;   // relative, "/" separated, passes IsSafeManifestPath
    std::int64_t size = 0;
    std::string sha256;  // 64 characters as written in the document
};

struct Manifest {
    std::wstring version;
    std::vector<ManifestEntry> files;
};

}  // namespace varnholt
