/*
 * Chooses each file's transfer (whole, resumed, chunks or delta) by comparing byte costs, picks a
 * delta's base among local files, and groups the pack objects to fetch into ranges. SegmentReader
 * walks a chunk list, taking each chunk from a seed, from an earlier copy in the same file or from
 * the pack, and cuts the fetched ones into segments of one range each; CostOfChunks runs that same
 * walk to price a chunked transfer.
 */
#include "patch/transfer_plan.h"

#include "release/delta_decoder.h"

namespace varnholt {

namespace {

TransferKind ChooseWithoutDelta(const TransferFacts& facts) {
    // A kept ".part" turns every whole-file choice into Resume.
    const TransferKind whole = facts.keptPartBytes != 0 ? TransferKind::Resume : TransferKind::Whole;
    if (!facts.hasChunks || facts.size == 0) return whole;
    // A small file shares its request with its neighbours: always the cheaper way.
    if (facts.singleChunk) return TransferKind::Chunks;
    if (!facts.listReady) return whole;
    // A ".part" is kept only for what is still missing: its bytes are not fetched either way.
    const std::uint64_t kept = facts.keptPartBytes < facts.size ? facts.keptPartBytes : facts.size;
    const double rest = static_cast<double>(facts.size - kept);
    // Chunks win unless what they fetch exceeds kWholeFileShare times the bytes still missing.
    return static_cast<double>(facts.fetchBytes) > kWholeFileShare * rest ? whole : TransferKind::Chunks;
}

}  // namespace

std::uint64_t TransferCost(const TransferFacts& facts, TransferKind kind) {
    // Clamped so Resume never underflows: a size of 1000 with 1200 kept bytes costs 0.
    const std::uint64_t kept = facts.keptPartBytes < facts.size ? facts.keptPartBytes : facts.size;
    switch (kind) {
    case TransferKind::Chunks: return facts.fetchBytes;
    case TransferKind::Delta: return facts.deltaBytes;
    case TransferKind::Resume: return facts.size - kept;
    case TransferKind::Whole: break;
    }
    return facts.size;
}

TransferKind ChooseTransfer(const TransferFacts& facts) {
    const TransferKind other = ChooseWithoutDelta(facts);
    // A delta writes the whole file afresh, so only its bytes count against the others'.
    if (facts.hasDelta && facts.size != 0 && facts.deltaBytes < TransferCost(facts, other)) return TransferKind::Delta;
    return other;
}

void DeltaBases::Add(std::uint64_t size, std::string_view sha256, std::wstring path) {
    files_.push_back(File{size, std::string(sha256), std::move(path)});
}

void DeltaBases::Seal() {
    // Sorted by size for Pick's lower_bound; stable, so bases of one size keep the order they were
    // added in.
    std::stable_sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.size < b.size; });
}

const DeltaRef* DeltaBases::Pick(const DeltaRef* deltas, std::uint32_t count, std::uint64_t ownSize,
                                 std::string_view ownSha256, const std::wstring& ownPath, std::wstring& basePath) const {
    // The file's own bytes first: replacing it never disturbs another job's base.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ownSha256.empty() && DeltaAppliesTo(deltas[i], ownSize, ownSha256)) {
            basePath = ownPath;
            return &deltas[i];
        }
    }
    // Deltas are tried in their given order, each only against bases of exactly its base size,
    // with DeltaAppliesTo checking the hash; basePath is set only on a match.
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto first = std::lower_bound(files_.begin(), files_.end(), deltas[i].baseSize,
                                            [](const File& file, std::uint64_t size) { return file.size < size; });
        for (auto at = first; at != files_.end() && at->size == deltas[i].baseSize; ++at) {
            if (DeltaAppliesTo(deltas[i], at->size, at->sha256)) {
                basePath = at->path;
                return &deltas[i];
            }
        }
    }
    return nullptr;
}

bool RangeBuilder::Add(const ObjectRef& object) {
    if (objects_ == 0) {
        range_ = ByteRange{object.pack, object.offset, object.offset + object.stored};
        last_ = object;
        objects_ = 1;
        return true;
    }
    // The same object as the last one again, a repeated chunk, counts without widening the range.
    if (object.pack == last_.pack && object.offset == last_.offset && object.stored == last_.stored) {
        ++objects_;
        return true;
    }
    // Refused: another pack, an object before the range's end, or a gap over kMaxRangeGap. For
    // example, range [100, 200) and an object at 250 of 50 stored bytes leave a gap of 50 and,
    // within both limits, make [100, 300).
    if (object.pack != range_.pack || object.offset < range_.end || object.offset - range_.end > kMaxRangeGap)
        return false;
    const std::uint64_t end = object.offset + object.stored;
    if (end - range_.first > kMaxRangeBytes) return false;
    range_.end = end;
    last_ = object;
    ++objects_;
    return true;
}

RangeSplitter::RangeSplitter(const ByteRange& range, std::vector<ObjectRef> objects)
    : objects_(std::move(objects)), position_(range.first) {}

std::vector<ByteRange> PlanRanges(const std::vector<ObjectRef>& objects) {
    std::vector<ByteRange> ranges;
    RangeBuilder builder;
    for (const ObjectRef& object : objects) {
        if (builder.Add(object)) continue;
        ranges.push_back(builder.range());
        builder.Clear();
        builder.Add(object);
    }
    if (!builder.empty()) ranges.push_back(builder.range());
    return ranges;
}

}  // namespace varnholt

namespace varnholt {

std::uint64_t FetchedChunks::Find(const ChunkEntry& chunk) const {
    const auto found = places_.find(SeedIndex::KeyOf(chunk.id));
    // A chunk with the same key but another size is not found.
    return found != places_.end() && found->second.size == chunk.size ? found->second.offset : kNotEarlier;
}

void FetchedChunks::Note(const ChunkEntry& chunk) {
    // Past kMaxChunks nothing more is noted, and emplace keeps a key's first place.
    if (places_.size() < kMaxChunks) places_.emplace(SeedIndex::KeyOf(chunk.id), Place{chunk.size, chunk.fileOffset});
}

bool SegmentReader::Take(ChunkEntry& chunk) {
    // Replays the chunk the previous Next held back.
    if (pending_) {
        pending_ = false;
        chunk = next_;
        return true;
    }
    return reader_.Next(chunk);
}

bool SegmentReader::Next(ChunkSegment& segment) {
    segment.steps.clear();
    segment.objects.clear();
    segment.range = ByteRange{};
    RangeBuilder builder;
    ChunkEntry chunk;
    while (segment.steps.size() < kMaxSteps && Take(chunk)) {
        ChunkStep step;
        step.chunk = chunk;
        step.seed = seeds_.Find(chunk.id, chunk.size);
        if (!step.seed) step.earlier = fetched_.Find(chunk);
        if (!step.seed && step.earlier == kNotEarlier) {
            if (!builder.Add(chunk.where)) {
                next_ = chunk;
                pending_ = true;
                break;
            }
            step.object = segment.objects.size();
            segment.objects.push_back(chunk.where);
            // Noted only when fetched, so later repeats of the chunk in this file copy it from
            // that earlier place.
            fetched_.Note(chunk);
        }
        segment.steps.push_back(step);
    }
    if (!builder.empty()) segment.range = builder.range();
    // False only at the end of the list; a segment of seeds and copies alone has an empty range.
    return !segment.steps.empty();
}

bool CostOfChunks(ChunkListReader& reader, const SeedIndex& seeds, std::uint64_t keptBytes, std::uint64_t& fetchBytes) {
    ChunkListHeader header;
    if (!reader.ReadHeader(header)) return false;
    SegmentReader segments(reader, seeds);
    segments.SkipPrefix(keptBytes, [](const ChunkEntry&) { return true; });
    fetchBytes = 0;
    // Each segment costs its whole range, the gap bytes between its objects included.
    for (ChunkSegment segment; segments.Next(segment);) fetchBytes += segment.range.size();
    // False for an unreadable header or an incomplete list; fetchBytes then holds a partial sum.
    return reader.complete();
}

}  // namespace varnholt
