// The chunker: its golden cuts (shared with the publisher's tests), cuts that
// do not depend on how the bytes are handed to it, and cuts that fall back
// into step after an edit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "release/chunk_test_bytes.h"
#include "release/chunker.h"
#include "support/test_data.h"

using namespace varnholt;
using varnholt::testing::MakeTestBytes;
using varnholt::testing::RandomBytes;

namespace {

// A lone "-" stands for no chunks at all; otherwise the sizes are read as whitespace-separated
// numbers, so "4096 812" gives {4096, 812}, and reading stops at the first token that is not a
// number.
std::vector<std::uint32_t> ParseSizes(const std::string& text) {
    std::vector<std::uint32_t> sizes;
    if (text == "-") return sizes;
    std::istringstream in(text);
    for (std::uint32_t size; in >> size;) sizes.push_back(size);
    return sizes;
}

// The chunks as their contents, to compare two cuttings.
std::vector<std::string> Pieces(const std::vector<std::uint8_t>& data, const ChunkerParams& params) {
    std::vector<std::string> pieces;
    std::size_t offset = 0;
    // The offset grows by each size, so each piece begins where the one before it ended: sizes
    // 5000 and 7000 give bytes 0 to 4999 and 5000 to 11999. Comparing contents rather than sizes
    // lets the edit test ask whether a chunk existed before, wherever it now sits.
    for (const std::uint32_t size : CutIntoChunks(data.data(), data.size(), params)) {
        pieces.emplace_back(reinterpret_cast<const char*>(data.data()) + offset, size);
        offset += size;
    }
    return pieces;
}

// Each row holds the input recipe, the three sizes, the expected chunk sizes and a description;
// the trace shows the recipe and the description.
TEST(Chunker, GoldenCuts) {
    const auto rows = varnholt::testing::ReadTestTable("chunk_cuts.tsv");
    ASSERT_GE(rows.size(), 8u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 6u);
        SCOPED_TRACE(row[0] + ": " + row[5]);
        // Columns 1 to 3 fill the parameters in declaration order, the order the refusal test
        // prints as minSize, averageSize and maxSize.
        const ChunkerParams params{static_cast<std::uint32_t>(std::stoul(row[1])),
                                   static_cast<std::uint32_t>(std::stoul(row[2])),
                                   static_cast<std::uint32_t>(std::stoul(row[3]))};
        ASSERT_TRUE(IsValidChunkerParams(params));
        const std::vector<std::uint8_t> data = MakeTestBytes(row[0]);
        EXPECT_EQ(CutIntoChunks(data.data(), data.size(), params), ParseSizes(row[4]));
    }
}

TEST(Chunker, SizesStayWithinTheBounds) {
    const ChunkerParams params = kCoarseChunkerParams;
    // 8 << 20 is 8 MiB, which gives enough chunks for the mean below to be meaningful.
    const std::vector<std::uint8_t> data = RandomBytes(11, 8 << 20);
    const std::vector<std::uint32_t> sizes = CutIntoChunks(data.data(), data.size(), params);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The last chunk is whatever input is left over, so it alone may fall under the minimum;
        // every chunk, the last included, must stay within the maximum.
        if (i + 1 < sizes.size()) {
            EXPECT_GE(sizes[i], params.minSize);
        }
        EXPECT_LE(sizes[i], params.maxSize);
        total += sizes[i];
    }
    // The sizes must add up to the input, so no byte is dropped or counted twice.
    EXPECT_EQ(total, data.size());
    // About the average: the easier test after it keeps the mean within a few times.
    const double mean = static_cast<double>(total) / static_cast<double>(sizes.size());
    EXPECT_GT(mean, params.averageSize * 0.75);
    EXPECT_LT(mean, params.averageSize * 2.0);
}

TEST(Chunker, PiecesOfAnySizeCutAlike) {
    const std::vector<std::uint8_t> data = RandomBytes(12, 1 << 20);
    const ChunkerParams params = kCoarseChunkerParams;
    const std::vector<std::uint32_t> whole = CutIntoChunks(data.data(), data.size(), params);
    // The piece sizes are one byte, an odd size, either side of 4096, and one just above 64 KiB,
    // so calls end at many positions relative to a cut.
    for (const std::size_t piece : {1u, 7u, 4095u, 4096u, 65537u}) {
        SCOPED_TRACE(piece);
        Chunker chunker(params);
        std::vector<std::uint32_t> sizes;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t length = std::min(piece, data.size() - at);
            std::size_t done = 0;
            // Scan may stop at a cut before the piece is used up and reports how much it took, so
            // the rest of the piece is fed again until none is left.
            while (done < length) {
                bool cut = false;
                const std::uint32_t before = chunker.length();
                const std::size_t taken = chunker.Scan(data.data() + at + done, length - done, cut);
                // The test relies on length() counting the bytes of the chunk under way before the
                // call, so a cut chunk's size is that count plus what this call took: 3000 held
                // and 500 taken make a chunk of 3500.
                if (cut) sizes.push_back(before + static_cast<std::uint32_t>(taken));
                done += taken;
            }
            at += length;
        }
        // Bytes after the last cut form a final chunk, as the one-call cutting ends with its tail.
        if (chunker.length() != 0) sizes.push_back(chunker.length());
        EXPECT_EQ(sizes, whole);
    }
}

// An edit costs the chunks around it; before it and a little after it, the
// cuts are the old ones.
TEST(Chunker, CutsFallBackIntoStepAfterAnEdit) {
    const ChunkerParams params = kCoarseChunkerParams;
    const std::vector<std::uint8_t> old = RandomBytes(13, 4 << 20);
    const std::vector<std::uint8_t> inserted = RandomBytes(14, 5000);
    struct Edit {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Edit> edits;
    {
        std::vector<std::uint8_t> data = old;
        // The edits are 5000 new bytes at 2 MiB, 3000 bytes removed at 1 MiB, one bit flipped at 3
        // MiB, and 5000 bytes in front; each is made to a fresh copy of the old bytes.
        data.insert(data.begin() + (2 << 20), inserted.begin(), inserted.end());
        edits.push_back({"insertion", data});
    }
    {
        std::vector<std::uint8_t> data = old;
        data.erase(data.begin() + (1 << 20), data.begin() + (1 << 20) + 3000);
        edits.push_back({"deletion", data});
    }
    {
        std::vector<std::uint8_t> data = old;
        data[3 << 20] ^= 0x01;
        edits.push_back({"one flipped bit", data});
    }
    {
        std::vector<std::uint8_t> data(inserted);
        data.insert(data.end(), old.begin(), old.end());
        edits.push_back({"bytes in front", data});
    }
    const std::vector<std::string> before = Pieces(old, params);
    const std::set<std::string> known(before.begin(), before.end());
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::vector<std::string> after = Pieces(edit.data, params);
        std::size_t fresh = 0;
        // A chunk counts as fresh when its contents appear nowhere in the old cutting.
        for (const std::string& piece : after) fresh += known.count(piece) == 0;
        // At most two chunks may be lost to the edit, and at most three may be new.
        EXPECT_GE(after.size(), before.size() - 2);
        EXPECT_LE(fresh, 3u) << "of " << after.size() << " chunks";
    }
}

TEST(Chunker, InvalidSizesAreRefused) {
    struct Case {
        ChunkerParams params;
        bool valid;
    };
    // The cases fix these bounds: a minimum of 64 passes and 63 fails; the minimum must be below
    // the average and the average below the maximum; the average must be a power of two; and the
    // maximum may be at most kMaxChunkLimit.
    const Case cases[] = {
        {{4096, 16384, 65536}, true},
        {{64, 128, 129}, true},
        {{4096, 16384, kMaxChunkLimit}, true},
        {{4096, 16384, kMaxChunkLimit + 1}, false},
        {{4096, 12288, 65536}, false},  // the average not a power of two
        {{63, 16384, 65536}, false},
        {{16384, 16384, 65536}, false},
        {{4096, 65536, 65536}, false},
        {{0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidChunkerParams(c.params), c.valid)
            << c.params.minSize << " " << c.params.averageSize << " " << c.params.maxSize;
    }
}

}  // namespace
