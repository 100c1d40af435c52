// Which transfer a file gets, and which requests fetch a file's chunks.
#include <gtest/gtest.h>

#include <vector>

#include "patch/transfer_plan.h"
#include "release/chunk_list.h"

using namespace varnholt;

namespace {

// Each row gives the facts about one file and the transfer ChooseTransfer must pick. The rows
// bracket the choice with numbers: for a 10 MiB file, fetching 1 MiB of chunks gives Chunks,
// fetching 9.5 MiB gives Whole, and fetching 9 MiB with 1 MiB already in a .part gives Resume. A
// delta wins only when it is smaller than the other way: 1000 bytes beats 1 MiB of chunks but
// loses to 500.
TEST(TransferPlan, ChoosesTheTransferOfEachFile) {
    // 1 << 20 is 1048576; the int shift fits before the value widens to 64 bits.
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        TransferFacts facts;
        TransferKind expected;
    };
    // size, hasChunks, listReady, singleChunk, fetchBytes, keptPartBytes
    const Case cases[] = {
        {"no chunks in the manifest", {10 * kMiB, false, false, false, 0, 0}, TransferKind::Whole},
        {"no chunks, a .part to continue", {10 * kMiB, false, false, false, 0, kMiB}, TransferKind::Resume},
        {"a small change", {10 * kMiB, true, true, false, kMiB, 0}, TransferKind::Chunks},
        {"a small change, a .part left", {10 * kMiB, true, true, false, kMiB, 5 * kMiB}, TransferKind::Chunks},
        {"nearly everything new", {10 * kMiB, true, true, false, 9 * kMiB + kMiB / 2, 0}, TransferKind::Whole},
        {"nearly everything new, a .part left", {10 * kMiB, true, true, false, 9 * kMiB, kMiB}, TransferKind::Resume},
        {"everything new but compressed to a third", {9 * kMiB, true, true, false, 3 * kMiB, 0}, TransferKind::Chunks},
        {"the chunk list did not arrive", {10 * kMiB, true, false, false, 0, 0}, TransferKind::Whole},
        {"the chunk list did not arrive, a .part left", {10 * kMiB, true, false, false, 0, 3}, TransferKind::Resume},
        {"a small file shares a request", {4000, true, false, true, 4000, 0}, TransferKind::Chunks},
        {"an empty file needs no request", {0, true, false, true, 0, 0}, TransferKind::Whole},
        {"a complete .part only needs checking", {10 * kMiB, true, true, false, 0, 10 * kMiB}, TransferKind::Chunks},
        // ..., hasDelta, deltaBytes
        {"a delta smaller than the chunks", {10 * kMiB, true, true, false, kMiB, 0, true, 1000}, TransferKind::Delta},
        {"a delta larger than the chunks the disk lacks", {10 * kMiB, true, true, false, 500, 0, true, 1000},
         TransferKind::Chunks},
        {"a delta without chunks", {10 * kMiB, false, false, false, 0, 0, true, kMiB}, TransferKind::Delta},
        {"a delta larger than the rest of a .part", {10 * kMiB, false, false, false, 0, 9 * kMiB + kMiB / 2, true, kMiB},
         TransferKind::Resume},
        {"a delta beats the rest of a .part", {10 * kMiB, false, false, false, 0, 5 * kMiB, true, kMiB},
         TransferKind::Delta},
        {"a delta of a small file", {4000, true, false, true, 4000, 0, true, 300}, TransferKind::Delta},
        {"a delta as large as the file", {10 * kMiB, false, false, false, 0, 0, true, 10 * kMiB}, TransferKind::Whole},
        {"an empty file needs no delta", {0, false, false, false, 0, 0, true, 30}, TransferKind::Whole},
    };
    // The case name is streamed into the failure message so that a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(ChooseTransfer(c.facts), c.expected) << c.name;
}

// A delta applies to a file whose bytes are its base: the file's own
// installed bytes first, else a file the run leaves in place.
TEST(TransferPlan, PicksTheDeltaOfAKnownBase) {
    // Builds a digest with every byte set to fill.
    const auto digest = [](std::uint8_t fill) {
        Digest d;
        d.fill(fill);
        return d;
    };
    // Only the low nibble of fill is used, so the string equals the hex of digest(fill) only when
    // both nibbles of fill are the same digit, as in every fill used below.
    const auto hex = [](std::uint8_t fill) {
        static constexpr char kHex[] = "0123456789abcdef";
        return std::string(64, kHex[fill & 15]);
    };
    // Builds a delta whose base is a file of baseSize bytes with the digest digest(base).
    const auto delta = [&](std::uint64_t baseSize, std::uint8_t base) {
        DeltaRef ref;
        ref.baseSize = baseSize;
        ref.baseSha256 = digest(base);
        return ref;
    };
    // Fills 0x11, 0x22 ... give digests whose hex is one repeated digit.
    DeltaBases others;
    // Registers files the run leaves in place, each with a size, a hex digest and a path; Seal is
    // called before any Pick.
    others.Add(100, hex(0x33), L"data/other.pak");
    others.Add(200, hex(0x44), L"data/big.pak");
    others.Add(100, hex(0x55), L"data/same-size.pak");
    others.Seal();
    // In the first row, delta 0's base is the file's own bytes, and delta 1's base is
    // same-size.pak. Delta 2 names other.pak's digest but a size of 300 instead of 100, so no file
    // matches it.
    const DeltaRef deltas[] = {delta(100, 0x11), delta(100, 0x55), delta(300, 0x33)};
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint64_t ownSize;
        std::string ownSha256;
        int expected;  // index into deltas, -1: none
        const wchar_t* base;
    };
    // count limits how many of deltas Pick may consider. With count 1 only delta 0 is seen, whose
    // base has size 100 and digest 0x11, so a size of 101 or a digest of 0x22 leaves nothing, and
    // count 0 offers nothing at all. An empty own digest makes Pick look past the file's own bytes
    // to the other files.
    const Case cases[] = {
        {"the file's own bytes", 3, 100, hex(0x11), 0, L"data/world.pak"},
        {"own bytes unknown: a file left in place", 3, 100, "", 1, L"data/same-size.pak"},
        {"own bytes of another release: a file left in place", 3, 100, hex(0x22), 1, L"data/same-size.pak"},
        {"own digest right, size wrong", 1, 101, hex(0x11), -1, L""},
        {"no file has the base's size and digest", 1, 100, hex(0x22), -1, L""},
        {"no delta", 0, 100, hex(0x11), -1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring base;
        // base receives the path of the chosen base: the file's own path when its own size and
        // digest match, and otherwise the path of the matching file left in place.
        const DeltaRef* picked = others.Pick(deltas, c.count, c.ownSize, c.ownSha256, L"data/world.pak", base);
        if (c.expected < 0) {
            EXPECT_EQ(picked, nullptr);
        } else {
            // The pointer must point into deltas itself, so its identity shows which entry was
            // chosen.
            EXPECT_EQ(picked, &deltas[c.expected]);
            EXPECT_EQ(base, c.base);
        }
    }
}

// PlanRanges turns an ordered list of objects (pack, offset, stored bytes) into requests [first,
// end), with end exclusive. Back to back: 8 + 100 = 108, 108 + 50 = 158 and 158 + 1 = 159 give one
// range [8, 159). A gap of exactly kMaxRangeGap bytes is fetched along, and one byte more splits
// the request. A repeated object does not grow the range, but a return to an earlier offset opens
// a new one.
TEST(TransferPlan, NeighboursShareARequest) {
    struct Case {
        const char* name;
        std::vector<ObjectRef> objects;
        std::vector<ByteRange> expected;
    };
    // Shorthand for an expected request: the pack, its first byte and its exclusive end.
    const auto r = [](std::uint32_t pack, std::uint64_t first, std::uint64_t end) { return ByteRange{pack, first, end}; };
    // In the last row, two 8 MiB objects still share one request of 16 MiB, while the third
    // object, a single byte, would make it longer and so starts a request of its own.
    const Case cases[] = {
        {"nothing to fetch", {}, {}},
        {"back to back", {{0, 8, 100}, {0, 108, 50}, {0, 158, 1}}, {r(0, 8, 159)}},
        {"a small gap is fetched too", {{0, 8, 100}, {0, 108 + kMaxRangeGap, 10}}, {r(0, 8, 118 + kMaxRangeGap)}},
        {"a larger gap is not", {{0, 8, 100}, {0, 109 + kMaxRangeGap, 10}}, {r(0, 8, 108), r(0, 109 + kMaxRangeGap, 119 + kMaxRangeGap)}},
        {"another pack", {{0, 8, 100}, {1, 108, 10}}, {r(0, 8, 108), r(1, 108, 118)}},
        {"a step back in the pack", {{0, 500, 100}, {0, 8, 10}}, {r(0, 500, 600), r(0, 8, 18)}},
        {"the same object again: a run of equal chunks", {{0, 8, 100}, {0, 8, 100}, {0, 108, 5}}, {r(0, 8, 113)}},
        {"an earlier object again", {{0, 8, 100}, {0, 108, 5}, {0, 8, 100}}, {r(0, 8, 113), r(0, 8, 108)}},
        {"no request larger than the bound",
         {{0, 8, 8u << 20}, {0, 8 + (8u << 20), 8u << 20}, {0, 8 + (16u << 20), 1}},
         {r(0, 8, 8 + (16u << 20)), r(0, 8 + (16u << 20), 9 + (16u << 20))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ByteRange> ranges = PlanRanges(c.objects);
        // The count is checked first so that the loop below never indexes past the end of
        // expected.
        ASSERT_EQ(ranges.size(), c.expected.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].pack, c.expected[i].pack) << i;
            EXPECT_EQ(ranges[i].first, c.expected[i].first) << i;
            EXPECT_EQ(ranges[i].end, c.expected[i].end) << i;
        }
    }
}

// What a ranged body becomes, however it arrives: the objects asked for, in
// order, gaps skipped, an object asked for twice in a row handed out twice.
TEST(TransferPlan, BodiesAreCutIntoTheirObjects) {
    // body[i] is i, so the first byte of each object handed out gives its offset in the body: 0,
    // 10, 10 and 200 for the objects at 1000, 1010 (twice) and 1200.
    std::vector<std::uint8_t> body(300);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i);
    // The range [1000, 1300) of a pack: objects at 1000 (10 bytes), 1010 (90,
    // twice), a gap, 1200 (100).
    const ByteRange range{0, 1000, 1300};
    const std::vector<ObjectRef> objects = {{0, 1000, 10}, {0, 1010, 90}, {0, 1010, 90}, {0, 1200, 100}};
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 10}, {10, 90}, {10, 90}, {200, 100}};
    // The body arrives one byte at a time, then in pieces of 7 that cut across object boundaries
    // (the last piece holds 300 - 42 * 7 = 6 bytes), then all at once. The splitter must hand out
    // the same objects each way.
    for (const std::size_t piece : {1u, 7u, 300u}) {
        SCOPED_TRACE(piece);
        // A fresh splitter for each way of feeding, since it keeps its place in the range across
        // Feed calls.
        RangeSplitter splitter(range, objects);
        std::vector<std::pair<std::size_t, std::size_t>> seen;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::size_t size = std::min(piece, body.size() - at);
            ASSERT_TRUE(splitter.Feed(body.data() + at, size, [&](std::size_t index, const std::uint8_t* data, std::uint32_t stored) {
                // Indexes count up by one with each delivery, the repeated object included, so
                // each index equals the number of objects already seen.
                EXPECT_EQ(index, seen.size());
                seen.emplace_back(static_cast<std::size_t>(data[0]), stored);
                return true;
            }));
        }
        // The splitter is complete only once all 300 bytes of the range have been fed.
        EXPECT_TRUE(splitter.complete());
        EXPECT_EQ(seen, expected);
    }
    {
        RangeSplitter splitter(range, objects);
        // Adds one byte past the range's end at 1300.
        std::vector<std::uint8_t> longer = body;
        longer.push_back(0);
        EXPECT_FALSE(splitter.Feed(longer.data(), longer.size(), [](std::size_t, const std::uint8_t*, std::uint32_t) { return true; }))
            << "a byte after the last object";
    }
    {
        RangeSplitter splitter(range, objects);
        // The consumer answers false at index 1, which makes Feed fail.
        EXPECT_FALSE(splitter.Feed(body.data(), body.size(), [](std::size_t index, const std::uint8_t*, std::uint32_t) {
            return index < 1;
        })) << "the consumer stops at the second object";
        // Only the object the consumer accepted counts as delivered, and the range stays
        // incomplete.
        EXPECT_EQ(splitter.delivered(), 1u);
        EXPECT_FALSE(splitter.complete());
    }
}

// `count` chunks of `size` bytes stored back to back from offset 8, with ids
// 1, 2, ...; the pack of chunk i is packOf(i).
template <typename PackOf>
std::vector<ChunkEntry> EvenChunks(std::size_t count, std::uint32_t size, PackOf packOf) {
    // Pack offsets advance by size just as the file offsets do, so consecutive chunks in the same
    // pack sit back to back.
    std::vector<ChunkEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].fileOffset = i * size;
        entries[i].size = size;
        entries[i].where = ObjectRef{packOf(i), 8 + i * size, size};
        entries[i].id[0] = static_cast<std::uint8_t>(i + 1);
    }
    return entries;
}

// The file size is the sum of the chunk sizes, because a reader refuses a list whose sizes fall
// short of it or go beyond it. The average of 512 is a power of two, which a list must also have.
// The pack digests are left at their defaults: only their count matters here, and every entry's
// pack must be below that count.
std::vector<std::uint8_t> ListOf(const std::vector<ChunkEntry>& entries, std::size_t packs) {
    ChunkListHeader header;
    for (const ChunkEntry& entry : entries) header.fileSize += entry.size;
    header.params = ChunkerParams{64, 512, 2048};
    header.idLength = 8;
    header.packs.resize(packs);
    return EncodeChunkList(header, entries);
}

// An index that wants every chunk of `entries` and finds those whose first id
// byte is in `local` in one old file, at `at`.
void IndexLocalChunks(SeedIndex& seeds, const std::vector<ChunkEntry>& entries, const std::vector<int>& local,
                      std::uint64_t at) {
    // Every chunk is wanted and SealWanted is called before any offer; a duplicate id is wanted
    // only once.
    for (const ChunkEntry& entry : entries) seeds.Want(entry.id);
    seeds.SealWanted();
    const std::uint32_t file = seeds.AddFile(L"old");
    // Each local id is offered once for each entry that carries it, always at offset at with size
    // 1000. The size must match the chunk's size for a lookup to succeed, and the first offer
    // wins.
    for (const int id : local)
        for (const ChunkEntry& entry : entries)
            if (entry.id[0] == id) seeds.Offer(file, at, 1000, entry.id);
    // Lookups find nothing until the offers are sealed.
    seeds.SealOffers();
}

// A list of ten 1000-byte chunks stored back to back in one pack (1000
// stored bytes each, from offset 8), with ids 1 to 10; some found locally.
struct ListCase {
    const char* name;
    std::vector<int> local;  // ids found in the installation
    std::uint64_t kept;      // bytes a ".part" already holds
    std::uint64_t cost;      // bytes the requests fetch
    std::size_t segments;
};

// Cost is the number of pack bytes the requests would fetch. A local chunk between fetched ones is
// still paid for as a gap, so with chunk 5 local the cost stays 10000. With chunks 1 and 10 local
// the request is [1008, 9008), which is 8000 bytes. A .part of 3000 bytes drops chunks 1 to 3. A
// .part of 3500 bytes also drops only three chunks, because chunk 4 is incomplete and is fetched
// again, which leaves 7000.
TEST(TransferPlan, CostsTheRequestsOfAList) {
    const std::vector<ChunkEntry> entries = EvenChunks(10, 1000, [](std::size_t) { return 0u; });
    const std::vector<std::uint8_t> list = ListOf(entries, 1);
    const ListCase cases[] = {
        {"nothing local: one request", {}, 0, 10000, 1},
        {"everything local: none", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0, 1},
        {"a local chunk inside: fetched along as a gap", {5}, 0, 10000, 1},
        {"the first and last local", {1, 10}, 0, 8000, 1},
        {"a .part holds the first three", {}, 3000, 7000, 1},
        {"a .part ends inside a chunk: it is fetched again", {}, 3500, 7000, 1},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        SeedIndex seeds;
        IndexLocalChunks(seeds, entries, c.local, 0);
        // A fresh source and reader for each case, since each reads the list from its start.
        MemorySource source(list.data(), list.size());
        ChunkListReader reader(source);
        std::uint64_t cost = 0;
        // CostOfChunks reports success through its return value, apart from the cost it writes
        // into cost.
        ASSERT_TRUE(CostOfChunks(reader, seeds, c.kept, cost));
        EXPECT_EQ(cost, c.cost);
    }
}

// Chunk i's pack is i / 3 % 2, which gives packs 0,0,0,1,1,1,0,0,0. A change of pack ends a
// request, so the segments start at pack offsets 8, 8 + 3 * 100 = 308 and 8 + 6 * 100 = 608.
TEST(TransferPlan, SegmentsHoldOneRequestEach) {
    // Chunks from two packs, alternating every three: each run of three is one request.
    const std::vector<ChunkEntry> entries =
        EvenChunks(9, 100, [](std::size_t i) { return static_cast<std::uint32_t>(i / 3 % 2); });
    const std::vector<std::uint8_t> list = ListOf(entries, 2);
    MemorySource source(list.data(), list.size());
    ChunkListReader reader(source);
    ChunkListHeader header;
    // The header is read before any segments are drawn from the reader.
    ASSERT_TRUE(reader.ReadHeader(header));
    SeedIndex seeds;
    // An empty seed index, so no chunk is local and every chunk must be fetched.
    SegmentReader segments(reader, seeds);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> ranges;
    std::size_t chunks = 0;
    for (ChunkSegment segment; segments.Next(segment);) {
        // With nothing local, each step of a segment has its own object to fetch.
        EXPECT_EQ(segment.objects.size(), segment.steps.size());
        ranges.emplace_back(segment.range.pack, segment.range.first);
        chunks += segment.steps.size();
    }
    // Drawing segments to the end consumes every entry of the list.
    EXPECT_TRUE(reader.complete());
    EXPECT_EQ(chunks, 9u);
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {{0, 8}, {1, 308}, {0, 608}};
    EXPECT_EQ(ranges, expected);
}

// A file that repeats chunks it lacks (the same code bundled for several
// targets): each is fetched once, and its repeats are copied from where the
// ".part" holds it, so they cost nothing and never send a request back in
// the pack. Chunks of 1000 bytes; chunk n is stored at 8 + (n - 1) * 1000.
TEST(TransferPlan, RepeatedChunksAreFetchedOnce) {
    // earlier holds, for each step after those the .part keeps, the file offset of an earlier copy
    // of the same chunk, or kNotEarlier. For the order 1, 2, 1, 3, 2 the third step copies from
    // file offset 0 and the fifth from 1000. Only chunks 1, 2 and 3 are fetched, at pack offsets
    // 8, 1008 and 2008: one request of 3000 bytes.
    struct Case {
        const char* name;
        std::vector<int> order;  // the file's chunks
        std::vector<int> local;  // found in the installation
        std::uint64_t kept;      // bytes a ".part" already holds
        std::uint64_t cost;
        std::size_t requests;
        std::vector<std::uint64_t> earlier;  // per step after the kept ones: where it is copied from
    };
    constexpr std::uint64_t no = kNotEarlier;
    // A local chunk is taken from the installation each time, so its repeats need no earlier copy.
    // With chunk 2 local in the order 1, 2, 3, the cost is still 3000 because chunk 2 lies between
    // fetched chunks.
    const Case cases[] = {
        {"each new chunk once", {1, 2, 1, 3, 2}, {}, 0, 3000, 1, {no, no, 0, no, 1000}},
        {"a run of one chunk", {1, 1, 1, 2}, {}, 0, 2000, 1, {no, 0, 0, no}},
        {"a repeated local chunk comes from the installation", {1, 2, 1}, {1}, 0, 1000, 1, {no, no, no}},
        {"a .part holds the first: its repeat is copied from there", {1, 2, 1}, {}, 1000, 1000, 1, {no, 0}},
        {"without repeats nothing changes", {1, 2, 3}, {2}, 0, 3000, 1, {no, no, no}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ChunkEntry> entries(c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            entries[i].fileOffset = i * 1000;
            entries[i].size = 1000;
            // Every repeat of a chunk points to the same object in the pack.
            entries[i].where = ObjectRef{0, 8 + (c.order[i] - 1) * 1000u, 1000};
            entries[i].id[0] = static_cast<std::uint8_t>(c.order[i]);
        }
        const std::vector<std::uint8_t> list = ListOf(entries, 1);
        SeedIndex seeds;
        // Local chunks are offered at offset 5000 of the old file.
        IndexLocalChunks(seeds, entries, c.local, 5000);

        MemorySource costSource(list.data(), list.size());
        ChunkListReader costReader(costSource);
        std::uint64_t cost = 0;
        ASSERT_TRUE(CostOfChunks(costReader, seeds, c.kept, cost));
        EXPECT_EQ(cost, c.cost);

        MemorySource source(list.data(), list.size());
        ChunkListReader reader(source);
        ChunkListHeader header;
        ASSERT_TRUE(reader.ReadHeader(header));
        SegmentReader segments(reader, seeds);
        // The steps the .part holds are skipped first. With 1000 bytes kept in the order 1, 2, 1,
        // only chunk 2 and the copy of chunk 1 from offset 0 remain. The callback answers true for
        // every entry it is given.
        segments.SkipPrefix(c.kept, [](const ChunkEntry&) { return true; });
        std::vector<std::uint64_t> earlier;
        std::size_t requests = 0;
        for (ChunkSegment segment; segments.Next(segment);) {
            // A segment whose steps are all local carries no objects and sends no request.
            if (!segment.objects.empty()) ++requests;
            for (const ChunkStep& step : segment.steps) {
                earlier.push_back(step.earlier);
                // A step counts as local exactly when it has a seed or an earlier copy.
                EXPECT_EQ(step.local(), step.seed != nullptr || step.earlier != kNotEarlier);
            }
        }
        EXPECT_TRUE(reader.complete());
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(earlier, c.earlier);
    }
}


}  // namespace
