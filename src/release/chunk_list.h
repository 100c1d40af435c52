#pragma once
// Reading a chunk list (chunk_format.h) as a stream: the header first, then
// one entry at a time, so that a list of any length costs a small buffer.
// Pure code: bytes come from a ByteSource, and every value is checked, since
// the bytes come from the network before their digest can be compared.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "release/chunk_format.h"

namespace varnholt {

// Bytes in order from somewhere (a file, an inflating download, memory).
class ByteSource {
public:
    // Up to `capacity` bytes; 0 at the end or on a failure.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity) = 0;

protected:
    ~ByteSource() = default;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

struct ChunkListHeader {
    std::uint64_t fileSize = 0;
    std::uint64_t chunkCount = 0;
    ChunkerParams params{};
    std::uint32_t idLength = 0;
    std::vector<Digest> packs;
};

class ChunkListReader {
public:
    explicit ChunkListReader(ByteSource& source) : source_(source) {}
    ChunkListReader(const ChunkListReader&) = delete;
    ChunkListReader& operator=(const ChunkListReader&) = delete;

    // Reads and checks the header; false for anything that is not a list of
    // this version with valid parameters.
    bool ReadHeader(ChunkListHeader& header);

    // The next chunk in file order. False when there is none: then
    // complete() says whether the list ended as it must (every entry read,
    // the sizes adding up to the file size, no byte after the last entry).
    bool Next(ChunkEntry& entry);
    bool complete() const { return complete_; }

private:
    bool Fill(std::size_t wanted);
    bool ReadVarint(std::uint64_t& value);
    bool Fail();

    ByteSource& source_;
    std::uint8_t buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool sourceEnded_ = false;
    bool headerRead_ = false;
    bool failed_ = false;
    bool complete_ = false;
    ChunkListHeader header_;
    std::uint64_t entriesRead_ = 0;
    std::uint64_t fileOffset_ = 0;
    std::uint32_t lastPack_ = 0;
    std::uint64_t lastEnd_ = 0;
};

// Writes a list in the format, for the launcher's lists of its own files and
// for tests; `entries` in file order.
std::vector<std::uint8_t> EncodeChunkList(const ChunkListHeader& header, const std::vector<ChunkEntry>& entries);

}  // namespace varnholt
