#pragma once
// What a file's download will be, decided before any request is sent: the
// whole file, the whole file continued from its ".part", or its chunks; and
// for chunks, which requests fetch the ones not found locally. Pure code over
// plain data, tested with tables.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "update/chunk_format.h"

namespace varnholt {

enum class TransferKind { Whole, Resume, Chunks };

struct TransferFacts {
    std::uint64_t size = 0;          // the file's
    bool hasChunks = false;          // the manifest names its chunk or its chunk list
    bool listReady = false;          // that list arrived whole and matched its digest (a single chunk needs none)
    bool singleChunk = false;        // a small file: one chunk, fetched together with its neighbours in the pack
    std::uint64_t fetchBytes = 0;    // what its chunks would cost to download, gaps included
    std::uint64_t keptPartBytes = 0; // a ".part" left by an earlier attempt
};

// Chunks fetch more than this share of a file's size: the whole file costs
// one request and about the same bytes.
inline constexpr double kWholeFileShare = 0.9;

TransferKind ChooseTransfer(const TransferFacts& facts);

// Bounds of one ranged request: neighbouring chunks of a pack share a request
// when no more than kMaxRangeGap unused bytes lie between them, and a request
// asks for at most kMaxRangeBytes.
inline constexpr std::uint64_t kMaxRangeGap = 8192;
inline constexpr std::uint64_t kMaxRangeBytes = 16u << 20;

// One request: the bytes [first, end) of a pack.
struct ByteRange {
    std::uint32_t pack = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - first; }
};

// Grows one request from the objects to fetch, in the order they are needed.
class RangeBuilder {
public:
    // Takes the object into the range, or false when it cannot join it (another
    // pack, behind the range, too far after it, or the range would grow too
    // large): the range is then complete.
    bool Add(const ObjectRef& object);
    bool empty() const { return objects_ == 0; }
    std::size_t objects() const { return objects_; }
    const ByteRange& range() const { return range_; }
    void Clear() { *this = RangeBuilder(); }

private:
    ByteRange range_;
    std::size_t objects_ = 0;
};

// The ranges that fetch `objects` in their order: what a download of them costs.
std::vector<ByteRange> PlanRanges(const std::vector<ObjectRef>& objects);

}  // namespace varnholt
