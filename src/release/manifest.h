#pragma once
// The update manifest: the release's version and every file's path, size and
// SHA-256 digest, as the download server publishes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "release/chunk_format.h"

namespace varnholt {

// Where the file's bytes lie in the release's packs (chunk_format.h), when
// the manifest says.
enum class ChunkKind : std::uint8_t { None, Single, List };
struct EntryChunks {
    ObjectRef where;  // the file's one chunk, or its chunk list; pack indexes Manifest::packs
    ChunkKind kind = ChunkKind::None;
    std::uint32_t list = 0;  // List: index into Manifest::lists
};

// A chunk list as the manifest names it: only large files have one.
struct ListRef {
    std::uint32_t size = 0;
    Digest sha256{};
};

struct ManifestEntry {
    std::wstring path;   // relative, "/" separated, passes IsSafeManifestPath
    std::int64_t size = 0;
    std::string sha256;  // 64 characters as written in the document
    EntryChunks chunks;
    // The deltas that make this file from older releases' files:
    // Manifest::deltas[firstDelta, firstDelta + deltaCount).
    std::uint32_t firstDelta = 0;
    std::uint32_t deltaCount = 0;
};

struct Manifest {
    std::wstring version;
    std::vector<ManifestEntry> files;
    // Grows with every release, so that an older release served again can be
    // told apart from a newer one; 0 when the document has none.
    std::int64_t sequence = 0;
    // The packs' names (64 lower-case hexadecimal characters) that the
    // entries' chunk members refer to; empty when the release has none.
    std::vector<std::string> packs;
    std::vector<ListRef> lists;  // the entries' chunk lists
    std::vector<DeltaRef> deltas;  // the entries' deltas
};

// Accepts a JSON object with a string "version", an array "files" and an
// optional "sequence", a whole number from 0 to 2^53 - 1 (the largest a JSON
// number holds exactly; any other value rejects the document).
// Entries with an empty or unsafe path, a negative size or a digest that is
// not 64 characters long are dropped. Then, as the file system sees letter
// case, a path listed again is dropped after its first entry, and of the rest
// an entry is dropped that another needs as its folder ("x" beside "x/y") or
// that names another's download file ("x.part", or a path inside "x.part/").
// False (the output untouched) for a document that does not parse, has the
// wrong shape, or keeps no entry at all.
// The chunk members are optional: a malformed "packs" table drops every
// entry's chunk member, a malformed member only its own, and such entries are
// downloaded whole. So are the deltas: a malformed one drops itself alone,
// and an entry keeps kMaxEntryDeltas at most.
bool ParseManifest(std::string_view document, Manifest& out);

// The entry's delta that applies to an installed file of this size and
// SHA-256 (lower-case hexadecimal), or null.
const DeltaRef* FindDelta(const Manifest& manifest, const ManifestEntry& entry, std::uint64_t baseSize,
                          std::string_view baseSha256);

// A pack's address: "/packs/<name>.pack". Packs never change under their name.
std::wstring MakePackUrl(const std::string& name);

// True for a relative "/"-separated path that, joined to the installation
// folder, names a file inside it and nothing else: 1 to 240 units; no
// backslash, control character or any of < > : " | ? *; no leading "/" or
// empty segment; no "." or ".." segment; no segment ending in a dot or a
// space (Windows would strip those), naming a device (CON, CONIN$, COM1, ...
// with any extension) or shaped like an 8.3 alias ("~" then letters or digits
// up to a dot or the end, as in "PROGRA~1"), which the file system resolves
// to some other file's long name.
bool IsSafeManifestPath(std::wstring_view path);

// The largest manifest taken, and state file read: about 300 000 files with
// their chunk members. The feed and other documents keep kHttpMemoryCap.
inline constexpr std::uint32_t kManifestCap = 64u << 20;

// The download server's "/manifest.json" address.
std::wstring ManifestUrl();

// The entry's address: "/files/", its percent-encoded UTF-8 path, and "?v="
// with 16 digest characters so that caches see a new address per content.
std::wstring MakeFileUrl(const ManifestEntry& entry);

}  // namespace varnholt
