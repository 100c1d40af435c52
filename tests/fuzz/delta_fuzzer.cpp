// Properties of the delta decoder on arbitrary bytes, and of the encoder and
// decoder together. The first byte picks:
//   even  the rest is a delta's stored bytes, applied to a base of the size
//         its header names (when the byte's bit 1 is set, the bytes are
//         compressed, and their inflated size, the base's and the result's
//         size come first, 3 bytes each): the decoder never reads outside
//         that base, never reads back what it has not written, never writes
//         past the result, keeps its buffers at
//         their constant sizes, says Done only with the whole result made,
//         and decides alike in pieces of any size.
//   odd   the rest is a base and a result, split at the next 2 bytes: their
//         delta, stored as the publisher stores it, gives the result back.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "release/delta_decoder.h"
#include "release/delta_encoder.h"

namespace {

using namespace varnholt;

// A base of any size, made up on the fly: no size it claims costs memory.
class MadeUpBase final : public DeltaBase {
public:
    explicit MadeUpBase(std::uint64_t size) : size_(size) {}
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset > size_ || size > size_ - offset) std::abort();
        for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>((offset + i) * 0x9E3779B1u >> 13);
        return true;
    }

private:
    std::uint64_t size_;
};

class BytesBase final : public DeltaBase {
public:
    BytesBase(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset > size_ || size > size_ - offset) std::abort();
        if (size) std::memcpy(buffer, data_ + offset, size);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Keeps, counts and hashes the result, and gives back what it was given;
// stops a long one (a COPY of terabytes is valid, but nothing to wait for).
class CheckingSink final : public DeltaSink {
public:
    explicit CheckingSink(std::uint64_t resultSize) : resultSize_(resultSize) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (size > resultSize_ - written) std::abort();
        if (written + size > (8u << 20)) return false;
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
        bytes.insert(bytes.end(), data, data + size);
        written += size;
        return true;
    }
    bool ReadBack(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset > written || size > written - offset) std::abort();
        if (size) std::memcpy(buffer, bytes.data() + offset, size);
        return true;
    }
    std::uint64_t written = 0;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    std::vector<std::uint8_t> bytes;

private:
    std::uint64_t resultSize_;
};

std::uint64_t ReadU64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

struct Outcome {
    DeltaStatus status;
    std::uint64_t written;
    std::uint64_t hash;
};

Outcome Decode(const DeltaShape& shape, const std::uint8_t* stored, std::size_t size, std::size_t piece) {
    MadeUpBase base(shape.baseSize);
    CheckingSink sink(shape.resultSize);
    DeltaDecoder decoder;
    if (!StartDelta(decoder, shape)) return {DeltaStatus::Bad, 0, sink.hash};
    for (std::size_t at = 0; at < size && decoder.status == DeltaStatus::More; at += piece)
        FeedDelta(decoder, stored + at, std::min(piece, size - at), base, sink);
    const DeltaStatus status = FinishDelta(decoder);
    if (status == DeltaStatus::Done && sink.written != shape.resultSize) std::abort();
    if (decoder.window.size() != kDeltaWindow || decoder.scratch.size() != kDeltaScratch) std::abort();
    return {status, sink.written, sink.hash};
}

std::uint32_t ReadU24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
}

void DecodeHostile(const std::uint8_t* data, std::size_t size, bool compressed) {
    DeltaShape shape;
    std::size_t skip = 0;
    if (compressed) {
        if (size < 9) return;
        shape.size = ReadU24(data);
        shape.baseSize = ReadU24(data + 3);
        shape.resultSize = ReadU24(data + 6);
        skip = 9;
    } else {
        shape.size = static_cast<std::uint32_t>(size);
        // The sizes the header names, so that the fuzzer need not guess them twice.
        if (size >= kDeltaHeaderSize) {
            shape.baseSize = ReadU64(data + 8);
            shape.resultSize = ReadU64(data + 16);
        }
    }
    const std::uint8_t* stored = data + skip;
    const std::size_t storedSize = size - skip;
    shape.stored = static_cast<std::uint32_t>(storedSize);
    const Outcome whole = Decode(shape, stored, storedSize, storedSize + 1);
    const Outcome pieces = Decode(shape, stored, storedSize, 1 + storedSize % 11);
    // A damaged delta may be found sooner or later, after more or less of
    // the result; a good one gives the same result.
    if (whole.status != pieces.status) std::abort();
    if (whole.status == DeltaStatus::Done && (whole.written != pieces.written || whole.hash != pieces.hash)) std::abort();
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::size_t split = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const std::vector<std::uint8_t> base(data + 2, data + 2 + split);
    const std::vector<std::uint8_t> result(data + 2 + split, data + size);
    const std::vector<std::uint8_t> delta = EncodeDelta(base, result);
    uLongf packedSize = compressBound(static_cast<uLong>(delta.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, delta.data(), static_cast<uLong>(delta.size()), 9) != Z_OK) std::abort();
    packed.resize(packedSize);
    const std::vector<std::uint8_t>& stored = packed.size() < delta.size() ? packed : delta;
    BytesBase reader(base.data(), base.size());
    CheckingSink sink(result.size());
    const DeltaShape shape{base.size(), result.size(), static_cast<std::uint32_t>(delta.size()),
                           static_cast<std::uint32_t>(stored.size())};
    if (ApplyDelta(shape, stored.data(), stored.size(), reader, sink) != DeltaStatus::Done || sink.bytes != result)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) RoundTrip(data + 1, size - 1);
    else DecodeHostile(data + 1, size - 1, (data[0] & 2) != 0);
    return 0;
}
