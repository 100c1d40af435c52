#include "release/manifest.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "json/json.h"
#include "net/endpoints.h"
#include "release/delta_decoder.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {

namespace {

constexpr std::size_t kMaxManifestPathUnits = 240;
constexpr std::size_t kDigestLength = 64;
constexpr std::size_t kUrlDigestCharacters = 16;
// 2^53 - 1: above it a JSON number no longer holds every whole number.
constexpr double kMaxSequence = 9007199254740991.0;

// Truncates toward zero. A value that no 64-bit size can hold (NaN, infinity,
// beyond 2^63) becomes -1 so that the entry is dropped instead of converted
// with undefined behaviour.
std::int64_t SizeFromJson(const JsonValue& value) {
    if (value.kind != JsonKind::Number) return -1;
    const double number = std::trunc(value.number);
    if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return -1;
    return static_cast<std::int64_t>(number);
}

// An absent "sequence" is 0. A present one that is not a whole number in
// range rejects the document: read as 0, a damaged number would make a newer
// release look older.
bool SequenceFromJson(const JsonValue& root, std::int64_t& out) {
    const auto member = root.members.find("sequence");
    if (member == root.members.end()) {
        out = 0;
        return true;
    }
    const JsonValue& value = member->second;
    if (value.kind != JsonKind::Number || !std::isfinite(value.number)) return false;
    if (value.number < 0 || value.number > kMaxSequence || std::trunc(value.number) != value.number) return false;
    out = static_cast<std::int64_t>(value.number);
    return true;
}

// A whole number from 0 to 2^53 - 1, the largest a JSON number holds exactly.
bool WholeNumber(const JsonValue& value, std::uint64_t& out) {
    if (value.kind != JsonKind::Number || !std::isfinite(value.number) || value.number < 0 ||
        value.number > kMaxSequence || std::trunc(value.number) != value.number)
        return false;
    out = static_cast<std::uint64_t>(value.number);
    return true;
}

int LowerHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsLowerHexDigest(const std::string& text) {
    return text.size() == kDigestLength && std::all_of(text.begin(), text.end(), [](char c) { return LowerHexDigit(c) >= 0; });
}

Digest DigestOfHex(const std::string& hex) {
    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(LowerHexDigit(hex[2 * i]) << 4 | LowerHexDigit(hex[2 * i + 1]));
    return digest;
}

// "packs": names of 64 lower-case hexadecimal characters. False for any
// other shape; an absent table is an empty one.
bool PacksFromJson(const JsonValue& root, std::vector<std::string>& packs) {
    const auto member = root.members.find("packs");
    if (member == root.members.end()) return true;
    const JsonValue& table = member->second;
    if (table.kind != JsonKind::Array || table.size() > kMaxListPacks) return false;
    for (const JsonValue& name : table.items) {
        if (name.kind != JsonKind::String || !IsLowerHexDigest(name.str)) return false;
        packs.push_back(name.str);
    }
    return true;
}

// [pack, offset, stored] at the front of `value`, an array of `length`
// elements; the object must end within what a 64-bit offset can hold.
bool ObjectRefFromJson(const JsonValue& value, std::uint32_t length, std::size_t packs, ObjectRef& out,
                       std::uint64_t maxStored = kMaxChunkLimit) {
    std::uint64_t pack = 0, offset = 0, stored = 0;
    if (value.kind != JsonKind::Array || value.size() != length || !WholeNumber(value.at(0), pack) ||
        !WholeNumber(value.at(1), offset) || !WholeNumber(value.at(2), stored))
        return false;
    if (pack >= packs || stored == 0 || stored > maxStored) return false;
    out = ObjectRef{static_cast<std::uint32_t>(pack), offset, static_cast<std::uint32_t>(stored)};
    return true;
}

// The entry's "chunk" or "list" member; anything malformed leaves it None.
// A list's size and digest go to `lists`.
EntryChunks ChunksFromJson(const JsonValue& element, std::int64_t size, std::size_t packs, std::vector<ListRef>& lists) {
    EntryChunks chunks;
    const JsonValue& chunk = element.get("chunk");
    const JsonValue& list = element.get("list");
    if (packs == 0 || (chunk.kind != JsonKind::Null && list.kind != JsonKind::Null)) return chunks;
    if (chunk.kind != JsonKind::Null) {
        // The one chunk is the file: its size bounds the stored bytes.
        if (size > 0 && size <= static_cast<std::int64_t>(kMaxChunkLimit) &&
            ObjectRefFromJson(chunk, 3, packs, chunks.where) && chunks.where.stored <= size)
            chunks.kind = ChunkKind::Single;
        return chunks;
    }
    std::uint64_t listSize = 0;
    if (list.kind == JsonKind::Array && ObjectRefFromJson(list, 5, packs, chunks.where) &&
        WholeNumber(list.at(3), listSize) && listSize >= kChunkListHeaderSize + kDigestBytes &&
        listSize <= kMaxChunkLimit && chunks.where.stored <= listSize && list.at(4).kind == JsonKind::String &&
        IsLowerHexDigest(list.at(4).str)) {
        chunks.kind = ChunkKind::List;
        chunks.list = static_cast<std::uint32_t>(lists.size());
        lists.push_back(ListRef{static_cast<std::uint32_t>(listSize), DigestOfHex(list.at(4).str)});
    }
    return chunks;
}

// One element of "delta": [pack, offset, stored, size, "<sha256>", base
// size, "<base sha256>"]. The delta is a whole object of 32-bit size.
bool DeltaFromJson(const JsonValue& value, DeltaRef& out) {
    DeltaRef delta;
    std::uint64_t size = 0, baseSize = 0;
    if (!ObjectRefFromJson(value, 7, kMaxListPacks, delta.where, UINT32_MAX) || !WholeNumber(value.at(3), size) ||
        size < kDeltaHeaderSize || size > UINT32_MAX || delta.where.stored > size ||
        value.at(4).kind != JsonKind::String || !IsLowerHexDigest(value.at(4).str) ||
        !WholeNumber(value.at(5), baseSize) || value.at(6).kind != JsonKind::String ||
        !IsLowerHexDigest(value.at(6).str))
        return false;
    delta.size = static_cast<std::uint32_t>(size);
    delta.baseSize = baseSize;
    delta.sha256 = DigestOfHex(value.at(4).str);
    delta.baseSha256 = DigestOfHex(value.at(6).str);
    out = delta;
    return true;
}

// The entry's "delta" member into `deltas`; malformed elements, and those
// past kMaxEntryDeltas, are left out.
void DeltasFromJson(const JsonValue& element, ManifestEntry& entry, std::vector<DeltaRef>& deltas) {
    const JsonValue& member = element.get("delta");
    entry.firstDelta = static_cast<std::uint32_t>(deltas.size());
    entry.deltaCount = 0;
    if (member.kind != JsonKind::Array) return;
    for (const JsonValue& value : member.items) {
        DeltaRef delta;
        if (entry.deltaCount == kMaxEntryDeltas || !DeltaFromJson(value, delta)) continue;
        deltas.push_back(delta);
        ++entry.deltaCount;
    }
}

// Drops the deltas whose pack the table lacks, once it is known.
void KeepDeltasInPacks(std::vector<ManifestEntry>& entries, std::vector<DeltaRef>& deltas, std::size_t packs) {
    std::vector<DeltaRef> kept;
    for (ManifestEntry& entry : entries) {
        const std::uint32_t first = static_cast<std::uint32_t>(kept.size());
        for (std::uint32_t i = 0; i < entry.deltaCount; ++i) {
            const DeltaRef& delta = deltas[entry.firstDelta + i];
            if (delta.where.pack < packs) kept.push_back(delta);
        }
        entry.firstDelta = first;
        entry.deltaCount = static_cast<std::uint32_t>(kept.size()) - first;
    }
    deltas = std::move(kept);
}

bool IsUnreservedUrlByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/';
}

bool IsAsciiLetterOrDigit(wchar_t unit) {
    return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z') || (unit >= L'0' && unit <= L'9');
}

// Characters that Windows refuses in a file name, or reads as a drive or
// stream separator, a wildcard or a folder separator.
bool IsReservedUnit(wchar_t unit) {
    return unit < 0x20 || unit == L'\\' || unit == L':' || unit == L'<' || unit == L'>' || unit == L'"' ||
           unit == L'|' || unit == L'?' || unit == L'*';
}

// Windows opens a device instead of a file for these names, in any folder and
// with any extension: a download could block on a serial port or the console.
// It reads the Latin-1 superscripts one to three as digits here.
bool IsDeviceName(std::wstring_view segment) {
    std::wstring_view stem = segment.substr(0, segment.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    std::wstring upper;
    for (const wchar_t unit : stem) upper += (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - 32) : unit;
    if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" || upper == L"CONIN$" ||
        upper == L"CONOUT$")
        return true;
    if (upper.size() != 4 || !(upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) return false;
    const wchar_t digit = upper[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// The file system answers to every long name's 8.3 alias too ("PROGRA~1",
// "SCRE~5WX.JPG"), so a segment of that shape could reach another file, a
// protected one among them. Any "~" followed by letters or digits up to a dot
// or the segment's end counts, whether or not such an alias exists today.
bool HasShortNameShape(std::wstring_view segment) {
    for (std::size_t tilde = segment.find(L'~'); tilde != std::wstring_view::npos;
         tilde = segment.find(L'~', tilde + 1)) {
        std::size_t end = tilde + 1;
        while (end < segment.size() && IsAsciiLetterOrDigit(segment[end])) ++end;
        if (end > tilde + 1 && (end == segment.size() || segment[end] == L'.')) return true;
    }
    return false;
}

// Drops the entries that the file system cannot hold beside the others, or
// that an update would trample, keeping document order. Letter-case
// duplicates go first, the first in the document staying, so that the folder
// and download-name rules judge one entry per file. One sort and binary
// searches keep this O(n log n) for manifests of many thousand files.
void DropClashingEntries(std::vector<ManifestEntry>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int compared = ComparePathsIgnoringCase(entries[a].path, entries[b].path);
        return compared != 0 ? compared < 0 : a < b;
    });
    std::vector<bool> dropped(entries.size(), false);
    std::vector<std::size_t> unique;
    for (const std::size_t i : order) {
        if (!unique.empty() && ComparePathsIgnoringCase(entries[unique.back()].path, entries[i].path) == 0)
            dropped[i] = true;
        else
            unique.push_back(i);
    }

    // The entry whose path equals `path` in any letter case, or npos.
    const auto find = [&](std::wstring_view path) {
        const auto found = std::lower_bound(unique.begin(), unique.end(), path, [&](std::size_t i, std::wstring_view p) {
            return ComparePathsIgnoringCase(entries[i].path, p) < 0;
        });
        return found != unique.end() && ComparePathsIgnoringCase(entries[*found].path, path) == 0
                   ? *found
                   : std::wstring_view::npos;
    };
    const auto hasDownloadBase = [&](std::wstring_view path) {
        const std::wstring_view target = PartTarget(path);
        return !target.empty() && find(target) != std::wstring_view::npos;
    };
    for (const std::size_t i : unique) {
        const std::wstring_view path = entries[i].path;
        for (std::size_t slash = path.find(L'/'); slash != std::wstring_view::npos; slash = path.find(L'/', slash + 1)) {
            const std::wstring_view folder = path.substr(0, slash);
            // A file where this entry needs a folder.
            const std::size_t file = find(folder);
            if (file != std::wstring_view::npos) dropped[file] = true;
            if (hasDownloadBase(folder)) dropped[i] = true;
        }
        if (hasDownloadBase(path)) dropped[i] = true;
    }

    // In place: a second list of many thousand entries would double the peak.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (dropped[i]) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    entries.shrink_to_fit();
}

}  // namespace

bool IsSafeManifestPath(std::wstring_view path) {
    if (path.empty() || path.size() > kMaxManifestPathUnits) return false;
    // A zero unit would cut the path short at every Windows call.
    if (std::any_of(path.begin(), path.end(), IsReservedUnit)) return false;
    if (path.front() == L'/') return false;
    if (path.find(L"//") != std::wstring_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(L'/', start);
        const std::wstring_view segment =
            path.substr(start, slash == std::wstring_view::npos ? std::wstring_view::npos : slash - start);
        if (segment.empty() || segment == L"." || segment == L"..") return false;
        if (segment.back() == L'.' || segment.back() == L' ') return false;
        if (IsDeviceName(segment) || HasShortNameShape(segment)) return false;
        if (slash == std::wstring_view::npos) return true;
        start = slash + 1;
    }
}

namespace {

// Turns each element of "files" into an entry as it is parsed, so that a
// manifest of many thousand files never exists as a JSON tree. Pack indices
// are checked once the table is known: it may come after the files.
class EntryCollector final : public JsonElementSink {
public:
    std::vector<ManifestEntry> entries;
    std::vector<ListRef> lists;
    std::vector<DeltaRef> deltas;

    void OnMemberBegin() override {
        entries.clear();
        lists.clear();
        deltas.clear();
    }
    bool OnElement(JsonValue&& element) override {
        ManifestEntry entry;
        const JsonValue& path = element.get("path");
        if (path.kind == JsonKind::String) entry.path = Utf8ToUtf16(path.str);
        entry.size = SizeFromJson(element.get("size"));
        const JsonValue& sha256 = element.get("sha256");
        if (sha256.kind == JsonKind::String) entry.sha256 = sha256.str;
        if (entry.path.empty() || entry.size < 0 || entry.sha256.size() != kDigestLength ||
            !IsSafeManifestPath(entry.path))
            return true;
        entry.chunks = ChunksFromJson(element, entry.size, kMaxListPacks, lists);
        DeltasFromJson(element, entry, deltas);
        entries.push_back(std::move(entry));
        return true;
    }
};

}  // namespace

bool ParseManifest(std::string_view document, Manifest& out) {
    JsonValue root;
    EntryCollector collector;
    if (!JsonParseStreaming(document, "files", collector, root) || root.kind != JsonKind::Object) return false;
    const JsonValue& version = root.get("version");
    if (version.kind != JsonKind::String || root.get("files").kind != JsonKind::Array) return false;
    std::int64_t sequence = 0;
    if (!SequenceFromJson(root, sequence)) return false;
    std::vector<std::string> packs;
    if (!PacksFromJson(root, packs)) packs.clear();

    std::vector<ManifestEntry>& accepted = collector.entries;
    for (ManifestEntry& entry : accepted) {
        if (entry.chunks.where.pack >= packs.size()) entry.chunks = EntryChunks{};
    }
    KeepDeltasInPacks(accepted, collector.deltas, packs.size());
    DropClashingEntries(accepted);
    if (accepted.empty()) return false;
    out.version = Utf8ToUtf16(version.str);
    out.files = std::move(accepted);
    out.sequence = sequence;
    out.packs = std::move(packs);
    out.lists = std::move(collector.lists);
    out.deltas = std::move(collector.deltas);
    return true;
}

const DeltaRef* FindDelta(const Manifest& manifest, const ManifestEntry& entry, std::uint64_t baseSize,
                          std::string_view baseSha256) {
    for (std::uint32_t i = 0; i < entry.deltaCount; ++i) {
        const DeltaRef& delta = manifest.deltas[entry.firstDelta + i];
        if (DeltaAppliesTo(delta, baseSize, baseSha256)) return &delta;
    }
    return nullptr;
}

std::wstring MakePackUrl(const std::string& name) {
    return GetEndpoints().downloadBaseUrl + L"/packs/" + Utf8ToUtf16(name) + L".pack";
}

std::wstring ManifestUrl() {
    return GetEndpoints().downloadBaseUrl + L"/manifest.json";
}

std::wstring MakeFileUrl(const ManifestEntry& entry) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring url = GetEndpoints().downloadBaseUrl + L"/files/";
    for (const char c : Utf16ToUtf8(entry.path)) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreservedUrlByte(byte)) {
            url += static_cast<wchar_t>(byte);
        } else {
            url += L'%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0x0F];
        }
    }
    url += L"?v=";
    for (std::size_t i = 0; i < entry.sha256.size() && i < kUrlDigestCharacters; ++i)
        url += static_cast<wchar_t>(static_cast<unsigned char>(entry.sha256[i]));
    return url;
}

}  // namespace varnholt
