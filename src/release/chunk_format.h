#pragma once
// The chunk store of a release, on disk and on the wire: every record that
// the publisher (tools/publish) writes and the launcher reads, in one place.
// Golden files in tests/data pin it; both sides test against them.
//
// A release folder holds, beside manifest.json and files/:
//
//   packs/<name>.pack   immutable packs of objects; <name> is the SHA-256 of
//                       the pack's bytes in lower-case hexadecimal
//
// Objects. An object is a run of bytes inside a pack, found by a reference:
// (pack, offset, stored length), and described by its size and its id, the
// SHA-256 of its bytes. It is stored compressed exactly when its stored
// length is smaller than its size: a zlib stream (RFC 1950: header, deflate,
// Adler-32) of the object's bytes, which the publisher keeps only where it is
// smaller. Stored length equal to the size: the bytes as they are. Larger:
// invalid. Nothing inside a pack says where an object begins or ends; only
// references do, so a reader asks for exactly the bytes it needs.
//
// There are three kinds of object: chunks, the pieces that files are cut
// into; chunk lists, which say how one file is put together from chunks; and
// deltas, which make one file from another (its base) and a few new bytes.
//
// Pack, version 1:
//
//   offset  size  field
//   0       8     magic "VHPACK\r\n" (the line ending catches a text-mode copy)
//   8       ...   objects back to back, from offset kPackHeaderSize on
//
// Chunk list, version 1 (its object id is the "list" digest of the manifest
// entry; integers little-endian; "varint" is LEB128: 7 bits a byte, low bits
// first, the top bit set on every byte but the last, at most 10 bytes, no
// redundant trailing zero byte):
//
//   offset  size      field
//   0       4         magic "VHCL"
//   4       1         version, 1
//   5       1         id length L, 8 to 32: how many leading bytes of each
//                     chunk's SHA-256 the list keeps
//   6       2         0
//   8       8         file size
//   16      8         chunk count
//   24      4         minimum chunk size, the cut parameters (Chunker)
//   28      4         average chunk size
//   32      4         maximum chunk size
//   36      4         pack count P, 1 to kMaxListPacks
//   40      32 * P    the packs' names as raw SHA-256 digests
//   then, chunk count times, in file order:
//           varint    chunk size, 1 to the maximum chunk size
//           varint    stored length, 1 to the chunk size
//           varint    pack: index into the list's pack names
//           varint    where: in the same pack as the entry before it, the
//                     zigzag-coded distance from the end of that entry's
//                     stored bytes (0: right after it); otherwise the offset
//                     itself. Zigzag: 2n for n >= 0, -2n - 1 for n < 0.
//           L bytes   the chunk's id, the first L bytes of its SHA-256
//   nothing after the last entry; the chunk sizes add up to the file size.
//
// Delta, version 2 (integers little-endian, varints as in the chunk list).
// A reader holds one block of it at a time: every instruction is checked
// against the base's size, the result made so far, the result's size and
// the bytes left in its block before it acts, and the result is written in
// order.
//
//   offset  size      field
//   0       4         magic "VHDL"
//   4       1         version, 2
//   5       3         0
//   8       8         base size: the delta applies to a base of exactly this size
//   16      8         result size
//   24      ...       blocks, until the result is complete; each:
//           varint    I, instruction bytes, 1 or more
//           varint    A, address bytes
//           varint    D, difference bytes
//           varint    N, new bytes
//                     (I + A + D + N at most kMaxDeltaBlock)
//           I bytes   instructions, each a varint: length << 2 | kind, length 1 or more
//             kind 0  ADD: the next length new bytes
//             kind 1  COPY: length bytes of the base at the next address
//             kind 2  DIFF: length bytes of the base at the next address,
//                     each with the next difference byte added as a signed
//                     digit with carries (AddWithCarry in delta_decoder.h,
//                     the carry 0 at the start of each DIFF): code whose
//                     pointers shifted gives mostly zeros, which compress to
//                     almost nothing
//             kind 3  REPEAT: length bytes of the result itself, from the
//                     next address on; it starts before the byte being made
//                     and may run into the bytes it makes (a pattern repeated)
//           A bytes   addresses, a varint for each COPY, DIFF and REPEAT in
//                     turn: the zigzag-coded distance from the end of the last
//                     COPY or DIFF in the base (from 0 for the first), or for
//                     a REPEAT from the end of the last REPEAT in the result
//           D bytes   the DIFFs' difference bytes, in turn
//           N bytes   the ADDs' new bytes, in turn
//           Each block's instructions use up its four parts exactly; an
//           instruction never spans two blocks. Keeping the parts apart lets
//           the compressor code like with like.
//   nothing after the block that completes the result.
// The object is stored like any other: usually compressed (zlib).
//
// The manifest (manifest.json, signed as a whole) refers to these with
// optional members that older launchers ignore:
//
//   root    "packs": ["<name>", ...]   every pack the release uses
//   entry   "chunk": [pack, offset, stored length]
//               the file is one chunk: its id is the file's "sha256" and its
//               size the file's "size" (a small file)
//           "list": [pack, offset, stored length, size, "<sha256>"]
//               the file's chunk list object, its size and its full SHA-256
//           "delta": [[pack, offset, stored length, size, "<sha256>",
//                      base size, "<base sha256>"], ...]
//               deltas that make this file from an older release's file, one
//               per base (at most kMaxEntryDeltas): the delta object, its
//               size and SHA-256, and the size and SHA-256 of the base it
//               applies to. Beside "chunk" or "list", or alone.
//   "pack" in each is an index into the root's "packs".
//
// Addresses: "<base>/packs/<name>.pack". A pack never changes under its name,
// so caches may keep it for ever, as they may "<base>/files/<path>?v=...".

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnholt {

inline constexpr char kPackMagic[8] = {'V', 'H', 'P', 'A', 'C', 'K', '\r', '\n'};
inline constexpr std::uint64_t kPackHeaderSize = 8;

inline constexpr char kChunkListMagic[4] = {'V', 'H', 'C', 'L'};
inline constexpr std::uint8_t kChunkListVersion = 1;
inline constexpr std::size_t kChunkListHeaderSize = 40;
inline constexpr std::uint32_t kMinChunkIdLength = 8;
inline constexpr std::uint32_t kMaxChunkIdLength = 32;
inline constexpr std::uint32_t kMaxListPacks = 65536;
inline constexpr std::size_t kDigestBytes = 32;
using Digest = std::array<std::uint8_t, kDigestBytes>;

// Where the content-defined cuts fall (see chunker.h). The average is a power
// of two; the minimum is at least 64 bytes and below the average, the maximum
// above it and at most kMaxChunkLimit.
struct ChunkerParams {
    std::uint32_t minSize;
    std::uint32_t averageSize;
    std::uint32_t maxSize;
};
inline constexpr std::uint32_t kMaxChunkLimit = 16u << 20;

// What the publisher cuts with unless told otherwise, chosen per file by
// measuring the patch benchmark's pairs (bench/run-delta.sh): content that
// compresses (text, scripts) changes by small scattered edits, where fine
// chunks cost little once compressed; content that does not (packed assets)
// changes by whole assets, where coarser chunks keep the list small.
inline constexpr ChunkerParams kFineChunkerParams{2048, 8192, 32768};
inline constexpr ChunkerParams kCoarseChunkerParams{8192, 32768, 131072};
inline constexpr std::uint32_t kDefaultChunkIdLength = 8;

// A run of bytes in a pack. The offset comes first so that the reference
// takes 16 bytes: a manifest of many files holds one per file.
struct ObjectRef {
    constexpr ObjectRef() = default;
    constexpr ObjectRef(std::uint32_t inPack, std::uint64_t atOffset, std::uint32_t storedBytes)
        : offset(atOffset), pack(inPack), stored(storedBytes) {}

    std::uint64_t offset = 0;
    std::uint32_t pack = 0;  // index into the pack names of whoever refers
    std::uint32_t stored = 0;
};

// One chunk of a file as a chunk list describes it.
struct ChunkEntry {
    std::uint64_t fileOffset = 0;  // where the chunk begins in the file
    std::uint32_t size = 0;
    ObjectRef where;
    std::uint8_t id[kMaxChunkIdLength] = {};  // the first idLength bytes count
};

inline bool IsCompressed(const ObjectRef& ref, std::uint32_t size) { return ref.stored < size; }

inline constexpr char kDeltaMagic[4] = {'V', 'H', 'D', 'L'};
inline constexpr std::uint8_t kDeltaVersion = 2;
inline constexpr std::size_t kDeltaHeaderSize = 24;
inline constexpr std::uint32_t kMaxEntryDeltas = 8;
enum class DeltaOp : std::uint8_t { Add = 0, Copy = 1, Diff = 2, Repeat = 3 };
// The parts of one block together, and the most its four varints take.
inline constexpr std::size_t kMaxDeltaBlock = 1u << 20;
inline constexpr std::size_t kMaxDeltaBlockHead = 4 * 10;

// A delta as the manifest names it.
struct DeltaRef {
    ObjectRef where;  // the delta object; pack indexes the manifest's packs
    std::uint32_t size = 0;  // the object's bytes, inflated
    std::uint64_t baseSize = 0;
    Digest sha256{};      // of the object's bytes
    Digest baseSha256{};  // of the base file
};

}  // namespace varnholt
