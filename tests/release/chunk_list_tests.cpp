// The chunk list: the golden file that the publisher's writer makes, lists
// written and read back, and a table of damaged lists, each refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "release/chunk_list.h"
#include "support/test_data.h"

using namespace varnholt;

namespace {

// Parses pairs of hex digits into bytes, stopping at the digest's size or at the string's end.
// Bytes the string does not reach stay zero, and a pair that is not hex makes std::stoul throw.
// For example, std::string(64, 'a') gives a digest with every byte 0xaa.
Digest DigestFromHex(const std::string& hex) {
    Digest digest{};
    for (std::size_t i = 0; i < digest.size() && 2 * i + 1 < hex.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return digest;
}

// header records whether ReadHeader succeeded, and complete records whether the reader reached a
// clean end. entries holds whatever was read before any stop.
struct ReadList {
    bool header = false;
    bool complete = false;
    ChunkListHeader head;
    std::vector<ChunkEntry> entries;
};

// Reads through a source that hands out at most `piece` bytes a call.
ReadList Read(const std::vector<std::uint8_t>& bytes, std::size_t piece = 4096) {
    // Each call hands out min(capacity, piece, remaining) bytes and returns 0 once everything is
    // out. With a piece of 1, every field of the list is split across calls.
    class Trickle final : public ByteSource {
    public:
        Trickle(const std::vector<std::uint8_t>& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
        std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
            std::size_t count = std::min({capacity, piece_, bytes_.size() - at_});
            if (count) std::memcpy(buffer, bytes_.data() + at_, count);
            at_ += count;
            return count;
        }

    private:
        // Held by reference, so the vector must outlive the source; it does, since both live only
        // inside Read.
        const std::vector<std::uint8_t>& bytes_;
        std::size_t piece_;
        std::size_t at_ = 0;
    } source(bytes, piece);
    ReadList result;
    ChunkListReader reader(source);
    result.header = reader.ReadHeader(result.head);
    // When the header fails, no entries are read and complete stays false.
    if (!result.header) return result;
    for (ChunkEntry entry; reader.Next(entry);) result.entries.push_back(entry);
    // Next returning false means either the end of the list or a refusal, and complete tells the
    // two apart.
    result.complete = reader.complete();
    return result;
}

// Only the first idLength id bytes are compared, since the list stores no more than that;
// SmallEntries fills all kMaxChunkIdLength bytes.
bool SameEntry(const ChunkEntry& a, const ChunkEntry& b, std::uint32_t idLength) {
    return a.fileOffset == b.fileOffset && a.size == b.size && a.where.pack == b.where.pack &&
           a.where.offset == b.where.offset && a.where.stored == b.where.stored && std::memcmp(a.id, b.id, idLength) == 0;
}

// A list of three chunks over two packs: the second lies before the first in
// its pack (a backward step), the third in another pack.
ChunkListHeader SmallHeader() {
    ChunkListHeader header;
    // 5000 + 65536 + 4465 = 75001, the sum of the three entries' sizes, which a list must match
    // exactly.
    header.fileSize = 5000 + 70000 + 1;
    // The second entry's 65536 bytes equal maxSize, so that entry sits on the limit that the
    // damaged-list table pushes one byte past.
    header.params = ChunkerParams{4096, 16384, 65536};
    header.idLength = 16;
    header.packs = {DigestFromHex(std::string(64, 'a')), DigestFromHex(std::string(64, 'b'))};
    return header;
}

std::vector<ChunkEntry> SmallEntries() {
    std::vector<ChunkEntry> entries(3);
    // The first chunk's 5000 bytes are stored in 4000 at pack offset 100000, which lies after the
    // second chunk's offset of 8 in the same pack.
    entries[0] = ChunkEntry{0, 5000, ObjectRef{0, 100000, 4000}, {}};
    entries[1] = ChunkEntry{5000, 65536, ObjectRef{0, 8, 65536}, {}};
    entries[2] = ChunkEntry{70536, 4465, ObjectRef{1, 8, 4465}, {}};
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::uint32_t b = 0; b < kMaxChunkIdLength; ++b) entries[i].id[b] = static_cast<std::uint8_t>(i * 40 + b);
    return entries;
}

TEST(ChunkList, GoldenFileReadsAsDescribed) {
    // The binary list comes from the publisher's writer, and the table describes it row by row. A
    // file row holds the size, the id length and the three chunker sizes. Pack rows come in order.
    // Chunk rows hold the file offset, size, pack, pack offset, stored bytes and id.
    const std::vector<std::uint8_t> bytes = varnholt::testing::ReadTestData("chunk_list_golden.bin");
    ASSERT_FALSE(bytes.empty());
    std::vector<ChunkEntry> expected;
    ChunkListHeader head;
    for (const auto& row : varnholt::testing::ReadTestTable("chunk_list_golden.tsv")) {
        if (row[0] == "file") {
            head.fileSize = std::stoull(row[1]);
            head.idLength = static_cast<std::uint32_t>(std::stoul(row[2]));
            head.params = ChunkerParams{static_cast<std::uint32_t>(std::stoul(row[3])),
                                        static_cast<std::uint32_t>(std::stoul(row[4])),
                                        static_cast<std::uint32_t>(std::stoul(row[5]))};
        } else if (row[0] == "pack") {
            head.packs.push_back(DigestFromHex(row[1]));
        } else if (row[0] == "chunk") {
            ChunkEntry entry;
            entry.fileOffset = std::stoull(row[1]);
            entry.size = static_cast<std::uint32_t>(std::stoul(row[2]));
            entry.where = ObjectRef{static_cast<std::uint32_t>(std::stoul(row[3])), std::stoull(row[4]),
                                    static_cast<std::uint32_t>(std::stoul(row[5]))};
            const Digest id = DigestFromHex(row[6]);
            // The whole digest is copied into the id, and SameEntry compares only idLength bytes
            // of it.
            std::memcpy(entry.id, id.data(), id.size());
            expected.push_back(entry);
        }
    }
    // At least three chunks, so the comparison covers more than a trivial list.
    ASSERT_GE(expected.size(), 3u);
    const ReadList read = Read(bytes);
    ASSERT_TRUE(read.header);
    EXPECT_EQ(read.head.fileSize, head.fileSize);
    // The chunk count comes from the list's own header and must equal the number of chunk rows in
    // the table.
    EXPECT_EQ(read.head.chunkCount, expected.size());
    EXPECT_EQ(read.head.idLength, head.idLength);
    EXPECT_EQ(read.head.params.minSize, head.params.minSize);
    EXPECT_EQ(read.head.params.averageSize, head.params.averageSize);
    EXPECT_EQ(read.head.params.maxSize, head.params.maxSize);
    EXPECT_EQ(read.head.packs, head.packs);
    ASSERT_EQ(read.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(SameEntry(read.entries[i], expected[i], head.idLength)) << "chunk " << i;
    EXPECT_TRUE(read.complete);
    // And the launcher's writer makes the same bytes.
    head.chunkCount = expected.size();
    // Encoding the header built from the table, with its count taken from the rows, must reproduce
    // the golden bytes byte for byte.
    EXPECT_EQ(EncodeChunkList(head, expected), bytes);
}

TEST(ChunkList, WrittenListsReadBackInAnyPieces) {
    // Every id length is written and then read back in pieces of 1, 3 and 4096 bytes, so each
    // field boundary falls on a call boundary at least once.
    for (const std::uint32_t idLength : {8u, 16u, 32u}) {
        ChunkListHeader header = SmallHeader();
        header.idLength = idLength;
        const std::vector<ChunkEntry> entries = SmallEntries();
        const std::vector<std::uint8_t> bytes = EncodeChunkList(header, entries);
        for (const std::size_t piece : {1u, 3u, 4096u}) {
            SCOPED_TRACE(::testing::Message() << "id length " << idLength << ", pieces of " << piece);
            const ReadList read = Read(bytes, piece);
            ASSERT_TRUE(read.header);
            EXPECT_TRUE(read.complete);
            ASSERT_EQ(read.entries.size(), entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i)
                EXPECT_TRUE(SameEntry(read.entries[i], entries[i], idLength)) << i;
        }
    }
}

// A size of 0 with no entries still reads as a complete list, with a header that names two packs.
TEST(ChunkList, AnEmptyFileHasAnEmptyList) {
    ChunkListHeader header = SmallHeader();
    header.fileSize = 0;
    const ReadList read = Read(EncodeChunkList(header, {}));
    EXPECT_TRUE(read.header);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_TRUE(read.complete);
}

// Each case damages a good list; none may read as complete.
TEST(ChunkList, DamagedListsAreRefused) {
    const std::vector<std::uint8_t> good = EncodeChunkList(SmallHeader(), SmallEntries());
    // Entries begin after the fixed header and the two pack digests that SmallHeader names.
    const std::size_t entriesStart = kChunkListHeaderSize + 2 * kDigestBytes;
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    // Makes a damage that overwrites one byte of the encoded list.
    const auto setByte = [](std::size_t at, std::uint8_t value) -> Damage {
        return [=](std::vector<std::uint8_t>& b) { b[at] = value; };
    };
    // Makes a damage that re-encodes a changed header and entries, so the fault lies in what the
    // list says rather than in how it is written.
    const auto entriesOf = [&](std::function<void(ChunkListHeader&, std::vector<ChunkEntry>&)> change) -> Damage {
        return [=](std::vector<std::uint8_t>& b) {
            ChunkListHeader header = SmallHeader();
            std::vector<ChunkEntry> entries = SmallEntries();
            change(header, entries);
            b = EncodeChunkList(header, entries);
        };
    };
    struct Case {
        const char* name;
        Damage damage;
        // Whether the header should still read. Header damage makes ReadHeader fail, while damage
        // to the entries or to the total only shows while the entries are read.
        bool headerReads;
    };
    const Case cases[] = {
        {"another magic", setByte(0, 'X'), false},
        {"another version", setByte(4, 2), false},
        {"ids too short", setByte(5, 7), false},
        {"ids too long", setByte(5, 33), false},
        {"reserved bytes set", setByte(6, 1), false},
        {"no pack", setByte(36, 0), false},
        {"an average that is no power of two", setByte(29, 0x41), false},
        {"fewer chunks than the size needs", setByte(16, 0), false},
        {"cut inside the header", [](auto& b) { b.resize(20); }, false},
        {"cut inside the pack names", [&](auto& b) { b.resize(entriesStart - 1); }, false},
        {"cut inside an entry", [](auto& b) { b.resize(b.size() - 5); }, true},
        {"a byte after the last entry", [](auto& b) { b.push_back(0); }, true},
        {"a chunk of no bytes", entriesOf([](auto&, auto& e) { e[0].size = 0; e[1].size += 5000; }), true},
        {"a chunk over the maximum", entriesOf([](auto&, auto& e) { e[1].size = 65537; e[2].size -= 1; }), true},
        {"stored larger than the chunk", entriesOf([](auto&, auto& e) { e[0].where.stored = 5001; }), true},
        {"stored as nothing", entriesOf([](auto&, auto& e) { e[2].where.stored = 0; }), true},
        {"a pack that the list does not name", entriesOf([](auto&, auto& e) { e[2].where.pack = 2; }), true},
        {"sizes short of the file", entriesOf([](auto& h, auto&) { h.fileSize += 1; }), true},
        {"sizes beyond the file", entriesOf([](auto& h, auto&) { h.fileSize -= 1; }), true},
        {"a redundant varint byte",
         [&](auto& b) {
             // The first entry's size 5000 (0x88 0x27) written with a trailing zero byte.
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(entriesStart) + 1, 0xA7);
             // 5000 is 8 + 39 * 128, written as 0x88 0x27. The bytes become 0x88 0xA7 0x00, which
             // decode to 8 + 39 * 128 + 0 * 16384 = 5000 as well, using one byte more than needed.
             b[entriesStart + 2] = 0x00;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy of the good list.
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        const ReadList read = Read(bytes);
        EXPECT_EQ(read.header, c.headerReads);
        // No damaged list may read as complete, whether it fails at the header or later.
        EXPECT_FALSE(read.complete);
    }
}

}  // namespace
