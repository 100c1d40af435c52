// Deltas: the golden file that the publisher's tests write too, a table of
// edits made by the encoder and applied in pieces of every size, and hostile
// deltas, each refused without a read outside the base or a write past the
// result.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "release/chunk_test_bytes.h"
#include "release/delta_decoder.h"
#include "release/delta_encoder.h"
#include "support/test_data.h"

using namespace varnholt;
using varnholt::testing::MakeTestBytes;
using varnholt::testing::RandomBytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A base that refuses, and records, any read outside itself.
class TestBase final : public DeltaBase {
public:
    // The base keeps a reference, so the bytes given must outlive it; every caller here passes a
    // vector that lives through the whole call.
    explicit TestBase(const Bytes& bytes) : bytes_(bytes) {}
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        // The check compares the size with what remains after the offset instead of adding the
        // two, so a huge offset or size cannot wrap around. On 1000 bytes, offset 990 and size 20
        // fail because 20 is more than the 10 that remain.
        if (offset > bytes_.size() || size > bytes_.size() - offset) {
            outside = true;
            return false;
        }
        // This is checked after the bounds, so a read outside the base is still recorded when
        // every read is set to fail.
        if (fail) return false;
        std::memcpy(buffer, bytes_.data() + offset, size);
        return true;
    }
    // Any refused read outside the base sets this, and nothing clears it; the hostile tests expect
    // it to stay false.
    bool outside = false;
    // When set, every read inside the base fails, so a test can see the decoder report the base's
    // failure.
    bool fail = false;

private:
    const Bytes& bytes_;
};

// A sink that keeps the result, can refuse after a number of bytes, and
// refuses, and records, a read back of anything not written yet.
class TestSink final : public DeltaSink {
public:
    // A write that would take the total past the limit is refused whole, so the kept bytes never
    // exceed the limit.
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (bytes.size() + size > limit) return false;
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    // Only bytes already written may be read back; the bounds check has the same wrap-free form as
    // the base's.
    bool ReadBack(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset > bytes.size() || size > bytes.size() - offset) {
            ahead = true;
            return false;
        }
        if (failReadBack) return false;
        std::memcpy(buffer, bytes.data() + offset, size);
        return true;
    }
    Bytes bytes;
    // SIZE_MAX means the sink never refuses a write unless a test lowers it.
    std::size_t limit = SIZE_MAX;
    bool ahead = false;
    bool failReadBack = false;
};

Bytes Deflate(const Bytes& bytes, int level = 9) {
    // compressBound gives the largest output zlib may need; compress2 then sets the size to what
    // it wrote, and the buffer is cut to that. The output is a zlib stream with its own header and
    // checksum.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// As the publisher stores an object: compressed where that is smaller.
Bytes Store(const Bytes& bytes) {
    // The deflated form is kept only when it is strictly smaller; when the bytes are kept as they
    // are, ShapeFor gives equal delta and stored sizes.
    Bytes packed = Deflate(bytes);
    return packed.size() < bytes.size() ? packed : bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    // Slice takes a start and a length, not an end: Slice(text, 90005, 110000) is the 110000 bytes
    // from 90005 to the end of a 200000-byte text.
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

struct Applied {
    // The status is Bad by default, so an Apply whose StartDelta is refused reports Bad with an
    // empty result.
    DeltaStatus status = DeltaStatus::Bad;
    Bytes result;
    bool outside = false;  // a read outside the base was asked for
    bool ahead = false;    // a read back of the result beyond what was written
};

// Feeds the stored bytes `piece` at a time, then finishes.
Applied Apply(const Bytes& base, const DeltaShape& shape, const Bytes& stored, std::size_t piece) {
    TestBase reader(base);
    TestSink sink;
    DeltaDecoder decoder;
    Applied applied;
    if (!StartDelta(decoder, shape)) return applied;
    // Feeding stops as soon as the decoder leaves More, so no piece is fed after it finishes or
    // fails. FinishDelta then gives the final status, which the damaged-storage test expects to be
    // Bad when the stored bytes end early.
    for (std::size_t at = 0; at < stored.size() && decoder.status == DeltaStatus::More; at += piece)
        FeedDelta(decoder, stored.data() + at, std::min(piece, stored.size() - at), reader, sink);
    applied.status = FinishDelta(decoder);
    applied.result = sink.bytes;
    applied.outside = reader.outside;
    applied.ahead = sink.ahead;
    return applied;
}

DeltaShape ShapeFor(const Bytes& base, std::size_t resultSize, const Bytes& delta, const Bytes& stored) {
    // The shape gives the base and result sizes, the delta's uncompressed size and the size it is
    // stored at; passing the delta itself as the stored bytes makes the last two equal.
    return DeltaShape{base.size(), resultSize, static_cast<std::uint32_t>(delta.size()),
                      static_cast<std::uint32_t>(stored.size())};
}

// Delta bytes written by hand, for the golden file and for hostile cases:
// instructions gather into a block's four parts until EndBlock writes it.
class DeltaWriter {
public:
    // The header is the magic, then the version byte at offset 4 (the version case overwrites it),
    // three zero bytes, and the base and result sizes as little-endian 8-byte numbers.
    DeltaWriter(std::uint64_t baseSize, std::uint64_t resultSize) {
        for (const char c : kDeltaMagic) bytes_.push_back(static_cast<std::uint8_t>(c));
        for (const std::uint8_t b : {kDeltaVersion, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) bytes_.push_back(b);
        U64(baseSize);
        U64(resultSize);
    }
    DeltaWriter& Add(const Bytes& data) {
        // The low two bits of an instruction name its kind (0 ADD, 1 COPY, 2 DIFF, 3 REPEAT), and
        // the bits above hold the length: an ADD of 10 bytes is 40, and a COPY of 20 bytes is 81.
        Instruction(data.size() << 2);
        return New(data);
    }
    DeltaWriter& Copy(std::uint64_t position, std::uint64_t length) {
        Instruction(length << 2 | 1);
        // The address is a step from where the last COPY or DIFF ended in the base, not an
        // absolute position; COPY and DIFF share that end.
        return Address(Step(lastBaseEnd_, position, length));
    }
    DeltaWriter& Diff(std::uint64_t position, const Bytes& differences) {
        Instruction(differences.size() << 2 | 2);
        Address(Step(lastBaseEnd_, position, differences.size()));
        // The differences go to the third part, one per byte covered; an ADD's bytes go to the
        // fourth.
        parts_[2].insert(parts_[2].end(), differences.begin(), differences.end());
        return *this;
    }
    DeltaWriter& Repeat(std::uint64_t position, std::uint64_t length) {
        Instruction(length << 2 | 3);
        // A REPEAT's position lies in the result already written, so it keeps its own last end,
        // apart from the base's.
        return Address(Step(lastRepeatEnd_, position, length));
    }
    // Raw varints into a part, and raw new bytes.
    DeltaWriter& Instruction(std::uint64_t value) { return Varint(parts_[0], value); }
    // Like Instruction, Address writes the varint as given and leaves both last ends where they
    // were, so a hostile case's raw step is not tracked.
    DeltaWriter& Address(std::uint64_t value) { return Varint(parts_[1], value); }
    DeltaWriter& New(const Bytes& data) {
        parts_[3].insert(parts_[3].end(), data.begin(), data.end());
        return *this;
    }
    // Writes the block gathered so far with the sizes of its parts.
    DeltaWriter& EndBlock() {
        // The parts are sized in the order instructions, addresses, differences, new bytes, which
        // is also the order in which their bytes follow the head.
        return EndBlockAs(parts_[0].size(), parts_[1].size(), parts_[2].size(), parts_[3].size());
    }
    // The same with a head that may lie about them.
    DeltaWriter& EndBlockAs(std::uint64_t i, std::uint64_t a, std::uint64_t d, std::uint64_t n) {
        // The head is four varints, and the four parts' bytes come after it.
        for (const std::uint64_t size : {i, a, d, n}) Varint(bytes_, size);
        for (Bytes& part : parts_) {
            bytes_.insert(bytes_.end(), part.begin(), part.end());
            // The parts are emptied for the next block, but the last ends are kept, so steps carry
            // on across blocks.
            part.clear();
        }
        return *this;
    }
    DeltaWriter& Raw(const Bytes& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // The delta, with the block under way ended.
    Bytes Done() {
        // A block is ended only when it holds instructions; EndBlockAs writes any other block that
        // a hostile case needs.
        if (!parts_[0].empty()) EndBlock();
        return bytes_;
    }

private:
    // The value goes out seven bits at a time, lowest first, with the top bit set on every byte
    // but the last: 300 becomes 0xAC 0x02.
    DeltaWriter& Varint(Bytes& to, std::uint64_t value) {
        while (value >= 0x80) {
            to.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        to.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    void U64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    static std::uint64_t Step(std::uint64_t& last, std::uint64_t position, std::uint64_t length) {
        // Forward steps are even and backward steps odd. From a last end of 10, position 30 is (30
        // - 10) * 2 = 40 and position 4 is (10 - 4 - 1) * 2 + 1 = 11; a step of 0 carries on
        // exactly where the last one ended.
        const std::uint64_t step = position >= last ? (position - last) * 2 : (last - position - 1) * 2 + 1;
        // The next step counts from the end of this one's bytes.
        last = position + length;
        return step;
    }
    Bytes bytes_;
    Bytes parts_[4];
    std::uint64_t lastBaseEnd_ = 0;
    std::uint64_t lastRepeatEnd_ = 0;
};

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // The hex is read two digits at a time; an odd last digit is left out.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

TEST(DeltaFormat, GoldenFileIsWrittenAndAppliedAsDescribed) {
    Bytes base;
    Bytes expected;
    std::vector<std::vector<std::string>> steps;
    // The table has one base row naming a recipe. Each other row is a step: add with hex bytes,
    // copy with a position and length, diff with a position and hex differences, or repeat with a
    // result position and length; any other row ends a block.
    for (const auto& row : varnholt::testing::ReadTestTable("delta_golden.tsv")) {
        if (row[0] == "base") base = MakeTestBytes(row[1]);
        else steps.push_back(row);
    }
    ASSERT_FALSE(base.empty());
    // The expected result is built from the steps without the writer, so the golden file, the
    // writer and the decoder are each checked against it.
    for (const auto& step : steps) {
        if (step[0] == "add") {
            const Bytes data = FromHex(step[1]);
            expected.insert(expected.end(), data.begin(), data.end());
        } else if (step[0] == "copy") {
            const Bytes data = Slice(base, std::stoul(step[1]), std::stoul(step[2]));
            expected.insert(expected.end(), data.begin(), data.end());
        } else if (step[0] == "diff") {
            const Bytes diff = FromHex(step[2]);
            // The carry starts at zero for each DIFF and passes from byte to byte through
            // AddWithCarry, so one byte's difference can change the next, as the two checks after
            // the writer show.
            int carry = 0;
            for (std::size_t i = 0; i < diff.size(); ++i)
                expected.push_back(AddWithCarry(base[std::stoul(step[1]) + i], diff[i], carry));
        } else if (step[0] == "repeat") {
            // Byte by byte, so that a run into the bytes it makes repeats them.
            for (std::size_t i = 0; i < std::stoul(step[2]); ++i) expected.push_back(expected[std::stoul(step[1]) + i]);
        }
    }
    // The header's result size is the size just built.
    DeltaWriter writer(base.size(), expected.size());
    for (const auto& step : steps) {
        if (step[0] == "add") writer.Add(FromHex(step[1]));
        else if (step[0] == "copy") writer.Copy(std::stoul(step[1]), std::stoul(step[2]));
        else if (step[0] == "diff") writer.Diff(std::stoul(step[1]), FromHex(step[2]));
        else if (step[0] == "repeat") writer.Repeat(std::stoul(step[1]), std::stoul(step[2]));
        else writer.EndBlock();
    }
    const Bytes golden = varnholt::testing::ReadTestData("delta_golden.bin");
    // The writer must reproduce the published file byte for byte, which ties the writer to the
    // format the publisher's tests write.
    EXPECT_EQ(writer.Done(), golden);
    // The borrow: the difference 0x80 takes the byte below zero, and the
    // byte after it gives one.
    EXPECT_EQ(expected[72], static_cast<std::uint8_t>(base[304] + 0x80));
    EXPECT_EQ(expected[73], static_cast<std::uint8_t>(base[305] - 1));
    // The golden delta must apply both as it is and deflated, fed five bytes at a time.
    for (const Bytes& stored : {golden, Deflate(golden)}) {
        const Applied applied = Apply(base, ShapeFor(base, expected.size(), golden, stored), stored, 5);
        EXPECT_EQ(applied.status, DeltaStatus::Done);
        EXPECT_EQ(applied.result, expected);
    }
}

// Each pair is encoded, compressed and applied whole and in pieces of 1 and
// 7 bytes (every boundary inside an instruction's head and data), and also
// stored as it is. `maxDelta` bounds the stored delta: a small change costs
// little.
TEST(DeltaCodec, TableOfEditsComesBackExactly) {
    const Bytes text = MakeTestBytes("text:21:200000");
    const Bytes random = RandomBytes(5, 150000);
    // Code whose 4-byte pointers all moved by 0x40: little new, much shifted.
    Bytes code = RandomBytes(9, 120000);
    Bytes shifted = code;
    // Every 24th byte grows by 0x40 and wraps past 0xFF; every other byte stays as it was.
    for (std::size_t i = 0; i + 4 <= shifted.size(); i += 24) shifted[i] = static_cast<std::uint8_t>(shifted[i] + 0x40);
    struct Case {
        const char* name;
        Bytes base;
        Bytes result;
        std::size_t maxDelta;
    };
    // Each bound allows under 100 bytes where only a few bytes differ or existing bytes are
    // rearranged, and about the new bytes' own size where new bytes come in. "a move" puts the
    // last 80000 bytes first, and the 17-byte case drops only the first byte.
    const Case cases[] = {
        {"identical", text, text, 64},
        {"an edit in place", text, Concat({Slice(text, 0, 90000), FromHex("4142434445"), Slice(text, 90005, 110000)}), 96},
        {"an insertion", text, Concat({Slice(text, 0, 5000), random, Slice(text, 5000, 195000)}), 151000},
        {"a deletion", text, Concat({Slice(text, 0, 70000), Slice(text, 90000, 110000)}), 96},
        {"a move", text, Concat({Slice(text, 120000, 80000), Slice(text, 0, 120000)}), 96},
        {"grown", text, Concat({text, Slice(random, 0, 3000)}), 3100},
        {"shrunk", text, Slice(text, 0, 150000), 64},
        {"to an empty file", text, {}, 64},
        {"from an empty base", {}, Slice(text, 0, 5000), 5100},
        {"both empty", {}, {}, 64},
        {"unrelated", random, text, 201000},
        {"shifted pointers", code, shifted, 20000},
        {"a byte before the end of one 4-byte word", Slice(random, 0, 17), Slice(random, 1, 16), 64},
        {"new bytes repeated", text, Concat({Slice(random, 0, 4000), Slice(text, 0, 1000), Slice(random, 0, 4000)}), 4200},
        {"a pattern that repeats itself", {}, Concat({FromHex("0102030405"), Bytes(100000, 7)}), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeltaStats stats;
        const Bytes delta = EncodeDelta(c.base, c.result, &stats);
        // The four counts must add up to the result's size, so each result byte is accounted to
        // one kind of instruction.
        EXPECT_EQ(stats.copied + stats.diffed + stats.added + stats.repeated, c.result.size());
        const Bytes stored = Store(delta);
        // The bound applies to what is stored, compressed or not, beyond the header.
        EXPECT_LE(stored.size(), c.maxDelta + kDeltaHeaderSize);
        // A piece larger than the stored bytes feeds them in one call, while pieces of 1 and 7 put
        // a boundary at every offset.
        for (const std::size_t piece : {stored.size() + 1, std::size_t{1}, std::size_t{7}}) {
            const Applied applied = Apply(c.base, ShapeFor(c.base, c.result.size(), delta, stored), stored, piece);
            ASSERT_EQ(applied.status, DeltaStatus::Done) << "piece " << piece;
            EXPECT_TRUE(applied.result == c.result) << "piece " << piece;
            // No case may read back result bytes that are not written yet, even for its REPEATs.
            EXPECT_FALSE(applied.ahead);
        }
        // The uncompressed delta is applied too, with both stored sizes equal.
        const Applied plain = Apply(c.base, ShapeFor(c.base, c.result.size(), delta, delta), delta, 4096);
        EXPECT_EQ(plain.status, DeltaStatus::Done);
        EXPECT_TRUE(plain.result == c.result);
    }
}

// What an executable's delta is made of: DIFFs of small differences, which
// compress to a fraction of the new bytes they stand for.
TEST(DeltaCodec, ShiftedPointersBecomeDifferencesThatCompress) {
    Bytes code = RandomBytes(9, 400000);
    Bytes shifted = code;
    // This is the table's shifted-pointer edit, on 400000 bytes.
    for (std::size_t i = 0; i + 4 <= shifted.size(); i += 24) shifted[i] = static_cast<std::uint8_t>(shifted[i] + 0x40);
    DeltaStats stats;
    const Bytes delta = EncodeDelta(code, shifted, &stats);
    // Over 90% of the result must come from DIFFs and under 64 bytes from ADDs, and the deflated
    // delta must be under 5% of the result, which is 20000 bytes.
    EXPECT_GT(stats.diffed, shifted.size() * 9 / 10);
    EXPECT_LT(stats.added, 64u);
    EXPECT_LT(Deflate(delta).size(), shifted.size() / 20);
}

// A source file that an archive holds several times, whose line endings all
// changed: the first copy costs its "\r"s, the others a reference each.
TEST(DeltaCodec, ContentRepeatedInTheResultIsPaidForOnce) {
    const Bytes source = MakeTestBytes("text:31:30000");
    Bytes crlf;
    for (const std::uint8_t byte : source) {
        // Each newline gets a carriage return before it, so the copy grows by one byte per line.
        if (byte == '\n') crlf.push_back('\r');
        crlf.push_back(byte);
    }
    const Bytes other = MakeTestBytes("text:32:20000");
    const Bytes base = Concat({source, other, source, other, source});
    // In once only the first of the base's three copies of the source changes; in thrice all three
    // change the same way.
    const Bytes once = Concat({crlf, other, source, other, source});
    const Bytes thrice = Concat({crlf, other, crlf, other, crlf});
    DeltaStats stats;
    const std::size_t onceSize = Deflate(EncodeDelta(base, once)).size();
    const Bytes delta = EncodeDelta(base, thrice, &stats);
    // The second and third changed copies must come from REPEATs of the first, short of both in
    // full by at most 64 bytes.
    EXPECT_GE(stats.repeated, 2 * crlf.size() - 64);
    // Changing all three copies may cost at most 256 compressed bytes more than changing one.
    EXPECT_LT(Deflate(delta).size(), onceSize + 256);
    // The whole of the first copy's "\r"s is far more than a reference.
    EXPECT_GT(onceSize, 600u);
}

TEST(DeltaCodec, WrongBaseIsRefusedBeforeAnyByteIsWritten) {
    DeltaRef delta;
    delta.baseSize = 600;
    // The digest bytes are 0, 9, 18 and so on, which the loop below writes as lowercase hex.
    for (std::size_t i = 0; i < kDigestBytes; ++i) delta.baseSha256[i] = static_cast<std::uint8_t>(i * 9);
    std::string hex;
    static const char kHex[] = "0123456789abcdef";
    for (const std::uint8_t byte : delta.baseSha256) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    std::string otherDigest = hex;
    // Only the last hex digit differs.
    otherDigest[63] = otherDigest[63] == '0' ? '1' : '0';
    EXPECT_TRUE(DeltaAppliesTo(delta, 600, hex));
    EXPECT_FALSE(DeltaAppliesTo(delta, 600, otherDigest));
    EXPECT_FALSE(DeltaAppliesTo(delta, 601, hex));
    // The match is exact, so uppercase hex, a digit short and an empty digest are all refused.
    EXPECT_FALSE(DeltaAppliesTo(delta, 600, upper));
    EXPECT_FALSE(DeltaAppliesTo(delta, 600, hex.substr(1)));
    EXPECT_FALSE(DeltaAppliesTo(delta, 600, ""));

    // A base of the right size and other bytes: the sizes agree, so only the
    // digest check above tells; the decoder itself makes the wrong result.
    const Bytes base = MakeTestBytes("text:1:600");
    // The result is the base with one zero byte inserted at position 300.
    const Bytes result = Concat({Slice(base, 0, 300), FromHex("00"), Slice(base, 300, 300)});
    const Bytes delta2 = EncodeDelta(base, result);
    const Bytes other = MakeTestBytes("text:2:600");
    // Applied to another base of the same size, the delta completes and gives a different result:
    // nothing in the delta itself catches the wrong base.
    const Applied applied = Apply(other, ShapeFor(other, result.size(), delta2, delta2), delta2, 64);
    EXPECT_EQ(applied.status, DeltaStatus::Done);
    EXPECT_NE(applied.result, result);
}

// Hand-made deltas that break one rule each. None reads outside the base,
// reads back what was not written, or writes past the result; each ends Bad.
TEST(DeltaDecoder, RefusesHostileDeltas) {
    const Bytes base = MakeTestBytes("text:4:1000");
    const Bytes ten = Slice(base, 0, 10);
    struct Case {
        const char* name;
        Bytes delta;
        std::uint64_t resultSize;
        std::uint64_t baseSize;  // the shape's; the header says what the writer says
    };
    using W = DeltaWriter;
    // Worked steps: Address(2002) is even, so it moves 1001 forward from 0, past a 1000-byte base.
    // After Copy(0, 10) the last end is 10, and the odd Address(21) goes back 10 + 1 to position
    // -1. A REPEAT address of 1 from a last end of 0 also means -1.
    const Case cases[] = {
        {"a COPY past the base's end", W(1000, 20).Copy(990, 20).Done(), 20, 1000},
        {"a COPY that starts past the base", W(1000, 10).Instruction(10 << 2 | 1).Address(2002).Done(), 10, 1000},
        {"a step back before the base's start", W(1000, 20).Copy(0, 10).Instruction(10 << 2 | 1).Address(21).Done(), 20,
         1000},
        {"a DIFF past the base's end", W(1000, 10).Diff(995, ten).Done(), 10, 1000},
        {"a length past the result's size", W(1000, 10).Copy(0, 11).Done(), 10, 1000},
        {"a huge ADD", W(1000, 1ull << 40).Instruction((1ull << 40) << 2).Done(), 1ull << 40, 1000},
        {"an ADD longer than its block's new bytes", W(1000, 20).Instruction(20 << 2).New(ten).Done(), 20, 1000},
        {"an ADD that needs the next block's new bytes",
         W(1000, 20).Instruction(20 << 2).New(ten).EndBlock().Add(ten).Done(), 20, 1000},
        {"a DIFF longer than its block's differences", W(1000, 10).Instruction(10 << 2 | 2).Address(0).Done(), 10, 1000},
        {"an instruction of length 0", W(1000, 10).Instruction(1).Copy(0, 10).Done(), 10, 1000},
        {"a REPEAT before anything is written", W(1000, 10).Repeat(0, 10).Done(), 10, 1000},
        {"a REPEAT of bytes not written yet", W(1000, 20).Copy(0, 10).Repeat(10, 10).Done(), 20, 1000},
        {"a REPEAT before the result's start", W(1000, 20).Copy(0, 10).Instruction(10 << 2 | 3).Address(1).Done(), 20,
         1000},
        {"a varint with a redundant zero byte", W(1000, 10).Instruction(0x80 | (10 << 2 | 1)).Instruction(0).Address(0).Done(),
         10, 1000},
        {"an address left over in the block", W(1000, 10).Copy(0, 10).Address(0).Done(), 10, 1000},
        {"a new byte left over in the block", W(1000, 10).Copy(0, 10).New(FromHex("00")).Done(), 10, 1000},
        {"a block of no instructions", W(1000, 10).EndBlockAs(0, 0, 0, 0).Copy(0, 10).Done(), 10, 1000},
        {"a block larger than a block may be", W(1000, 10).Copy(0, 10).EndBlockAs(kMaxDeltaBlock + 1, 0, 0, 0).Done(), 10,
         1000},
        {"a block head that says more than follows", W(1000, 10).Copy(0, 10).EndBlockAs(2, 1, 0, 0).Done(), 10, 1000},
        {"a block after the result is complete", W(1000, 10).Copy(0, 10).EndBlock().Add(ten).Done(), 10, 1000},
        {"bytes after the block that completes the result", W(1000, 10).Copy(0, 10).EndBlock().Raw(FromHex("00")).Done(),
         10, 1000},
        {"a result shorter than stated", W(1000, 20).Copy(0, 10).Done(), 20, 1000},
        {"a header for another base size", W(999, 10).Copy(0, 10).Done(), 10, 1000},
        {"a header for another result size", W(1000, 11).Copy(0, 10).Done(), 10, 1000},
        {"another version", [] { Bytes b = W(1000, 10).Copy(0, 10).Done(); b[4] = 1; return b; }(), 10, 1000},
        {"a header cut short", Slice(W(1000, 0).Done(), 0, 20), 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each hostile delta is tried as it is and, when deflate makes it smaller, compressed as
        // well.
        const Bytes packed = Deflate(c.delta);
        std::vector<Bytes> forms{c.delta};
        if (packed.size() < c.delta.size()) forms.push_back(packed);
        for (const Bytes& stored : forms) {
            // The shape's delta and stored sizes agree with the bytes, while its base and result
            // sizes come from the case; that is how the header cases disagree with it.
            const DeltaShape shape{c.baseSize, c.resultSize, static_cast<std::uint32_t>(c.delta.size()),
                                   static_cast<std::uint32_t>(stored.size())};
            // Three-byte pieces split varints and block heads across calls.
            const Applied applied = Apply(base, shape, stored, 3);
            EXPECT_EQ(applied.status, DeltaStatus::Bad);
            EXPECT_FALSE(applied.outside);
            EXPECT_FALSE(applied.ahead);
            // Whatever was written before the refusal stays within the stated result size.
            EXPECT_LE(applied.result.size(), c.resultSize);
        }
    }
}

TEST(DeltaDecoder, RefusesDamagedStorage) {
    const Bytes base = MakeTestBytes("text:8:50000");
    const Bytes result = Concat({Slice(base, 0, 20000), MakeTestBytes("text:3:2000"), Slice(base, 25000, 25000)});
    const Bytes delta = EncodeDelta(base, result);
    const Bytes stored = Deflate(delta);
    const DeltaShape shape = ShapeFor(base, result.size(), delta, stored);
    // The cut tests below need a deflated form, and Deflate's output is used here only because it
    // is smaller.
    ASSERT_LT(stored.size(), delta.size());
    ASSERT_EQ(Apply(base, shape, stored, 100).status, DeltaStatus::Done);

    // Cut anywhere, it stops short; stored as it is, too.
    for (std::size_t cut = 0; cut < stored.size(); cut += 1 + cut / 8) {
        // The shape still states the full sizes, so every cut leaves the stored bytes short of
        // what the shape promises.
        DeltaShape cutShape = shape;
        EXPECT_EQ(Apply(base, cutShape, Slice(stored, 0, cut), 100).status, DeltaStatus::Bad) << cut;
    }
    // The same cuts are made through the uncompressed delta.
    for (std::size_t cut = 0; cut < delta.size(); cut += 1 + cut / 8)
        EXPECT_EQ(Apply(base, ShapeFor(base, result.size(), delta, delta), Slice(delta, 0, cut), 100).status,
                  DeltaStatus::Bad)
            << cut;

    struct Case {
        const char* name;
        Bytes stored;
        DeltaShape shape;
    };
    const Bytes garbage = FromHex("00112233");
    // These are 64 << 20 zero bytes; the case below states the delta as only 4096 bytes, far below
    // what the stream inflates to.
    const Bytes bomb = Deflate(Bytes(64u << 20, 0), 9);
    const Case cases[] = {
        {"bytes after the zlib stream", Concat({stored, garbage}),
         ShapeFor(base, result.size(), delta, Concat({stored, garbage}))},
        {"a stated size above the delta's", stored, DeltaShape{base.size(), result.size(),
                                                               static_cast<std::uint32_t>(delta.size() + 1),
                                                               static_cast<std::uint32_t>(stored.size())}},
        {"a stated size below the delta's", stored, DeltaShape{base.size(), result.size(),
                                                               static_cast<std::uint32_t>(delta.size() - 1),
                                                               static_cast<std::uint32_t>(stored.size())}},
        {"a damaged byte in the stream", [&] { Bytes b = stored; b[b.size() / 2] ^= 0x55; return b; }(), shape},
        {"a damaged checksum", [&] { Bytes b = stored; b.back() ^= 1; return b; }(), shape},
        // 64 MiB of zeros in 64 KiB: the decoder stops at the stated size.
        {"a zlib bomb", bomb, DeltaShape{base.size(), result.size(), 4096, static_cast<std::uint32_t>(bomb.size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Applied applied = Apply(base, c.shape, c.stored, 4096);
        EXPECT_EQ(applied.status, DeltaStatus::Bad);
        // Damaged storage must never lead to a read outside the base.
        EXPECT_FALSE(applied.outside);
    }
    DeltaShape impossible = shape;
    // A stored size above the delta's own size is refused before any byte is fed.
    impossible.stored = impossible.size + 1;
    DeltaDecoder decoder;
    EXPECT_FALSE(StartDelta(decoder, impossible));
    // Sizes below the header's size cannot hold a delta and are refused too.
    impossible = DeltaShape{0, 0, kDeltaHeaderSize - 1, kDeltaHeaderSize - 1};
    EXPECT_FALSE(StartDelta(decoder, impossible));
}

TEST(DeltaDecoder, ReportsTheBaseAndTheSinkAndNothingAfterTheEnd) {
    const Bytes base = MakeTestBytes("text:6:300000");
    const Bytes result = Concat({Slice(base, 100000, 200000), FromHex("0102"), Slice(base, 0, 100000)});
    const Bytes delta = EncodeDelta(base, result);
    const Bytes stored = Store(delta);
    const DeltaShape shape = ShapeFor(base, result.size(), delta, stored);

    TestBase failing(base);
    // Every read inside the base now fails, and ApplyDelta reports the base as the cause, not the
    // delta.
    failing.fail = true;
    TestSink sink;
    EXPECT_EQ(ApplyDelta(shape, stored.data(), stored.size(), failing, sink), DeltaStatus::BaseFailed);

    TestBase reader(base);
    TestSink full;
    // The result here is 300002 bytes, so the limit of 150000 is reached part way; the sink's
    // refusal is reported, and nothing past the limit is kept.
    full.limit = 150000;
    EXPECT_EQ(ApplyDelta(shape, stored.data(), stored.size(), reader, full), DeltaStatus::SinkFailed);
    EXPECT_LE(full.bytes.size(), 150000u);

    // The result read back for a REPEAT fails: the sink's failure too.
    const Bytes repeat = DeltaWriter(base.size(), 20).Copy(0, 10).Repeat(0, 10).Done();
    TestSink unreadable;
    unreadable.failReadBack = true;
    EXPECT_EQ(ApplyDelta(ShapeFor(base, 20, repeat, repeat), repeat.data(), repeat.size(), reader, unreadable),
              DeltaStatus::SinkFailed);

    DeltaDecoder decoder;
    TestSink good;
    ASSERT_TRUE(StartDelta(decoder, shape));
    EXPECT_EQ(FeedDelta(decoder, stored.data(), stored.size(), reader, good), DeltaStatus::Done);
    // Once done, written equals the result's size.
    EXPECT_EQ(decoder.written, result.size());
    // Any byte fed after Done is Bad, and so is any finish after that.
    EXPECT_EQ(FeedDelta(decoder, stored.data(), 1, reader, good), DeltaStatus::Bad);
    EXPECT_EQ(FinishDelta(decoder), DeltaStatus::Bad);
}
