/*
 * Turns a manifest document into entries whose paths the updater can use, and builds the download
 * addresses for them. ParseManifest reads each file element, converts its size through
 * SizeFromJson and its path from UTF-8, and keeps the entry only when IsSafeManifestPath accepts
 * the path. MakeFileUrl percent-encodes an accepted path and appends a short digest prefix.
 */
#include "update/manifest.h"

#include <cmath>

#include "json/json.h"
#include "net/endpoints.h"
#include "util/text.h"

namespace varnholt {

namespace {

constexpr std::size_t kMaxManifestPathUnits = 240;
constexpr std::size_t kDigestLength = 64;
constexpr std::size_t kUrlDigestCharacters = 16;

// Truncates toward zero. A value that no 64-bit size can hold (NaN, infinity,
// beyond 2^63) becomes -1 so that the entry is dropped instead of converted
// with undefined behaviour.
std::int64_t SizeFromJson(const JsonValue& value) {
    if (value.kind != JsonKind::Number) return -1;
    const double number = std::trunc(value.number);
    if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return -1;
    return static_cast<std::int64_t>(number);
}

bool IsUnreservedUrlByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/';
}

}  // namespace

namespace {

// Windows opens a device instead of a file for these names, in any folder and
// with any extension: a download could block on a serial port or the console.
bool IsDeviceName(std::wstring_view segment) {
    // The stem ends at the first dot and drops trailing spaces, so "con.txt", "Con .log" and
    // "com3.dat" all reduce to a device name, while "COM0" and "console" do not; only ASCII
    // letters are uppercased.
    std::wstring_view stem = segment.substr(0, segment.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    std::wstring upper;
    for (const wchar_t unit : stem) upper += (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - 32) : unit;
    if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL") return true;
    return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) && upper[3] >= L'1' &&
           upper[3] <= L'9';
}

}  // namespace

bool IsSafeManifestPath(std::wstring_view path) {
    if (path.empty() || path.size() > kMaxManifestPathUnits) return false;
    for (const wchar_t unit : path) {
        // A zero unit would cut the path short at every Windows call.
        if (unit == L'\\' || unit == L':' || unit < 0x20) return false;
    }
    if (path.front() == L'/') return false;
    // A double slash is rejected up front; the segment test below still catches a trailing "/",
    // whose last segment is empty.
    if (path.find(L"//") != std::wstring_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(L'/', start);
        const std::wstring_view segment =
            path.substr(start, slash == std::wstring_view::npos ? std::wstring_view::npos : slash - start);
        if (segment.empty() || segment == L"." || segment == L"..") return false;
        // Example: "data/maps/a.pak" passes as three segments, while "data/../x", "data/x." and
        // "aux/x" each fail on one of theirs.
        if (segment.back() == L'.' || segment.back() == L' ') return false;
        if (IsDeviceName(segment)) return false;
        if (slash == std::wstring_view::npos) return true;
        start = slash + 1;
    }
}

bool ParseManifest(std::string_view document, Manifest& out) {
    JsonValue root;
    if (!JsonParse(document, root) || root.kind != JsonKind::Object) return false;
    const JsonValue& version = root.get("version");
    const JsonValue& files = root.get("files");
    if (version.kind != JsonKind::String || files.kind != JsonKind::Array) return false;

    std::vector<ManifestEntry> accepted;
    for (std::uint32_t i = 0; i < files.size(); ++i) {
        const JsonValue& element = files.at(i);
        ManifestEntry entry;
        const JsonValue& path = element.get("path");
        if (path.kind == JsonKind::String) entry.path = Utf8ToUtf16(path.str);
        entry.size = SizeFromJson(element.get("size"));
        const JsonValue& sha256 = element.get("sha256");
        if (sha256.kind == JsonKind::String) entry.sha256 = sha256.str;
        // An element missing any field, with a non-numeric size, a digest of another length or an
        // unsafe path is skipped silently; only the digest's length is checked, not its
        // characters.
        if (entry.path.empty() || entry.size < 0 || entry.sha256.size() != kDigestLength ||
            !IsSafeManifestPath(entry.path))
            continue;
        accepted.push_back(std::move(entry));
    }
    // The output is written only here, after at least one entry survived, so a rejected document
    // leaves the previous manifest intact.
    if (accepted.empty()) return false;
    out.version = Utf8ToUtf16(version.str);
    out.files = std::move(accepted);
    return true;
}

std::wstring ManifestUrl() {
    return GetEndpoints().downloadBaseUrl + L"/manifest.json";
}

std::wstring MakeFileUrl(const ManifestEntry& entry) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring url = GetEndpoints().downloadBaseUrl + L"/files/";
    for (const char c : Utf16ToUtf8(entry.path)) {
        const auto byte = static_cast<unsigned char>(c);
        // Each UTF-8 byte outside the unreserved set becomes %XX in uppercase hex: a space turns
        // into "%20", and an "é" (two bytes) into "%C3%A9".
        if (IsUnreservedUrlByte(byte)) {
            url += static_cast<wchar_t>(byte);
        } else {
            url += L'%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0x0F];
        }
    }
    url += L"?v=";
    // At most the first 16 characters of the digest are appended, fewer if the stored digest is
    // shorter.
    for (std::size_t i = 0; i < entry.sha256.size() && i < kUrlDigestCharacters; ++i)
        url += static_cast<wchar_t>(static_cast<unsigned char>(entry.sha256[i]));
    return url;
}

}  // namespace varnholt
