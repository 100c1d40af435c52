#pragma once
// Making a delta (chunk_format.h) of a file against a base, for the
// publisher; the launcher only applies them (delta_decoder.h). Pure code over
// two byte ranges (the publisher's program maps the files).
//
// How it finds what to copy, in bounded memory and one pass over each file:
// a rolling hash over 16-byte windows marks content-defined anchors in the
// base, about one per kAnchorSpacing bytes (more apart for a base too large
// for the index's fixed size), and an index keeps up to four base positions
// per anchor hash. The new file is rolled the same way; at each of its
// anchors the index offers base positions, which are checked and extended
// both ways byte for byte; the one nearest to where the last match would go
// on wins (files keep their order), and a short one far away is taken only
// when its alignment keeps agreeing (a look-alike line of text does not).
// Where an exact match ends, the same alignment is followed further while
// more bytes agree than differ: code whose pointers shifted, or text with an
// edit of the same length, becomes a DIFF of mostly zeros instead of new
// bytes, and runs that agree over many bytes inside it are COPYs again. A
// few bytes added or dropped right after a match (a character on every line)
// are stepped over at once. What no match covers is an ADD.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "release/delta_decoder.h"

namespace varnholt {

inline constexpr std::uint32_t kAnchorSpacing = 16;
// At most 2^22 index slots of 8 bytes: 32 MiB whatever the base's size.
inline constexpr unsigned kMaxIndexBits = 22;

struct DeltaStats {
    std::uint64_t copied = 0;  // result bytes made by COPY
    std::uint64_t diffed = 0;  // by DIFF
    std::uint64_t added = 0;   // by ADD
    std::uint64_t instructions = 0;
    std::uint64_t size = 0;  // the delta's bytes, before compression
};

// Writes the delta of `result` against `base` to `out`, uncompressed; false
// when `out` refused a write.
bool EncodeDelta(const std::uint8_t* base, std::uint64_t baseSize, const std::uint8_t* result,
                 std::uint64_t resultSize, DeltaSink& out, DeltaStats* stats = nullptr);

// The same into memory, for tests.
std::vector<std::uint8_t> EncodeDelta(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& result,
                                      DeltaStats* stats = nullptr);

}  // namespace varnholt
