/*
 * Turns chunk lists into entries and back. ChunkListReader pulls bytes from a ByteSource through a
 * fixed 4096-byte buffer. ReadHeader must succeed once before any Next, and each Next yields one
 * entry in file order. Any failure sets a flag that makes every later call fail. Next and
 * EncodeChunkList keep the same running state, the previous entry's pack and the end of its stored
 * bytes, so offsets written relative to that state decode to the same values.
 */
#include "release/chunk_list.h"

#include <cstring>

#include "release/chunker.h"

namespace varnholt {
namespace {

// Little-endian; `p` must point at four readable bytes.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t ReadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(ReadU32(p)) | static_cast<std::uint64_t>(ReadU32(p + 4)) << 32;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    PutU32(out, static_cast<std::uint32_t>(value));
    PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

// LEB128, low 7 bits first: 300 becomes 0xAC then 0x02.
void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Maps signed to unsigned so small distances either way stay short varints: -1 gives 1, -3 gives
// ~(-3) = 2, then 2*2+1 = 5, and 3 gives 6.
std::uint64_t Zigzag(std::int64_t value) {
    return value >= 0 ? static_cast<std::uint64_t>(value) * 2 : (~static_cast<std::uint64_t>(value)) * 2 + 1;
}

}  // namespace

std::size_t MemorySource::Read(std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t count = size_ - position_ < capacity ? size_ - position_ : capacity;
    if (count != 0) std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
}

// Sticky: once set, ReadHeader and Next both refuse. Clearing complete_ keeps a failed list from
// looking finished, and returning false lets callers write `return Fail()`.
bool ChunkListReader::Fail() {
    failed_ = true;
    complete_ = false;
    return false;
}

// Makes at least `wanted` unread bytes available, unless the source ends first.
bool ChunkListReader::Fill(std::size_t wanted) {
    // Moves the unread bytes to the front, then reads until `wanted` are held, since a source may
    // return fewer bytes than asked. `wanted` must not exceed the buffer's 4096 bytes; the callers
    // ask for at most 40.
    if (end_ - begin_ >= wanted) return true;
    if (begin_ != 0) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < wanted && !sourceEnded_) {
        const std::size_t read = source_.Read(buffer_ + end_, sizeof buffer_ - end_);
        if (read == 0) sourceEnded_ = true;
        end_ += read;
    }
    return end_ - begin_ >= wanted;
}

// The result of Fill is ignored because the last varint of a list may have fewer than 10 bytes
// left after it; truncation shows instead as begin_ reaching end_. Example: 0x80 0x00 is refused
// (a redundant zero byte), while a lone 0x00 reads as 0.
bool ChunkListReader::ReadVarint(std::uint64_t& value) {
    Fill(10);
    value = 0;
    for (unsigned i = 0; i < 10; ++i) {
        if (begin_ == end_) return false;
        const std::uint8_t byte = buffer_[begin_++];
        // The tenth byte may hold only the top bit of 64.
        if (i == 9 && byte > 1) return false;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return byte != 0 || i == 0;  // no redundant zero byte
    }
    return false;
}

// A second call fails. `p` stays valid only until the next Fill, which may move the buffer, so
// every header field is taken before the digest loop.
bool ChunkListReader::ReadHeader(ChunkListHeader& header) {
    if (headerRead_ || failed_) return Fail();
    if (!Fill(kChunkListHeaderSize)) return Fail();
    const std::uint8_t* p = buffer_ + begin_;
    if (std::memcmp(p, kChunkListMagic, 4) != 0 || p[4] != kChunkListVersion || p[6] != 0 || p[7] != 0)
        return Fail();
    ChunkListHeader read;
    read.idLength = p[5];
    read.fileSize = ReadU64(p + 8);
    read.chunkCount = ReadU64(p + 16);
    read.params = ChunkerParams{ReadU32(p + 24), ReadU32(p + 28), ReadU32(p + 32)};
    const std::uint32_t packs = ReadU32(p + 36);
    begin_ += kChunkListHeaderSize;
    if (read.idLength < kMinChunkIdLength || read.idLength > kMaxChunkIdLength) return Fail();
    if (!IsValidChunkerParams(read.params) || packs == 0 || packs > kMaxListPacks) return Fail();
    // Every chunk holds a byte at least, and none more than the maximum.
    if (read.chunkCount > read.fileSize || read.fileSize / read.params.maxSize > read.chunkCount) return Fail();
    read.packs.resize(packs);
    for (Digest& name : read.packs) {
        if (!Fill(kDigestBytes)) return Fail();
        std::memcpy(name.data(), buffer_ + begin_, kDigestBytes);
        begin_ += kDigestBytes;
    }
    header_ = read;
    header = std::move(read);
    headerRead_ = true;
    // A list of zero chunks is complete right away, unless a byte follows the header.
    complete_ = header_.chunkCount == 0 && !Fill(1);
    return true;
}

bool ChunkListReader::Next(ChunkEntry& entry) {
    if (!headerRead_ || failed_) return Fail();
    // Reaching the count is not enough: the sizes must have added up to the file size, and no byte
    // may follow.
    if (entriesRead_ == header_.chunkCount) {
        complete_ = fileOffset_ == header_.fileSize && !Fill(1);
        return false;
    }
    std::uint64_t size = 0, stored = 0, pack = 0, where = 0;
    if (!ReadVarint(size) || !ReadVarint(stored) || !ReadVarint(pack) || !ReadVarint(where)) return Fail();
    if (size == 0 || size > header_.params.maxSize || stored == 0 || stored > size || pack >= header_.packs.size())
        return Fail();
    // Keeps fileOffset_ at or below the file size, so the subtraction here never wraps.
    if (size > header_.fileSize - fileOffset_) return Fail();
    std::uint64_t offset = where;
    // Relative only after an entry in the same pack; the first entry always holds an absolute
    // offset. With lastEnd_ 1000, `where` 5 is odd, giving distance 3 and offset 997, while 4
    // gives 1002.
    if (entriesRead_ != 0 && pack == lastPack_) {
        const bool backwards = (where & 1) != 0;
        const std::uint64_t distance = backwards ? (where >> 1) + 1 : where >> 1;
        // Refuses offsets that would fall below zero or past UINT64_MAX.
        if (backwards ? distance > lastEnd_ : distance > UINT64_MAX - lastEnd_) return Fail();
        offset = backwards ? lastEnd_ - distance : lastEnd_ + distance;
    }
    // Ensures that lastEnd_ = offset + stored fits.
    if (offset > UINT64_MAX - stored) return Fail();
    if (!Fill(header_.idLength)) return Fail();
    // Reset so the id bytes past idLength read as zero.
    entry = ChunkEntry{};
    entry.fileOffset = fileOffset_;
    entry.size = static_cast<std::uint32_t>(size);
    entry.where = ObjectRef{static_cast<std::uint32_t>(pack), offset, static_cast<std::uint32_t>(stored)};
    std::memcpy(entry.id, buffer_ + begin_, header_.idLength);
    begin_ += header_.idLength;
    fileOffset_ += size;
    lastPack_ = static_cast<std::uint32_t>(pack);
    lastEnd_ = offset + stored;
    ++entriesRead_;
    return true;
}

// Writes the count from `entries.size()`, not `header.chunkCount`, and checks nothing; its
// relative-offset rule and starting state match Next.
std::vector<std::uint8_t> EncodeChunkList(const ChunkListHeader& header, const std::vector<ChunkEntry>& entries) {
    std::vector<std::uint8_t> out(kChunkListMagic, kChunkListMagic + 4);
    out.push_back(kChunkListVersion);
    out.push_back(static_cast<std::uint8_t>(header.idLength));
    out.push_back(0);
    out.push_back(0);
    PutU64(out, header.fileSize);
    PutU64(out, entries.size());
    PutU32(out, header.params.minSize);
    PutU32(out, header.params.averageSize);
    PutU32(out, header.params.maxSize);
    PutU32(out, static_cast<std::uint32_t>(header.packs.size()));
    for (const Digest& name : header.packs) out.insert(out.end(), name.begin(), name.end());
    std::uint32_t lastPack = 0;
    std::uint64_t lastEnd = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ChunkEntry& entry = entries[i];
        PutVarint(out, entry.size);
        PutVarint(out, entry.where.stored);
        PutVarint(out, entry.where.pack);
        const bool relative = i != 0 && entry.where.pack == lastPack;
        // The unsigned difference, cast to signed, is the distance: offset 997 after end 1000
        // gives -3, written as 5.
        PutVarint(out, relative ? Zigzag(static_cast<std::int64_t>(entry.where.offset - lastEnd)) : entry.where.offset);
        out.insert(out.end(), entry.id, entry.id + header.idLength);
        lastPack = entry.where.pack;
        lastEnd = entry.where.offset + entry.where.stored;
    }
    return out;
}

}  // namespace varnholt
