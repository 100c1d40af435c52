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

// Accepts a JSON object with a string "version" and an array "files"; entries
// with an empty or unsafe path, a negative size or a digest that is not 64
// characters long are dropped. False (the output untouched) for a document
// that does not parse, has the wrong shape, or keeps no entry at all.
bool ParseManifest(std::string_view document, Manifest& out);

// True for a relative "/"-separated path that, joined to the installation
// folder, names a file inside it: 1 to 240 units, no backslash, colon, control
// character, leading "/" or empty segment, no "." or ".." segment, and no
// segment ending in a dot or a space (Windows would strip those).
bool IsSafeManifestPath(std::wstring_view path);

// The download server's "/manifest.json" address.
std::wstring ManifestUrl();

// The entry's address: "/files/", its percent-encoded UTF-8 path, and "?v="
// with 16 digest characters so that caches see a new address per content.
std::wstring MakeFileUrl(const ManifestEntry& entry);

}  // namespace varnholt
