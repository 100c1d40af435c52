#pragma once
// What a file's download will be, decided before any request is sent: the
// whole file, the whole file continued from its ".part", its chunks, or a
// delta from an installed file; and for chunks, which requests fetch the ones
// not found locally. Pure code over plain data, tested with tables.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patch/seed_index.h"
#include "release/chunk_format.h"
#include "release/chunk_list.h"

namespace varnholt {

enum class TransferKind { Whole, Resume, Chunks, Delta };

struct TransferFacts {
    std::uint64_t size = 0;          // the file's
    bool hasChunks = false;          // the manifest names its chunk or its chunk list
    bool listReady = false;          // that list arrived whole and matched its digest (a single chunk needs none)
    bool singleChunk = false;        // a small file: one chunk, fetched together with its neighbours in the pack
    std::uint64_t fetchBytes = 0;    // what its chunks would cost to download, gaps included
    std::uint64_t keptPartBytes = 0; // a ".part" left by an earlier attempt
    bool hasDelta = false;           // a delta of the file applies to an installed file whose bytes the run knows
    std::uint64_t deltaBytes = 0;    // its stored bytes: one request, the ".part" written afresh
};

// Chunks fetch more than this share of a file's size: the whole file costs
// one request and about the same bytes.
inline constexpr double kWholeFileShare = 0.9;

// The cheapest verified way; a delta only when it costs less than the rest.
TransferKind ChooseTransfer(const TransferFacts& facts);

// The bytes that `kind` downloads for the file.
std::uint64_t TransferCost(const TransferFacts& facts, TransferKind kind);

// Installed files that a delta may apply to, as far as the run knows their
// bytes: each file the run leaves in place (its bytes are the release's).
// Which delta of a file to apply, and to which of them.
class DeltaBases {
public:
    void Add(std::uint64_t size, std::string_view sha256, std::wstring path);
    // Ends the adding: sorted for lookups.
    void Seal();
    bool empty() const { return files_.empty(); }

    // The first of `count` deltas that applies to the file's own installed
    // bytes (`ownSize`, `ownSha256`; an empty digest when the run does not
    // know them), else the first that applies to a file added here, whose
    // path goes to `basePath`; null when none applies.
    const DeltaRef* Pick(const DeltaRef* deltas, std::uint32_t count, std::uint64_t ownSize,
                         std::string_view ownSha256, const std::wstring& ownPath, std::wstring& basePath) const;

private:
    struct File {
        std::uint64_t size;
        std::string sha256;
        std::wstring path;
    };
    std::vector<File> files_;  // by size once sealed
};

// Bounds of one ranged request: neighbouring chunks of a pack share a request
// when no more than kMaxRangeGap unused bytes lie between them, and a request
// asks for at most kMaxRangeBytes.
inline constexpr std::uint64_t kMaxRangeGap = 8192;
inline constexpr std::uint64_t kMaxRangeBytes = 16u << 20;

// Objects in the order they lie in the packs: a range can take them one
// after another.
inline bool LiesBefore(const ObjectRef& a, const ObjectRef& b) {
    return a.pack != b.pack ? a.pack < b.pack : a.offset < b.offset;
}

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
    // large): the range is then complete. The object just taken may come again
    // (a run of equal chunks): it costs nothing more.
    bool Add(const ObjectRef& object);
    bool empty() const { return objects_ == 0; }
    std::size_t objects() const { return objects_; }
    const ByteRange& range() const { return range_; }
    void Clear() { *this = RangeBuilder(); }

private:
    ByteRange range_;
    ObjectRef last_;
    std::size_t objects_ = 0;
};

// Cuts the body of one ranged request into the objects it was asked for, in
// order; gaps between them are skipped, and an object asked for twice in a
// row is handed out twice.
class RangeSplitter {
public:
    RangeSplitter(const ByteRange& range, std::vector<ObjectRef> objects);

    // Takes body bytes; `onObject(index, stored bytes, size)` gets each object
    // as it completes and returns false to stop, which Feed then returns.
    // Bytes after the last object also make it false.
    template <typename OnObject>
    bool Feed(const std::uint8_t* data, std::size_t size, OnObject onObject);

    // Every object handed out.
    bool complete() const { return next_ == objects_.size(); }
    // The objects handed out so far.
    std::size_t delivered() const { return next_; }

private:
    std::vector<ObjectRef> objects_;
    std::uint64_t position_;             // the pack offset of the next body byte
    std::size_t next_ = 0;               // the object being collected
    std::vector<std::uint8_t> current_;  // its bytes so far
};

template <typename OnObject>
bool RangeSplitter::Feed(const std::uint8_t* data, std::size_t size, OnObject onObject) {
    while (size != 0) {
        if (next_ == objects_.size()) return false;
        const ObjectRef& object = objects_[next_];
        if (position_ < object.offset) {  // a gap
            const std::uint64_t skip = object.offset - position_ < size ? object.offset - position_ : size;
            position_ += skip;
            data += skip;
            size -= static_cast<std::size_t>(skip);
            continue;
        }
        const std::size_t wanted = object.stored - current_.size();
        const std::size_t take = wanted < size ? wanted : size;
        current_.insert(current_.end(), data, data + take);
        position_ += take;
        data += take;
        size -= take;
        if (current_.size() < object.stored) continue;
        // This object, and again each following request for the very same one.
        for (;;) {
            if (!onObject(next_, current_.data(), object.stored)) return false;
            ++next_;
            if (next_ == objects_.size() || objects_[next_].offset != object.offset ||
                objects_[next_].stored != object.stored)
                break;
        }
        current_.clear();
    }
    return true;
}

// The ranges that fetch `objects` in their order: what a download of them costs.
std::vector<ByteRange> PlanRanges(const std::vector<ObjectRef>& objects);

// Sorts `items` into the order their objects (`whereOf(item)`) lie in the
// packs and hands each run that one request can fetch to
// `each(first, end, objects)`: items [first, end) with their objects.
template <typename Item, typename WhereOf, typename Each>
void ForEachRequest(std::vector<Item>& items, WhereOf whereOf, Each each) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return LiesBefore(whereOf(a), whereOf(b)); });
    for (std::size_t first = 0; first < items.size();) {
        RangeBuilder builder;
        std::vector<ObjectRef> objects;
        std::size_t end = first;
        for (; end < items.size() && builder.Add(whereOf(items[end])); ++end) objects.push_back(whereOf(items[end]));
        each(first, end, objects);
        first = end;
    }
}

}  // namespace varnholt

namespace varnholt {

inline constexpr std::uint64_t kNotEarlier = UINT64_MAX;

// One chunk of a file on its way to the ".part": copied from a local file
// (`seed`), copied from the ".part" itself where the file fetched it before
// (`earlier`, its offset there), or fetched (`object`, an index into its
// segment's objects).
struct ChunkStep {
    ChunkEntry chunk;
    const SeedChunk* seed = nullptr;
    std::uint64_t earlier = kNotEarlier;
    std::size_t object = SIZE_MAX;
    bool local() const { return object == SIZE_MAX; }
};

// The chunks a file fetched so far, by id and size. Bundles that carry the
// same code several times (a library built for three targets) repeat their
// new chunks; a repeat is copied from the ".part", which already holds it,
// instead of being fetched again. Memory stays bounded: past kMaxChunks a
// repeat is fetched again.
class FetchedChunks {
public:
    // Where the file holds the chunk already, or kNotEarlier.
    std::uint64_t Find(const ChunkEntry& chunk) const;
    void Note(const ChunkEntry& chunk);

    static constexpr std::size_t kMaxChunks = 1u << 17;

private:
    struct Place {
        std::uint32_t size;
        std::uint64_t offset;
    };
    std::unordered_map<std::uint64_t, Place> places_;  // by the first 8 bytes of the id
};

// A run of chunks in file order that costs at most one request: the local
// ones and those fetched by `range` (`objects` in the order they come).
struct ChunkSegment {
    std::vector<ChunkStep> steps;
    std::vector<ObjectRef> objects;
    ByteRange range;  // `pack` indexes the list's packs; empty without objects
};

// Reads a file's chunk list as segments, chunk after chunk: the planning of a
// download and the download itself walk it alike, holding one segment at a
// time however long the list.
class SegmentReader {
public:
    SegmentReader(ChunkListReader& reader, const SeedIndex& seeds) : reader_(reader), seeds_(seeds) {}

    // Passes over the chunks that end within the first `bytes` of the file
    // (a ".part" already holds them, where later repeats are copied from),
    // handing each to `each` (false: stop there, the chunk comes again in the
    // next segment).
    template <typename Each>
    void SkipPrefix(std::uint64_t bytes, Each each);

    // The next segment; false after the last (then the reader's complete()
    // says whether the list ended as it must).
    bool Next(ChunkSegment& segment);

    // No segment holds more chunks than this.
    static constexpr std::size_t kMaxSteps = 4096;

private:
    bool Take(ChunkEntry& chunk);

    ChunkListReader& reader_;
    const SeedIndex& seeds_;
    FetchedChunks fetched_;
    bool pending_ = false;
    ChunkEntry next_;
};

template <typename Each>
void SegmentReader::SkipPrefix(std::uint64_t bytes, Each each) {
    ChunkEntry chunk;
    while (Take(chunk)) {
        if (chunk.fileOffset + chunk.size > bytes || !each(chunk)) {
            next_ = chunk;
            pending_ = true;
            return;
        }
        if (!seeds_.Find(chunk.id, chunk.size)) fetched_.Note(chunk);
    }
}

// What fetching a list's chunks costs: the bytes of every request, gaps
// included, after the first `keptBytes` (a ".part" holds them). False when
// the list cannot be read whole.
bool CostOfChunks(ChunkListReader& reader, const SeedIndex& seeds, std::uint64_t keptBytes, std::uint64_t& fetchBytes);

}  // namespace varnholt
