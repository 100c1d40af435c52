#include "release/chunker.h"

#include <array>

namespace varnholt {
namespace {

// 256 pseudo-random words from splitmix64, seeded with "Varnholt" in ASCII.
// Part of the format: other values cut elsewhere.
constexpr std::array<std::uint64_t, 256> MakeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x5661726E686F6C74ull;
    for (std::uint64_t& word : table) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word = z ^ (z >> 31);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();

// The top `bits` bits of a word: the shift carries every byte of the last 64
// into them, so the test sees a window of bytes, not the last few.
constexpr std::uint64_t TopBits(unsigned bits) { return bits == 0 ? 0 : ~0ull << (64 - bits); }

unsigned Log2(std::uint32_t value) {
    unsigned bits = 0;
    while (value > 1) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

}  // namespace

bool IsValidChunkerParams(const ChunkerParams& params) {
    const std::uint32_t average = params.averageSize;
    return average != 0 && (average & (average - 1)) == 0 && params.minSize >= 64 && params.minSize < average &&
           average < params.maxSize && params.maxSize <= kMaxChunkLimit;
}

Chunker::Chunker(const ChunkerParams& params)
    : params_(params),
      maskBelow_(TopBits(Log2(params.averageSize) + 2)),
      maskAbove_(TopBits(Log2(params.averageSize) - 2)) {}

std::size_t Chunker::Scan(const std::uint8_t* data, std::size_t size, bool& cut) {
    cut = false;
    std::size_t i = 0;
    // The first bytes of a chunk never end it: they are not even hashed.
    const std::uint32_t unhashed = params_.minSize - 1;
    if (length_ < unhashed) {
        const std::size_t skip = unhashed - length_ < size ? unhashed - length_ : size;
        length_ += static_cast<std::uint32_t>(skip);
        i = skip;
    }
    std::uint64_t hash = hash_;
    std::uint32_t length = length_;
    for (; i < size; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        ++length;
        const std::uint64_t mask = length < params_.averageSize ? maskBelow_ : maskAbove_;
        if ((hash & mask) == 0 || length >= params_.maxSize) {
            cut = true;
            hash_ = 0;
            length_ = 0;
            return i + 1;
        }
    }
    hash_ = hash;
    length_ = length;
    return size;
}

std::vector<std::uint32_t> CutIntoChunks(const std::uint8_t* data, std::size_t size, const ChunkerParams& params) {
    std::vector<std::uint32_t> sizes;
    if (size == 0) return sizes;
    if (IsSingleChunkFile(size, params)) {
        sizes.push_back(static_cast<std::uint32_t>(size));
        return sizes;
    }
    Chunker chunker(params);
    chunker.Feed(data, size, [&](std::uint32_t chunk) { sizes.push_back(chunk); });
    if (chunker.length() != 0) sizes.push_back(chunker.length());
    return sizes;
}

}  // namespace varnholt
