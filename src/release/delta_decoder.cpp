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

// Reads the next instruction's head and checks it before anything is done.
Parse ReadInstruction(DeltaDecoder& d) {
    const std::uint8_t* at = d.window.data() + d.begin;
    const std::uint8_t* const end = d.window.data() + d.end;
    std::uint64_t head = 0, distance = 0;
    Parse parsed = ReadVarint(at, end, head);
    if (parsed != Parse::Ok) return parsed;
    const unsigned kind = head & 3;
    const std::uint64_t length = head >> 2;
    if (kind == 3 || length == 0 || length > d.shape.resultSize - d.written) return Parse::Bad;
    const DeltaOp op = static_cast<DeltaOp>(kind);
    std::uint64_t position = 0;
    if (op != DeltaOp::Add) {
        parsed = ReadVarint(at, end, distance);
        if (parsed != Parse::Ok) return parsed;
        const std::uint64_t step = distance >> 1;
        if ((distance & 1) != 0) {
            if (step + 1 > d.lastBaseEnd) return Parse::Bad;
            position = d.lastBaseEnd - step - 1;
        } else {
            if (step > d.shape.baseSize - d.lastBaseEnd) return Parse::Bad;
            position = d.lastBaseEnd + step;
        }
        if (position > d.shape.baseSize || length > d.shape.baseSize - position) return Parse::Bad;
    }
    const std::size_t headBytes = static_cast<std::size_t>(at - (d.window.data() + d.begin));
    // The bytes an ADD or DIFF carries must lie within the delta's stated size.
    if (op != DeltaOp::Copy && length > DeltaBytesLeft(d) - headBytes) return Parse::Bad;
    d.begin += headBytes;
    d.op = op;
    d.left = length;
    d.basePosition = position;
    if (op != DeltaOp::Add) d.lastBaseEnd = position + length;
    return Parse::Ok;
}

// Makes as much of the current instruction as the window allows.
DeltaStatus Make(DeltaDecoder& d, DeltaBase& base, DeltaSink& sink) {
    while (d.left != 0) {
        const std::size_t available = d.end - d.begin;
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(d.left, kDeltaScratch));
        if (d.op != DeltaOp::Copy) {
            if (available == 0) return DeltaStatus::More;
            piece = std::min(piece, available);
        }
        const std::uint8_t* out = d.window.data() + d.begin;
        if (d.op != DeltaOp::Add) {
            if (!base.Read(d.basePosition, d.scratch.data(), piece)) return DeltaStatus::BaseFailed;
            if (d.op == DeltaOp::Diff) {
                for (std::size_t i = 0; i < piece; ++i) d.scratch[i] = static_cast<std::uint8_t>(d.scratch[i] + out[i]);
            }
            out = d.scratch.data();
            d.basePosition += piece;
        }
        if (!sink.Write(out, piece)) return DeltaStatus::SinkFailed;
        if (d.op != DeltaOp::Copy) d.begin += piece;
        d.left -= piece;
        d.written += piece;
    }
    return DeltaStatus::More;
}

// Uses the window's bytes: More when it needs further delta bytes.
DeltaStatus Run(DeltaDecoder& d, DeltaBase& base, DeltaSink& sink) {
    for (;;) {
        if (!d.headerRead) {
            if (d.end - d.begin < kDeltaHeaderSize) return d.streamEnded ? DeltaStatus::Bad : DeltaStatus::More;
            if (!ReadHeader(d)) return DeltaStatus::Bad;
        }
        if (d.left == 0) {
            if (d.written == d.shape.resultSize) {
                // Nothing may follow the instruction that completes the result.
                if (DeltaBytesLeft(d) != 0) return DeltaStatus::Bad;
                return d.streamEnded && d.taken == d.shape.stored ? DeltaStatus::Done : DeltaStatus::More;
            }
            const Parse parsed = ReadInstruction(d);
            if (parsed == Parse::Bad || (parsed == Parse::Short && d.streamEnded)) return DeltaStatus::Bad;
            if (parsed == Parse::Short) return DeltaStatus::More;
        }
        const DeltaStatus made = Make(d, base, sink);
        if (made != DeltaStatus::More) return made;
        if (d.left != 0) return d.streamEnded ? DeltaStatus::Bad : DeltaStatus::More;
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
    d.op = DeltaOp::Add;
    d.left = d.basePosition = d.lastBaseEnd = 0;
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
        // A full window always holds an instruction to make, so no progress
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
