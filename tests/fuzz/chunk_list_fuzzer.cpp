// Properties of ChunkListReader on arbitrary bytes: it never crashes, reads
// alike in pieces of any size, hands out only entries within the header's
// bounds, and a list it reads as complete is exactly what the writer makes
// of those entries (the encoding has one spelling per list).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "release/chunk_list.h"

namespace {

using namespace varnholt;

// Hands the reader at most piece_ bytes per Read, so the same input arrives as short reads; once
// the input is used up, Read returns 0.
class PieceSource final : public ByteSource {
public:
    PieceSource(const std::uint8_t* data, std::size_t size, std::size_t piece) : data_(data), size_(size), piece_(piece) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, piece_, size_ - at_});
        if (count) std::memcpy(buffer, data_ + at_, count);
        at_ += count;
        return count;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

struct Outcome {
    bool header = false;
    bool complete = false;
    ChunkListHeader head;
    std::vector<ChunkEntry> entries;
};

// Reads the header and then every entry, aborting as soon as one breaks the bounds. Each entry
// must start where the last ended, be non-empty and no larger than maxSize, store 1 to size bytes,
// and name a pack the header lists. The running total may not pass fileSize, nor the count pass
// chunkCount.
Outcome ReadAll(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    PieceSource source(data, size, piece);
    ChunkListReader reader(source);
    Outcome outcome;
    outcome.header = reader.ReadHeader(outcome.head);
    if (!outcome.header) return outcome;
    std::uint64_t offset = 0;
    for (ChunkEntry entry; reader.Next(entry);) {
        if (entry.fileOffset != offset || entry.size == 0 || entry.size > outcome.head.params.maxSize ||
            entry.where.stored == 0 || entry.where.stored > entry.size || entry.where.pack >= outcome.head.packs.size())
            std::abort();
        offset += entry.size;
        if (offset > outcome.head.fileSize || outcome.entries.size() >= outcome.head.chunkCount) std::abort();
        outcome.entries.push_back(entry);
    }
    // Only a complete list must cover the file exactly; one cut short may stop anywhere below
    // those totals.
    outcome.complete = reader.complete();
    if (outcome.complete && (offset != outcome.head.fileSize || outcome.entries.size() != outcome.head.chunkCount))
        std::abort();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // size + 1 lets one Read take everything, while 1 + size % 13 gives pieces of 1 to 13 bytes
    // that vary with the input.
    const Outcome whole = ReadAll(data, size, size + 1);
    const Outcome pieces = ReadAll(data, size, 1 + (size % 13));
    if (whole.header != pieces.header || whole.complete != pieces.complete ||
        whole.entries.size() != pieces.entries.size())
        std::abort();
    if (whole.complete) {
        // The encoding has one spelling per list, so re-encoding a complete read must give back
        // the input byte for byte.
        const std::vector<std::uint8_t> again = EncodeChunkList(whole.head, whole.entries);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    }
    return 0;
}
