#pragma once
// Applying a delta (chunk_format.h) as its stored bytes arrive: they are
// inflated as they come, a block at a time; the base is read through the
// caller's random-access reader, and the result leaves in order through the
// caller's sink, which is where it is hashed and written, and from which the
// decoder reads back what it wrote earlier (a REPEAT). Pure code, safe
// against any bytes: every instruction is checked against the base's size,
// the result made so far, the result's stated size and the bytes left in its
// block before it acts, so nothing is read outside the base or past what was
// written, and nothing written past the result. Memory is one block buffer
// and one scratch buffer of constant sizes, whatever the delta says.
//
// Use: StartDelta with the shape the manifest gives, FeedDelta with the
// stored bytes in pieces of any size, FinishDelta when they have all come.
// Done means the result is complete and every byte of the delta was used as
// stated; anything else means the result must be thrown away. Whether the
// base is the right file is the caller's check (DeltaAppliesTo), before it
// starts, or the result's digest at the end.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "release/chunk_format.h"
#include "util/inflate_stream.h"

namespace varnholt {

// The base file, read at any offset. False when the bytes cannot be read.
class DeltaBase {
public:
    virtual bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;

protected:
    ~DeltaBase() = default;
};

// The result: written in order, and read back anywhere below what was
// written (the .part file being written serves both). False from either
// stops the work (a write or read failed, or a cancel).
class DeltaSink {
public:
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // Bytes [offset, offset + size) of what Write was given so far; the
    // decoder never asks for more than that.
    virtual bool ReadBack(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;

protected:
    ~DeltaSink() = default;
};

// The bounds of the work, from the manifest: the delta's and the result's.
struct DeltaShape {
    std::uint64_t baseSize = 0;
    std::uint64_t resultSize = 0;
    std::uint32_t size = 0;    // the delta's bytes once inflated
    std::uint32_t stored = 0;  // in the pack: compressed when below size
};

enum class DeltaStatus {
    More,        // give more stored bytes
    Done,        // the result is complete and the delta used exactly
    Bad,         // the delta breaks a rule of the format or its shape
    BaseFailed,  // the base could not be read
    SinkFailed,  // the sink refused the result, or could not read it back
};

// The inflated delta is held one whole block at a time (kMaxDeltaBlock and
// its head), and base or result bytes pass through kDeltaScratch bytes at a
// time: these bound the memory.
inline constexpr std::size_t kDeltaWindow = kMaxDeltaBlock + kMaxDeltaBlockHead;
inline constexpr std::size_t kDeltaScratch = 64 * 1024;

// Where one part of the block under way lies in the window: [at, end).
struct DeltaPart {
    std::size_t at = 0;
    std::size_t end = 0;
};

// The decoder's whole state. Fields are the decoder's own; callers read
// `written` (result bytes sent to the sink) and `status` only.
struct DeltaDecoder {
    DeltaShape shape;
    DeltaStatus status = DeltaStatus::Bad;
    InflateStream inflate;
    std::vector<std::uint8_t> window;  // inflated delta bytes, [begin, end) not yet used
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::uint8_t> scratch;  // base or result bytes on their way to the sink
    std::uint64_t taken = 0;     // stored bytes used
    std::uint64_t inflated = 0;  // delta bytes put into the window
    bool streamEnded = false;    // no further delta byte will come
    bool headerRead = false;
    std::uint64_t written = 0;
    // The block under way: its four parts, used from the front.
    DeltaPart instructions, addresses, differences, newBytes;
    std::uint64_t lastBaseEnd = 0;    // where the last COPY or DIFF ended in the base
    std::uint64_t lastRepeatEnd = 0;  // where the last REPEAT ended in the result
};

// Prepares `decoder` for one delta; false for a shape no delta can have.
bool StartDelta(DeltaDecoder& decoder, const DeltaShape& shape);

// Takes the next `size` stored bytes and makes what they allow. Once it
// returns anything but More, it returns that again (Done turns into Bad
// when more bytes come: nothing may follow the delta).
DeltaStatus FeedDelta(DeltaDecoder& decoder, const std::uint8_t* stored, std::size_t size, DeltaBase& base,
                      DeltaSink& sink);

// The stored bytes have all come: Done, or Bad for a delta that stopped short.
DeltaStatus FinishDelta(DeltaDecoder& decoder);

// The whole delta at once (tests, tools).
DeltaStatus ApplyDelta(const DeltaShape& shape, const std::uint8_t* stored, std::size_t size, DeltaBase& base,
                       DeltaSink& sink);

// Whether the delta applies to a base of this size and SHA-256 (64
// lower-case hexadecimal characters): the check before any byte is written.
bool DeltaAppliesTo(const DeltaRef& delta, std::uint64_t baseSize, std::string_view baseSha256);

// The shape of a delta of a file of `resultSize` bytes.
inline DeltaShape ShapeOf(const DeltaRef& delta, std::uint64_t resultSize) {
    return DeltaShape{delta.baseSize, resultSize, delta.size, delta.where.stored};
}

// One DIFF byte: the base byte `from`, the difference `delta` and the carry
// from the byte before (-1, 0 or 1) give the result byte, and the carry into
// the next. The difference is a signed digit of the arithmetic difference of
// the two runs read as little-endian numbers, so a number in the file that
// moved by a small amount differs in its low byte only.
inline std::uint8_t AddWithCarry(std::uint8_t from, std::uint8_t delta, int& carry) {
    const int digit = delta < 128 ? delta : delta - 256;
    const int sum = from + digit + carry;
    carry = sum < 0 ? -1 : sum > 255 ? 1 : 0;
    return static_cast<std::uint8_t>(sum - 256 * carry);
}

// The difference that AddWithCarry turns back into `to`.
inline std::uint8_t DifferenceWithCarry(std::uint8_t from, std::uint8_t to, int& carry) {
    const std::uint8_t delta = static_cast<std::uint8_t>(to - from - carry);
    AddWithCarry(from, delta, carry);
    return delta;
}

}  // namespace varnholt
