// The zlib owner: whole streams, streams in pieces, damage, and a moved owner.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "util/inflate_stream.h"

using namespace varnholt;

namespace {

// compress2 writes a zlib stream at level 6: a header, deflate data and an Adler-32 trailer. The
// buffer starts at compressBound and is cut to the size compress2 writes back.
std::vector<std::uint8_t> Deflate(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

// 5000 lines that cycle through 97 numbers compress well and are long enough that the piecewise
// test needs many 100-byte pieces.
std::string Text() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 97) + " of the notes\n";
    return text;
}

TEST(InflateStream, InflatesExactlyAWholeStream) {
    const std::string text = Text();
    const std::vector<std::uint8_t> packed = Deflate(text);
    InflateStream stream;
    ASSERT_TRUE(stream.ok());
    std::vector<std::uint8_t> out(text.size());
    // The second round passes only if the same owner is ready for a new stream after finishing
    // one.
    for (int round = 0; round < 2; ++round) {  // the owner serves one stream after another
        ASSERT_TRUE(stream.InflateExactly(packed.data(), packed.size(), out.data(), out.size()));
        EXPECT_EQ(std::string(out.begin(), out.end()), text);
    }
    // InflateExactly succeeds only when the stream ends exactly as the output fills and all input
    // is used. A buffer one byte too large, one byte too small, or a trailing input byte each
    // fail.
    std::vector<std::uint8_t> larger(text.size() + 1);
    EXPECT_FALSE(stream.InflateExactly(packed.data(), packed.size(), larger.data(), larger.size()));
    EXPECT_FALSE(stream.InflateExactly(packed.data(), packed.size(), out.data(), out.size() - 1));
    std::vector<std::uint8_t> trailing = packed;
    trailing.push_back(0);
    EXPECT_FALSE(stream.InflateExactly(trailing.data(), trailing.size(), out.data(), out.size()));
}

TEST(InflateStream, RefusesDamage) {
    const std::string text = Text();
    const std::vector<std::uint8_t> packed = Deflate(text);
    std::vector<std::uint8_t> out(text.size());
    InflateStream stream;
    struct Case {
        const char* name;
        std::size_t at;
    };
    // The header, the middle of the data, the Adler-32 checksum at the end.
    for (const Case c : {Case{"header", 0}, Case{"data", packed.size() / 2}, Case{"checksum", packed.size() - 1}}) {
        std::vector<std::uint8_t> damaged = packed;
        // XOR with 0x10 flips a single bit at that position.
        damaged[c.at] ^= 0x10;
        EXPECT_FALSE(stream.InflateExactly(damaged.data(), damaged.size(), out.data(), out.size())) << c.name;
    }
    // Without its last byte the checksum is incomplete, so the stream never reaches its end.
    EXPECT_FALSE(stream.InflateExactly(packed.data(), packed.size() - 1, out.data(), out.size())) << "cut short";
}

TEST(InflateStream, InflatesInPieces) {
    const std::string text = Text();
    const std::vector<std::uint8_t> packed = Deflate(text);
    InflateStream first;
    InflateStream stream(std::move(first));
    // The moved-from owner reports not ok; the new owner holds the stream state.
    EXPECT_FALSE(first.ok());
    ASSERT_TRUE(stream.ok());
    std::string out;
    std::uint8_t piece[100];
    std::size_t at = 0;
    InflateStream::Result result = InflateStream::Result::More;
    while (result == InflateStream::Result::More) {
        // At most 7 input bytes per call into a 100-byte buffer, so both input and output run
        // short many times.
        const std::size_t in = std::min<std::size_t>(7, packed.size() - at);
        std::size_t consumed = 0, produced = 0;
        result = stream.Inflate(packed.data() + at, in, consumed, piece, sizeof piece, produced);
        at += consumed;
        out.append(reinterpret_cast<const char*>(piece), produced);
        // More with nothing consumed and nothing produced would loop forever, so that case fails
        // the test at once.
        ASSERT_TRUE(consumed != 0 || produced != 0 || result != InflateStream::Result::More);
    }
    EXPECT_EQ(result, InflateStream::Result::End);
    // End must come only after every packed byte has been consumed.
    EXPECT_EQ(at, packed.size());
    EXPECT_EQ(out, text);
}

}  // namespace
