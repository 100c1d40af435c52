#pragma once
// Content-defined cuts of the FastCDC kind: a gear hash rolls over the bytes,
// and a chunk ends where the hash's top bits are all zero, with a harder test
// before the average size and an easier one after it, so that sizes gather
// around the average. A cut depends only on the bytes just before it, so after
// an insertion or a deletion the cuts fall into step again within a chunk or
// two, and the chunks after it are the same as before.
// Pure code: the publisher's chunker program and the launcher share it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "release/chunk_format.h"

namespace varnholt {

// The average a power of two; 64 <= minimum < average < maximum <= kMaxChunkLimit.
bool IsValidChunkerParams(const ChunkerParams& params);

// A file no larger than the maximum chunk is one chunk, whatever its bytes.
inline bool IsSingleChunkFile(std::uint64_t size, const ChunkerParams& params) { return size <= params.maxSize; }

// Finds the cuts in a stream of bytes given in pieces of any size.
class Chunker {
public:
    explicit Chunker(const ChunkerParams& params);

    // How many of the `size` bytes at `data` belong to the current chunk;
    // `cut` says whether the chunk ends after them. Without a cut all `size`
    // bytes were taken and the chunk goes on in the next piece; with one the
    // next call begins a new chunk. The chunk left open when the stream ends
    // is its last.
    std::size_t Scan(const std::uint8_t* data, std::size_t size, bool& cut);

    // Bytes taken into the current chunk so far.
    std::uint32_t length() const { return length_; }

    // Scans all `size` bytes, telling `onChunk` the size of each chunk that
    // ends within them.
    template <typename OnChunk>
    void Feed(const std::uint8_t* data, std::size_t size, OnChunk onChunk) {
        while (size != 0) {
            bool cut = false;
            const std::uint32_t before = length_;
            const std::size_t taken = Scan(data, size, cut);
            if (cut) onChunk(before + static_cast<std::uint32_t>(taken));
            data += taken;
            size -= taken;
        }
    }

private:
    ChunkerParams params_;
    std::uint64_t maskBelow_;  // tested before the average: more bits, rarer cuts
    std::uint64_t maskAbove_;
    std::uint64_t hash_ = 0;
    std::uint32_t length_ = 0;
};

// The chunk sizes of a whole file held in memory, with the small-file rule.
std::vector<std::uint32_t> CutIntoChunks(const std::uint8_t* data, std::size_t size, const ChunkerParams& params);

}  // namespace varnholt
