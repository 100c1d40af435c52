#pragma once
// Applying a delta (chunk_format.h) as its stored bytes arrive: they are
// inflated as they come, the base is read through the caller's random-access
// reader and the result leaves in order through the caller's sink, which is
// where it is hashed and written. Pure code, safe against any bytes: every
// instruction is checked against the base's size, the result's stated size
// and the delta bytes left before it acts, so nothing is read outside the
// base and nothing written past the result; memory is a few constant buffers
// whatever the delta says.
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

// The result, in order. False stops the work (a write failed, or a cancel).
class DeltaSink {
public:
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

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
    SinkFailed,  // the sink refused the result
};

// The inflated delta is held kDeltaWindow bytes at a time, and base bytes
// pass through kDeltaScratch bytes at a time: these bound the memory.
inline constexpr std::size_t kDeltaWindow = 64 * 1024;
inline constexpr std::size_t kDeltaScratch = 64 * 1024;

// The decoder's whole state. Fields are the decoder's own; callers read
// `written` (result bytes sent to the sink) and `status` only.
struct DeltaDecoder {
    DeltaShape shape;
    DeltaStatus status = DeltaStatus::Bad;
    InflateStream inflate;
    std::vector<std::uint8_t> window;  // inflated delta bytes, [begin, end) not yet used
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::uint8_t> scratch;  // base bytes on their way to the sink
    std::uint64_t taken = 0;     // stored bytes used
    std::uint64_t inflated = 0;  // delta bytes put into the window
    bool streamEnded = false;    // no further delta byte will come
    bool headerRead = false;
    std::uint64_t written = 0;
    // The instruction under way: `left` of its bytes still to make.
    DeltaOp op = DeltaOp::Add;
    std::uint64_t left = 0;
    std::uint64_t basePosition = 0;
    std::uint64_t lastBaseEnd = 0;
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

}  // namespace varnholt
