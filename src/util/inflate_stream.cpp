/*
 * Owns one zlib inflate state behind a pointer to a hidden struct. The constructor allocates and
 * initialises it, and drops it on any failure, so that `ok()` turns false and every later call
 * reports Bad. Reset reuses the state for a new stream. Inflate feeds the caller's buffers to zlib
 * in pieces no larger than its 32-bit counters allow. InflateExactly resets first, then demands
 * one complete stream that fills the output exactly.
 */
#include "util/inflate_stream.h"

#include <zlib.h>

#include <climits>
#include <new>

namespace varnholt {

struct InflateStream::State {
    z_stream stream{};
};

namespace {
// zlib counts in 32-bit units; larger pieces are given in turns.
constexpr std::size_t kMaxPiece = UINT_MAX;
}  // namespace

InflateStream::InflateStream() : state_(new (std::nothrow) State) {
    if (state_ && inflateInit(&state_->stream) != Z_OK) state_.reset();
}

InflateStream::~InflateStream() {
    if (state_) inflateEnd(&state_->stream);
}

InflateStream::InflateStream(InflateStream&& other) noexcept = default;

InflateStream& InflateStream::operator=(InflateStream&& other) noexcept {
    if (this != &other) {
        if (state_) inflateEnd(&state_->stream);
        // The moved-from object ends up with no state, so its destructor ends nothing a second
        // time.
        state_ = std::move(other.state_);
    }
    return *this;
}

void InflateStream::Reset() {
    if (state_ && inflateReset(&state_->stream) != Z_OK) {
        // A failed reset leaves no usable stream; ending it and dropping the state makes every
        // later Inflate return Bad.
        inflateEnd(&state_->stream);
        state_.reset();
    }
}

InflateStream::Result InflateStream::Inflate(const std::uint8_t* in, std::size_t inSize, std::size_t& consumed,
                                             std::uint8_t* out, std::size_t outSize, std::size_t& produced) {
    consumed = 0;
    produced = 0;
    if (!state_) return Result::Bad;
    z_stream& stream = state_->stream;
    for (;;) {
        // With 5 GiB of input left, the piece is 4294967295 bytes and the loop runs again for the
        // rest.
        const std::size_t inPiece = inSize - consumed < kMaxPiece ? inSize - consumed : kMaxPiece;
        const std::size_t outPiece = outSize - produced < kMaxPiece ? outSize - produced : kMaxPiece;
        // zlib never writes through next_in; its interface just lacks the const.
        stream.next_in = const_cast<Bytef*>(in + consumed);
        stream.avail_in = static_cast<uInt>(inPiece);
        stream.next_out = out + produced;
        stream.avail_out = static_cast<uInt>(outPiece);
        const int status = inflate(&stream, Z_NO_FLUSH);
        // zlib lowers avail_in by what it took: a piece of 100 with 30 left over adds 70 to
        // consumed.
        consumed += inPiece - stream.avail_in;
        produced += outPiece - stream.avail_out;
        if (status == Z_STREAM_END) return Result::End;
        // Z_BUF_ERROR only means this round made no progress, not damage, so it falls through to
        // More.
        if (status != Z_OK && status != Z_BUF_ERROR) return Result::Bad;
        // No progress possible: the caller must bring input or room.
        if (consumed == inSize || produced == outSize || status == Z_BUF_ERROR) return Result::More;
    }
}

bool InflateStream::InflateExactly(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t size) {
    Reset();
    std::size_t consumed = 0, produced = 0;
    if (Inflate(in, inSize, consumed, out, size, produced) != Result::End) return false;
    // End alone is not enough: bytes left after the stream, or fewer than `size` bytes out, make
    // the result false.
    return consumed == inSize && produced == size;
}

}  // namespace varnholt
