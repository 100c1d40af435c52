#pragma once
// Making a delta (chunk_format.h) of a file against a base, for the
// publisher; the launcher only applies them (delta_decoder.h). Pure code over
// two byte ranges (the publisher's program maps the files).
//
// How it finds what to copy, in bounded memory: a rolling hash over 16-byte
// windows picks content-defined anchors, in the base before it starts and in
// the result as it is described, and two indexes of fixed greatest size keep
// a few positions per anchor hash (every position of a small base is an
// anchor; a large one has one in so many bytes that the index stays within
// its size). At each byte of the result it first tries the alignments it
// already follows (right where the last COPY or REPEAT stopped, and as far on
// as the result went since), then, at an anchor, the positions the indexes
// offer; the match that covers most for its cost wins, extended back over the
// bytes not yet described. A match is then followed through edits: a few
// bytes added, dropped or replaced (a "\r" before every "\n", a changed
// number) are stepped over to the nearest place where the two agree again,
// and where most bytes of the base's alignment agree (code whose pointers
// moved) they become a DIFF of small differences. Text that the result
// already holds once (the same source in several places of an archive) is a
// REPEAT of it. What nothing covers is an ADD.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnholt {

// Where the encoder's bytes go. False stops it (a write failed).
class DeltaOutput {
public:
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

protected:
    ~DeltaOutput() = default;
};

struct DeltaStats {
    std::uint64_t copied = 0;    // result bytes made by COPY
    std::uint64_t diffed = 0;    // by DIFF
    std::uint64_t added = 0;     // by ADD
    std::uint64_t repeated = 0;  // by REPEAT
    std::uint64_t instructions = 0;
    std::uint64_t size = 0;  // the delta's bytes, before compression
};

// Writes the delta of `result` against `base` to `out`, uncompressed; false
// when `out` refused a write.
bool EncodeDelta(const std::uint8_t* base, std::uint64_t baseSize, const std::uint8_t* result,
                 std::uint64_t resultSize, DeltaOutput& out, DeltaStats* stats = nullptr);

// The same into memory, for tests.
std::vector<std::uint8_t> EncodeDelta(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& result,
                                      DeltaStats* stats = nullptr);

}  // namespace varnholt
