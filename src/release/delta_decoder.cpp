#include "release/delta_decoder.h"

#include <algorithm>
#include <cstring>

namespace varnholt {
namespace {

enum class Parse { Ok, Short, Bad };

std::uint64_t ReadU64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// LEB128 with the chunk list's rules: at most 10 bytes, no redundant zero byte.
Parse ReadVarint(const std::uint8_t*& at, const std::uint8_t* end, std::uint64_t& value) {
    value = 0;
    for (unsigned i = 0; i < 10; ++i) {
        if (at + i == end) return Parse::Short;
        const std::uint8_t byte = at[i];
        if (i == 9 && byte > 1) return Parse::Bad;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            if (byte == 0 && i != 0) return Parse::Bad;
            at += i + 1;
            return Parse::Ok;
        }
    }
    return Parse::Bad;
}

// A varint inside one part of the block: a short one is a bad one, since the
// whole block is at hand.
bool ReadPartVarint(DeltaDecoder& d, DeltaPart& part, std::uint64_t& value) {
    const std::uint8_t* at = d.window.data() + part.at;
    if (ReadVarint(at, d.window.data() + part.end, value) != Parse::Ok) return false;
    part.at = static_cast<std::size_t>(at - d.window.data());
    return true;
}

// Delta bytes not yet inflated or not yet used.
std::uint64_t DeltaBytesLeft(const DeltaDecoder& d) {
    return d.shape.size - (d.inflated - (d.end - d.begin));
}

DeltaStatus Stop(DeltaDecoder& d, DeltaStatus status) {
    d.status = status;
    return status;
}

bool ReadHeader(DeltaDecoder& d) {
    const std::uint8_t* p = d.window.data() + d.begin;
    if (std::memcmp(p, kDeltaMagic, 4) != 0 || p[4] != kDeltaVersion || p[5] != 0 || p[6] != 0 || p[7] != 0)
        return false;
    if (ReadU64(p + 8) != d.shape.baseSize || ReadU64(p + 16) != d.shape.resultSize) return false;
    d.begin += kDeltaHeaderSize;
    d.headerRead = true;
    return true;
}

// Reads a block's head and, once the whole block is in the window, lays out
// its four parts and takes it from the window.
Parse ReadBlock(DeltaDecoder& d) {
    const std::uint8_t* const start = d.window.data() + d.begin;
    const std::uint8_t* at = start;
    const std::uint8_t* const end = d.window.data() + d.end;
    std::uint64_t sizes[4];
    std::uint64_t total = 0;
    for (std::uint64_t& size : sizes) {
        const Parse parsed = ReadVarint(at, end, size);
        if (parsed != Parse::Ok) return parsed;
        if (size > kMaxDeltaBlock) return Parse::Bad;
        total += size;
    }
    const std::size_t head = static_cast<std::size_t>(at - start);
    if (sizes[0] == 0 || total > kMaxDeltaBlock || total > DeltaBytesLeft(d) - head) return Parse::Bad;
    if (static_cast<std::uint64_t>(end - at) < total) return Parse::Short;
    std::size_t offset = d.begin + head;
    DeltaPart* const parts[4] = {&d.instructions, &d.addresses, &d.differences, &d.newBytes};
    for (int i = 0; i < 4; ++i) {
        *parts[i] = DeltaPart{offset, offset + static_cast<std::size_t>(sizes[i])};
        offset = parts[i]->end;
    }
    d.begin = offset;
    return Parse::Ok;
}

// The next address: a zigzag-coded step from `last` that lands in [0, limit].
bool ReadAddress(DeltaDecoder& d, std::uint64_t last, std::uint64_t limit, std::uint64_t& position) {
    std::uint64_t step = 0;
    if (!ReadPartVarint(d, d.addresses, step)) return false;
    const std::uint64_t distance = step >> 1;
    if ((step & 1) != 0) {
        if (distance + 1 > last) return false;
        position = last - distance - 1;
    } else {
        if (last > limit || distance > limit - last) return false;
        position = last + distance;
    }
    return true;
}

// The scratch holds base bytes; adds the next `size` difference bytes.
void AddDifferences(DeltaDecoder& d, std::size_t size, int& carry) {
    const std::uint8_t* delta = d.window.data() + d.differences.at;
    for (std::size_t i = 0; i < size; ++i) d.scratch[i] = AddWithCarry(d.scratch[i], delta[i], carry);
    d.differences.at += size;
}

DeltaStatus Emit(DeltaDecoder& d, DeltaSink& sink, const std::uint8_t* data, std::size_t size) {
    if (!sink.Write(data, size)) return DeltaStatus::SinkFailed;
    d.written += size;
    return DeltaStatus::More;
}

DeltaStatus MakeAdd(DeltaDecoder& d, DeltaSink& sink, std::uint64_t length) {
    if (length > d.newBytes.end - d.newBytes.at) return DeltaStatus::Bad;
    const std::uint8_t* data = d.window.data() + d.newBytes.at;
    d.newBytes.at += static_cast<std::size_t>(length);
    return Emit(d, sink, data, static_cast<std::size_t>(length));
}

DeltaStatus MakeFromBase(DeltaDecoder& d, DeltaBase& base, DeltaSink& sink, DeltaOp op, std::uint64_t length) {
    std::uint64_t position = 0;
    if (!ReadAddress(d, d.lastBaseEnd, d.shape.baseSize, position) || length > d.shape.baseSize - position)
        return DeltaStatus::Bad;
    if (op == DeltaOp::Diff && length > d.differences.end - d.differences.at) return DeltaStatus::Bad;
    d.lastBaseEnd = position + length;
    int carry = 0;
    while (length != 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kDeltaScratch));
        if (!base.Read(position, d.scratch.data(), piece)) return DeltaStatus::BaseFailed;
        if (op == DeltaOp::Diff) AddDifferences(d, piece, carry);
        if (Emit(d, sink, d.scratch.data(), piece) != DeltaStatus::More) return DeltaStatus::SinkFailed;
        position += piece;
        length -= piece;
    }
    return DeltaStatus::More;
}

// Bytes of the result from `distance` bytes back: where the run reaches the
// bytes it makes, the pattern of `distance` bytes repeats in the scratch.
DeltaStatus MakeRepeat(DeltaDecoder& d, DeltaSink& sink, std::uint64_t length) {
    std::uint64_t position = 0;
    if (!ReadAddress(d, d.lastRepeatEnd, d.written, position) || position >= d.written) return DeltaStatus::Bad;
    d.lastRepeatEnd = position + length;
    const std::uint64_t distance = d.written - position;
    while (length != 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kDeltaScratch));
        const std::size_t known = static_cast<std::size_t>(std::min<std::uint64_t>(piece, distance));
        if (!sink.ReadBack(position, d.scratch.data(), known)) return DeltaStatus::SinkFailed;
        for (std::size_t i = known; i < piece; ++i) d.scratch[i] = d.scratch[i - known];
        if (Emit(d, sink, d.scratch.data(), piece) != DeltaStatus::More) return DeltaStatus::SinkFailed;
        position += piece;
        length -= piece;
    }
    return DeltaStatus::More;
}

// Makes every instruction of the block under way, then checks that its
// parts were used up exactly.
DeltaStatus RunBlock(DeltaDecoder& d, DeltaBase& base, DeltaSink& sink) {
    while (d.instructions.at != d.instructions.end) {
        std::uint64_t head = 0;
        if (!ReadPartVarint(d, d.instructions, head)) return DeltaStatus::Bad;
        const DeltaOp op = static_cast<DeltaOp>(head & 3);
        const std::uint64_t length = head >> 2;
        if (length == 0 || length > d.shape.resultSize - d.written) return DeltaStatus::Bad;
        DeltaStatus made = DeltaStatus::Bad;
        switch (op) {
        case DeltaOp::Add: made = MakeAdd(d, sink, length); break;
        case DeltaOp::Copy:
        case DeltaOp::Diff: made = MakeFromBase(d, base, sink, op, length); break;
        case DeltaOp::Repeat: made = MakeRepeat(d, sink, length); break;
        }
        if (made != DeltaStatus::More) return made;
    }
    const bool usedUp = d.addresses.at == d.addresses.end && d.differences.at == d.differences.end &&
                        d.newBytes.at == d.newBytes.end;
    return usedUp ? DeltaStatus::More : DeltaStatus::Bad;
}

// Uses the window's bytes: More when it needs further delta bytes.
DeltaStatus Run(DeltaDecoder& d, DeltaBase& base, DeltaSink& sink) {
    for (;;) {
        if (!d.headerRead) {
            if (d.end - d.begin < kDeltaHeaderSize) return d.streamEnded ? DeltaStatus::Bad : DeltaStatus::More;
            if (!ReadHeader(d)) return DeltaStatus::Bad;
        }
        if (d.written == d.shape.resultSize) {
            // Nothing may follow the block that completes the result.
            if (DeltaBytesLeft(d) != 0) return DeltaStatus::Bad;
            return d.streamEnded && d.taken == d.shape.stored ? DeltaStatus::Done : DeltaStatus::More;
        }
        const Parse parsed = ReadBlock(d);
        if (parsed == Parse::Bad || (parsed == Parse::Short && d.streamEnded)) return DeltaStatus::Bad;
        if (parsed == Parse::Short) return DeltaStatus::More;
        const DeltaStatus made = RunBlock(d, base, sink);
        if (made != DeltaStatus::More) return made;
    }
}

// Moves the unused bytes to the window's front and adds what the stored
// bytes give; `used` of them were taken, `produced` bytes added (zlib may
// give bytes from what it took before). False for a damaged stream, or for
// more than the stated size.
bool Refill(DeltaDecoder& d, const std::uint8_t* stored, std::size_t size, std::size_t& used, std::size_t& produced) {
    if (d.begin != 0) {
        std::memmove(d.window.data(), d.window.data() + d.begin, d.end - d.begin);
        d.end -= d.begin;
        d.begin = 0;
    }
    used = produced = 0;
    // One byte of room past the stated size is enough to tell a bomb.
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(d.window.size() - d.end, d.shape.size - d.inflated + 1));
    if (d.shape.stored < d.shape.size) {
        const InflateStream::Result result =
            d.inflate.Inflate(stored, size, used, d.window.data() + d.end, room, produced);
        if (result == InflateStream::Result::Bad) return false;
        d.streamEnded = result == InflateStream::Result::End;
    } else {
        produced = used = std::min(size, room);
        if (produced != 0) std::memcpy(d.window.data() + d.end, stored, produced);
    }
    d.end += produced;
    d.inflated += produced;
    // A zlib bomb stops here, at the stated size, whatever it would become.
    if (d.inflated > d.shape.size) return false;
    if (d.shape.stored == d.shape.size && d.inflated == d.shape.size) d.streamEnded = true;
    return !d.streamEnded || d.inflated == d.shape.size;
}

}  // namespace

bool StartDelta(DeltaDecoder& d, const DeltaShape& shape) {
    d.shape = shape;
    d.status = DeltaStatus::Bad;
    if (shape.size < kDeltaHeaderSize || shape.stored == 0 || shape.stored > shape.size) return false;
    d.inflate.Reset();
    if (!d.inflate.ok()) return false;
    d.window.assign(kDeltaWindow, 0);
    d.scratch.assign(kDeltaScratch, 0);
    d.begin = d.end = 0;
    d.taken = d.inflated = d.written = 0;
    d.streamEnded = d.headerRead = false;
    d.instructions = d.addresses = d.differences = d.newBytes = DeltaPart{};
    d.lastBaseEnd = d.lastRepeatEnd = 0;
    d.status = DeltaStatus::More;
    return true;
}

DeltaStatus FeedDelta(DeltaDecoder& d, const std::uint8_t* stored, std::size_t size, DeltaBase& base,
                      DeltaSink& sink) {
    if (d.status == DeltaStatus::Done && size != 0) return Stop(d, DeltaStatus::Bad);
    if (d.status != DeltaStatus::More) return d.status;
    if (size > d.shape.stored - d.taken) return Stop(d, DeltaStatus::Bad);
    std::size_t at = 0;
    for (;;) {
        const DeltaStatus status = Run(d, base, sink);
        if (status != DeltaStatus::More) return Stop(d, status);
        if (d.streamEnded) {
            // Bytes after the end of the zlib stream are not part of the delta.
            return at == size ? DeltaStatus::More : Stop(d, DeltaStatus::Bad);
        }
        std::size_t used = 0, produced = 0;
        if (!Refill(d, stored + at, size - at, used, produced)) return Stop(d, DeltaStatus::Bad);
        at += used;
        d.taken += used;
        // A full window always holds a whole block to make, so no progress
        // means the stored bytes so far are all used.
        if (used == 0 && produced == 0) return at == size ? DeltaStatus::More : Stop(d, DeltaStatus::Bad);
    }
}

DeltaStatus FinishDelta(DeltaDecoder& d) {
    if (d.status == DeltaStatus::More) d.status = DeltaStatus::Bad;
    return d.status;
}

DeltaStatus ApplyDelta(const DeltaShape& shape, const std::uint8_t* stored, std::size_t size, DeltaBase& base,
                       DeltaSink& sink) {
    DeltaDecoder decoder;
    if (!StartDelta(decoder, shape)) return DeltaStatus::Bad;
    FeedDelta(decoder, stored, size, base, sink);
    return FinishDelta(decoder);
}

bool DeltaAppliesTo(const DeltaRef& delta, std::uint64_t baseSize, std::string_view baseSha256) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (baseSize != delta.baseSize || baseSha256.size() != 2 * kDigestBytes) return false;
    for (std::size_t i = 0; i < kDigestBytes; ++i) {
        if (baseSha256[2 * i] != kHex[delta.baseSha256[i] >> 4] || baseSha256[2 * i + 1] != kHex[delta.baseSha256[i] & 15])
            return false;
    }
    return true;
}

}  // namespace varnholt
