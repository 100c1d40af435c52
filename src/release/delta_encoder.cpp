#include "release/delta_encoder.h"

#include <algorithm>
#include <cstring>

#include "release/chunk_format.h"
#include "release/delta_decoder.h"

namespace varnholt {
namespace {

constexpr std::size_t kSeed = 16;  // the bytes an anchor's hash covers
constexpr std::uint64_t kHashFactor = 0x100000001B3ull;  // odd: rolls without losing bits
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kEmpty = ~0ull;
constexpr std::size_t kWays = 4;
// The indexes' greatest sizes, 8 bytes a slot: 128 MiB for the base, 64 MiB
// for the result, whatever the files' sizes.
constexpr unsigned kBaseIndexBits = 24;
constexpr unsigned kResultIndexBits = 23;
// What the choices weigh, in bits once compressed (measured on the
// benchmark's real pairs): a new byte, an instruction's head, and an
// address by its size.
constexpr std::int64_t kNewByteBits = 5;
constexpr std::int64_t kInstructionBits = 6;
constexpr std::int64_t kMinGain = 24;
// An approximate match ends where its score, agreeing bytes less
// kDisagreeing for each other one, has fallen kGiveUp behind the best point
// so far. bsdiff counts both alike; a differing byte costs more than twice
// what an agreeing one saves once compressed (measured on the executables
// among the benchmark's real pairs).
constexpr std::int64_t kDisagreeing = 2;
constexpr std::int64_t kGiveUp = 32;
// Inside an approximate match, agreeing runs this long become COPYs: shorter
// ones cost less as zeros among the differences than as two instructions.
constexpr std::uint64_t kMinCopyRun = 48;
// After a match, the source is searched this far on for where the two agree
// again (bytes dropped).
constexpr std::uint64_t kReach = 16;
// Another match is taken over the base alignment followed so far where its
// alignment agrees in more than kSwitchMargin bytes more over its length,
// counted over kSwitchSpan / 8 to kSwitchSpan bytes.
constexpr std::uint64_t kSwitchMargin = 8;
constexpr std::uint64_t kSwitchSpan = 512;
// A step over an edit after which this many bytes agree is taken without
// weighing a DIFF at the old alignment.
constexpr std::uint64_t kSureRun = 16;
constexpr std::uint64_t kStride = 8;
// At each edit, anchors this many bytes on are asked whether another match
// goes further.
constexpr std::uint64_t kProbe = 16;
// Bytes replaced between two matches at the same base alignment become a
// DIFF up to this many (a pointer, a number); more are weighed byte by byte.
constexpr std::uint64_t kMaxDiffGap = 64;
// A match this long, or this near the base's last position, is followed back
// through differences too.
constexpr std::uint64_t kTrustedLength = 32;
constexpr std::uint64_t kNearAddress = 1u << 14;
// A short match far away is taken where its alignment agrees in 7 of the
// kLookAhead bytes after it out of 8.
constexpr std::uint64_t kLookAhead = 256;
// Candidates are compared over this many bytes at most: a longer run changes
// no choice, and runs of hundreds of MiB compared at every candidate (a file
// of zeros) would take minutes. The one taken is then followed to its end.
constexpr std::uint64_t kCompareSpan = 1u << 16;
// COPYs at least this long are left out of the result's index: the base
// holds their bytes for any later match.
constexpr std::uint64_t kLongCopy = 256;

unsigned BitLength(std::uint64_t value) {
    unsigned bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

unsigned Log2Ceil(std::uint64_t value) { return value <= 1 ? 0 : BitLength(value - 1); }

std::uint64_t Zigzag(std::uint64_t position, std::uint64_t last) {
    return position >= last ? (position - last) * 2 : (last - position - 1) * 2 + 1;
}

std::int64_t AddressBits(std::uint64_t zigzag) { return 2 + BitLength(zigzag); }

// A Rabin-Karp hash of the last kSeed bytes.
class RollingHash {
public:
    RollingHash() {
        for (std::size_t i = 0; i < kSeed; ++i) outFactor_ *= kHashFactor;
    }
    void Start(const std::uint8_t* bytes) {
        hash_ = 0;
        for (std::size_t i = 0; i < kSeed; ++i) hash_ = hash_ * kHashFactor + bytes[i] + 1;
    }
    void Roll(std::uint8_t in, std::uint8_t out) { hash_ = hash_ * kHashFactor + in + 1 - (out + 1ull) * outFactor_; }
    std::uint64_t mixed() const { return (hash_ ^ (hash_ >> 31)) * kMix; }

private:
    std::uint64_t hash_ = 0;
    std::uint64_t outFactor_ = 1;
};

// Positions by anchor hash, kWays to a bucket so that a window found in
// several places (a file and its copy in an archive) keeps more than one.
// Anchors are the windows whose mixed hash has its top `spacingBits` bits
// clear (every window when the index has room for all); the bucket comes
// from the next ones.
class PositionIndex {
public:
    PositionIndex(std::uint64_t positions, unsigned maxBits) {
        bits_ = std::clamp(Log2Ceil(positions + 1) + 1, 10u, maxBits);
        const std::uint64_t anchors = std::uint64_t{1} << (bits_ - 1);
        spacingBits_ = Log2Ceil((positions + anchors - 1) / anchors);
        slots_.assign(std::size_t{1} << bits_, kEmpty);
    }
    bool IsAnchor(std::uint64_t mixed) const { return spacingBits_ == 0 || (mixed >> (64 - spacingBits_)) == 0; }
    const std::uint64_t* Bucket(std::uint64_t mixed) const { return &slots_[BucketStart(mixed)]; }
    void Add(std::uint64_t mixed, std::uint64_t position) {
        std::uint64_t* bucket = &slots_[BucketStart(mixed)];
        for (std::size_t way = 0; way < kWays; ++way) {
            if (bucket[way] == kEmpty) {
                bucket[way] = position;
                return;
            }
        }
        // Full: one of them gives way, spread by position.
        bucket[(position >> spacingBits_) % kWays] = position;
    }

private:
    std::size_t BucketStart(std::uint64_t mixed) const {
        return static_cast<std::size_t>((mixed >> (64 - spacingBits_ - bits_)) & (slots_.size() - 1)) & ~(kWays - 1);
    }

    unsigned bits_;
    unsigned spacingBits_;
    std::vector<std::uint64_t> slots_;
};

// One block's four parts as they are gathered (chunk_format.h).
class BlockWriter {
public:
    explicit BlockWriter(DeltaOutput& out) : out_(out) {}

    std::size_t Room() const {
        return kMaxDeltaBlock - (instructions_.size() + addresses_.size() + differences_.size() + newBytes_.size());
    }
    void Instruction(DeltaOp op, std::uint64_t length) { Varint(instructions_, length << 2 | static_cast<unsigned>(op)); }
    void Address(std::uint64_t zigzag) { Varint(addresses_, zigzag); }
    void Difference(std::uint8_t delta) { differences_.push_back(delta); }
    void New(const std::uint8_t* data, std::size_t size) { newBytes_.insert(newBytes_.end(), data, data + size); }

    // Writes the block gathered so far, if any; false when `out` refused.
    bool Flush(std::uint64_t& written) {
        if (instructions_.empty()) return true;
        std::vector<std::uint8_t> head;
        for (const auto* part : {&instructions_, &addresses_, &differences_, &newBytes_}) Varint(head, part->size());
        bool ok = out_.Write(head.data(), head.size());
        written += head.size();
        for (auto* part : {&instructions_, &addresses_, &differences_, &newBytes_}) {
            if (ok && !part->empty()) ok = out_.Write(part->data(), part->size());
            written += part->size();
            part->clear();
        }
        return ok;
    }

private:
    static void Varint(std::vector<std::uint8_t>& to, std::uint64_t value) {
        while (value >= 0x80) {
            to.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        to.push_back(static_cast<std::uint8_t>(value));
    }

    DeltaOutput& out_;
    std::vector<std::uint8_t> instructions_, addresses_, differences_, newBytes_;
};

enum class Source { Base, Result };

struct Match {
    Source source = Source::Base;
    std::uint64_t at = 0;      // in the result
    std::uint64_t from = 0;    // in the base, or earlier in the result
    std::uint64_t length = 0;  // 0: none
};

// Where a followed match goes on after an edit: `skip` result bytes are new,
// `jump` source bytes are passed over, then `run` bytes agree.
struct Step {
    std::uint64_t skip = 0;
    std::uint64_t jump = 0;
    std::uint64_t run = 0;  // 0: none found
};

class Encoder {
public:
    Encoder(const std::uint8_t* base, std::uint64_t baseSize, const std::uint8_t* result, std::uint64_t resultSize,
            DeltaOutput& out)
        : base_(base), baseSize_(baseSize), result_(result), resultSize_(resultSize), out_(out), block_(out),
          baseIndex_(baseSize, kBaseIndexBits), resultIndex_(resultSize, kResultIndexBits) {}

    bool Encode(DeltaStats& stats);

private:
    struct Pending {
        DeltaOp op = DeltaOp::Add;
        std::uint64_t at = 0;
        std::uint64_t length = 0;
        std::uint64_t from = 0;
    };

    const std::uint8_t* Data(Source source) const { return source == Source::Base ? base_ : result_; }
    std::uint64_t Cursor(Source source) const { return source == Source::Base ? baseCursor_ : repeatCursor_; }
    std::uint64_t Agree(Source source, std::uint64_t at, std::uint64_t from, std::uint64_t most = ~0ull) const;
    std::uint64_t AgreeBack(Source source, std::uint64_t at, std::uint64_t from, std::uint64_t limit) const;
    std::uint64_t Approximate(std::uint64_t at, std::uint64_t from, std::uint64_t limit, bool backwards) const;
    bool AgreesAhead(const Match& match) const;
    bool LeavesAlignment(const Match& match, std::uint64_t done) const;
    std::int64_t Gain(const Match& match, std::uint64_t at) const;
    void Consider(Match& best, std::int64_t& bestGain, Source source, std::uint64_t at, std::uint64_t from,
                  std::uint64_t done, std::uint64_t scan) const;
    void ConsiderAnchor(Match& best, std::int64_t& bestGain, std::uint64_t at, std::uint64_t mixed,
                        std::uint64_t done, std::uint64_t scan) const;
    Match Find(std::uint64_t at, std::uint64_t done, const std::uint64_t* mixed) const;
    Step NextStep(Source source, std::uint64_t at, std::uint64_t from) const;
    bool OtherGoesFurther(Source source, std::uint64_t at, std::uint64_t reach) const;
    std::uint64_t Take(Match match, std::uint64_t done);
    std::uint64_t Follow(Source source, std::uint64_t at, std::uint64_t from);
    void Gap(const Match& match, std::uint64_t done);
    void Aligned(std::uint64_t at, std::uint64_t from, std::uint64_t length);
    void IndexBase();
    void IndexResult(std::uint64_t from, std::uint64_t to);
    void Emit(DeltaOp op, std::uint64_t at, std::uint64_t from, std::uint64_t length);
    void Flush();
    void Put(const Pending& piece);

    const std::uint8_t* base_;
    std::uint64_t baseSize_;
    const std::uint8_t* result_;
    std::uint64_t resultSize_;
    DeltaOutput& out_;
    BlockWriter block_;
    PositionIndex baseIndex_;
    PositionIndex resultIndex_;
    RollingHash indexHash_;
    std::uint64_t indexed_ = kEmpty;  // the next result position to index; its hash is in indexHash_
    Pending pending_;
    // Where the last COPY or DIFF ended in the base (and in the result), and
    // the last REPEAT in the result: as the instructions so far leave them,
    // and as written.
    std::uint64_t baseCursor_ = 0, baseCursorAt_ = kEmpty, repeatCursor_ = 0;
    // The source of the last COPY, DIFF or REPEAT, and where it ended in the result.
    Source followed_ = Source::Base;
    std::uint64_t followedAt_ = kEmpty;
    std::uint64_t writtenBaseEnd_ = 0, writtenRepeatEnd_ = 0;
    bool failed_ = false;
    DeltaStats stats_;
};

// How many bytes agree from `at` in the result and `from` in the source on,
// at most `most`. A REPEAT's source may run into the bytes it makes: the
// decoder repeats them.
std::uint64_t Encoder::Agree(Source source, std::uint64_t at, std::uint64_t from, std::uint64_t most) const {
    const std::uint64_t sourceSize = source == Source::Base ? baseSize_ : resultSize_;
    if (from >= sourceSize || at >= resultSize_) return 0;
    const std::uint64_t limit = std::min({resultSize_ - at, sourceSize - from, most});
    const std::uint8_t* a = result_ + at;
    const std::uint8_t* b = Data(source) + from;
    std::uint64_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) break;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// How many bytes agree just before them, at most `limit`.
std::uint64_t Encoder::AgreeBack(Source source, std::uint64_t at, std::uint64_t from, std::uint64_t limit) const {
    limit = std::min({limit, at, from});
    const std::uint8_t* b = Data(source);
    std::uint64_t n = 0;
    while (n < limit && result_[at - 1 - n] == b[from - 1 - n]) ++n;
    return n;
}

// How far the base's alignment of `at` and `from` goes on (or back, before
// them) while agreeing bytes outnumber the others, at most `limit` bytes.
std::uint64_t Encoder::Approximate(std::uint64_t at, std::uint64_t from, std::uint64_t limit, bool backwards) const {
    limit = std::min(limit, backwards ? std::min(at, from) : std::min(resultSize_ - at, baseSize_ - from));
    std::int64_t score = 0, best = 0;
    std::uint64_t bestLength = 0;
    for (std::uint64_t n = 0; n < limit; ++n) {
        const bool same = backwards ? result_[at - 1 - n] == base_[from - 1 - n] : result_[at + n] == base_[from + n];
        score += same ? 1 : -kDisagreeing;
        if (score > best) {
            best = score;
            bestLength = n + 1;
        } else if (best - score > kGiveUp) {
            break;
        }
    }
    return bestLength;
}

// Whether the match's alignment goes on agreeing in most bytes after it, as
// code whose pointers moved does, and a look-alike line of text does not.
bool Encoder::AgreesAhead(const Match& match) const {
    if (match.source != Source::Base) return false;
    const std::uint64_t at = match.at + match.length, from = match.from + match.length;
    const std::uint64_t window = std::min({kLookAhead, resultSize_ - at, baseSize_ - from});
    if (window < kLookAhead / 4) return false;
    std::uint64_t same = 0;
    for (std::uint64_t n = 0; n < window; ++n) same += result_[at + n] == base_[from + n];
    return same * 8 >= window * 7;
}

// What a match saves, in bits, against describing the result from `at` on
// with new bytes: one found further on leaves the bytes before it new.
std::int64_t Encoder::Gain(const Match& match, std::uint64_t at) const {
    const std::int64_t later = match.at > at ? static_cast<std::int64_t>(match.at - at) : 0;
    return (static_cast<std::int64_t>(match.length) - later) * kNewByteBits - kInstructionBits -
           AddressBits(Zigzag(match.from, Cursor(match.source)));
}

// The exact match through `scan` and `from`, extended back as far as `done`,
// if it gains more than the best so far.
void Encoder::Consider(Match& best, std::int64_t& bestGain, Source source, std::uint64_t at, std::uint64_t from,
                       std::uint64_t done, std::uint64_t scan) const {
    if (source == Source::Result && from >= scan) return;
    const std::uint64_t length = Agree(source, scan, from, kCompareSpan);
    if (length == 0) return;
    const std::uint64_t back = AgreeBack(source, scan, from, scan - done);
    const Match match{source, scan - back, from - back, back + length};
    if (match.length * kNewByteBits <= static_cast<std::uint64_t>(bestGain)) return;
    // A short match far from where the source was last used is likely a
    // look-alike (a line of text found elsewhere), which breaks the cheap
    // addresses of the true alignment nearby.
    if (match.length < kTrustedLength && Zigzag(match.from, Cursor(source)) >= kNearAddress && !AgreesAhead(match))
        return;
    const std::int64_t gain = Gain(match, at);
    if (gain > bestGain && LeavesAlignment(match, done)) {
        best = match;
        bestGain = gain;
    }
}

// Whether a match elsewhere is worth leaving the alignment that the
// description follows right now (the last COPY, DIFF or REPEAT ended at
// `done`): as in bsdiff, only when its own alignment agrees in more bytes
// than the one followed, over the same span, by a margin. Code whose
// pointers moved is a DIFF at one alignment, not a patchwork of exact
// look-alikes from all over.
bool Encoder::LeavesAlignment(const Match& match, std::uint64_t done) const {
    if (followedAt_ != done || match.at < done) return true;
    const std::uint64_t from = Cursor(followed_) + (match.at - done);
    const std::uint64_t followedSize = followed_ == Source::Base ? baseSize_ : resultSize_;
    if ((match.source == followed_ && match.from == from) || from >= followedSize) return true;
    if (followed_ == Source::Result && from >= match.at) return true;
    const std::uint8_t* other = Data(match.source);
    const std::uint8_t* current = Data(followed_);
    const std::uint64_t otherSize = match.source == Source::Base ? baseSize_ : resultSize_;
    const std::uint64_t span = std::min({std::clamp(match.length, kSwitchSpan / 8, kSwitchSpan),
                                         resultSize_ - match.at, followedSize - from, otherSize - match.from});
    std::int64_t lead = 0;
    for (std::uint64_t n = 0; n < span; ++n) {
        const std::uint8_t byte = result_[match.at + n];
        lead += (byte == other[match.from + n]) - (byte == current[from + n]);
    }
    return lead > static_cast<std::int64_t>(kSwitchMargin);
}

// The positions the indexes keep for the anchor at `scan` (`mixed` is its hash).
void Encoder::ConsiderAnchor(Match& best, std::int64_t& bestGain, std::uint64_t at, std::uint64_t mixed,
                             std::uint64_t done, std::uint64_t scan) const {
    for (const auto& [source, index] : {std::pair{Source::Base, &baseIndex_}, std::pair{Source::Result, &resultIndex_}}) {
        if (!index->IsAnchor(mixed)) continue;
        const std::uint64_t* bucket = index->Bucket(mixed);
        for (std::size_t way = 0; way < kWays; ++way) {
            if (bucket[way] != kEmpty) Consider(best, bestGain, source, at, bucket[way], done, scan);
        }
    }
}

// The best match at `at`, where the result from `done` on is not described
// yet: the alignments already followed (right where the last COPY or REPEAT
// stopped, a few bytes further, or as far on as the result went since), and
// at an anchor (`mixed` is its hash) the positions the indexes keep. Right
// after a match (`at` is `done`) anchors a little further on are asked too,
// so that another source that goes on further is not missed.
Match Encoder::Find(std::uint64_t at, std::uint64_t done, const std::uint64_t* mixed) const {
    Match best;
    std::int64_t bestGain = kMinGain;
    // Far from the last match the alignments followed are asked every
    // kStride bytes only: a match long enough to pay passes one of those, and
    // is extended back from there.
    const bool near = at - done <= kReach;
    for (const Source source : {Source::Base, Source::Result}) {
        const std::uint64_t cursor = Cursor(source);
        if (near) {
            for (std::uint64_t jump = 0; jump <= kReach; ++jump) Consider(best, bestGain, source, at, cursor + jump, done, at);
        } else if (at % kStride == 0) {
            Consider(best, bestGain, source, at, cursor, done, at);
            Consider(best, bestGain, source, at, cursor + (at - done), done, at);
        }
    }
    if (mixed == nullptr) return best;
    if (baseIndex_.IsAnchor(*mixed) || resultIndex_.IsAnchor(*mixed)) ConsiderAnchor(best, bestGain, at, *mixed, done, at);
    if (at != done) return best;
    RollingHash hash;
    const std::uint64_t end = std::min(at + kProbe, resultSize_ - kSeed + 1);
    for (std::uint64_t scan = at + 1; scan < end; ++scan) {
        if (scan == at + 1) hash.Start(result_ + scan);
        else hash.Roll(result_[scan + kSeed - 1], result_[scan - 1]);
        ConsiderAnchor(best, bestGain, at, hash.mixed(), done, scan);
    }
    return best;
}

// Where the match that stopped at `at` and `from` goes on: the nearest place
// within kReach bytes on either side where the two agree again, weighed by
// what it saves.
Step Encoder::NextStep(Source source, std::uint64_t at, std::uint64_t from) const {
    const std::uint8_t* data = Data(source);
    const std::uint64_t sourceSize = source == Source::Base ? baseSize_ : resultSize_;
    Step best;
    std::int64_t bestGain = 0;
    for (std::uint64_t skip = 0; skip <= kReach && at + skip < resultSize_; ++skip) {
        const std::uint8_t first = result_[at + skip];
        for (std::uint64_t jump = 0; jump <= kReach && from + jump < sourceSize; ++jump) {
            if ((skip | jump) == 0 || data[from + jump] != first) continue;
            if (source == Source::Result && from + jump >= at + skip) break;
            const std::uint64_t run = Agree(source, at + skip, from + jump, kCompareSpan);
            const std::uint64_t wider = std::max(skip, jump);
            const std::uint64_t needed = wider <= 2 ? 2 : wider <= 8 ? 4 : 8;
            if (run < needed && at + skip + run != resultSize_) continue;
            const std::int64_t gain = static_cast<std::int64_t>(run) * kNewByteBits -
                                      static_cast<std::int64_t>(skip) * kNewByteBits -
                                      AddressBits(2 * jump) - (skip != 0 ? kInstructionBits : 0);
            if (gain > bestGain) {
                best = Step{skip, jump, run};
                bestGain = gain;
            }
        }
    }
    return best;
}

// Whether a match at an anchor just ahead goes on further than `reach` and
// is worth leaving the alignment followed for (a file that the base holds
// too, where the result's earlier copy of it was followed).
bool Encoder::OtherGoesFurther(Source source, std::uint64_t at, std::uint64_t reach) const {
    Match best;
    std::int64_t bestGain = kMinGain;
    RollingHash hash;
    const std::uint64_t end = resultSize_ >= kSeed ? std::min(at + kProbe, resultSize_ - kSeed + 1) : 0;
    for (std::uint64_t scan = at; scan < end; ++scan) {
        if (scan == at) hash.Start(result_ + scan);
        else hash.Roll(result_[scan + kSeed - 1], result_[scan - 1]);
        ConsiderAnchor(best, bestGain, at, hash.mixed(), at, scan);
    }
    const Source other = source == Source::Base ? Source::Result : Source::Base;
    Consider(best, bestGain, other, at, Cursor(other), at, at);
    return best.length != 0 && best.at + best.length > reach + kSwitchMargin;
}

// Describes the result from `done` up to the match, the match itself and
// as far on as its alignment can be followed; returns where the description
// ends.
std::uint64_t Encoder::Take(Match match, std::uint64_t done) {
    match.length += Agree(match.source, match.at + match.length, match.from + match.length);
    if (match.at > done) Gap(match, done);
    Emit(match.source == Source::Base ? DeltaOp::Copy : DeltaOp::Repeat, match.at, match.from, match.length);
    return Follow(match.source, match.at + match.length, match.from + match.length);
}

// Follows the alignment of a match that stopped at `at` and `from` through
// edits: a few bytes added, dropped or replaced, and in the base a stretch
// where most bytes agree (a DIFF). Stops where nothing follows on, or where
// another match goes further.
std::uint64_t Encoder::Follow(Source source, std::uint64_t at, std::uint64_t from) {
    while (at < resultSize_ && !failed_) {
        Step step = NextStep(source, at, from);
        const bool shifted = step.run != 0 && step.skip != step.jump;
        std::uint64_t approximate = 0;
        if (source == Source::Base && !(shifted && step.run >= kSureRun))
            approximate = Approximate(at, from, ~0ull, false);
        const bool diff = approximate != 0 && !(shifted && step.skip + step.run >= approximate);
        if (!diff && step.run == 0) break;
        const std::uint64_t reach = diff ? at + approximate : at + step.skip + step.run;
        if (OtherGoesFurther(source, at, reach)) break;
        step.run += Agree(source, at + step.skip + step.run, from + step.jump + step.run);
        if (diff) {
            Aligned(at, from, approximate);
            at += approximate;
            from += approximate;
            continue;
        }
        if (source == Source::Base && step.skip == step.jump) {
            Aligned(at, from, step.skip + step.run);
        } else {
            Emit(DeltaOp::Add, at, 0, step.skip);
            Emit(source == Source::Base ? DeltaOp::Copy : DeltaOp::Repeat, at + step.skip, from + step.jump, step.run);
        }
        at += step.skip + step.run;
        from += step.jump + step.run;
    }
    return at;
}

// The bytes between the last match and the next, as bsdiff takes them: a
// replacement between two matches at the same base alignment is a DIFF; else
// the last base alignment is followed on and the next one back while most
// bytes agree (DIFFs), and what is left between is new.
void Encoder::Gap(const Match& match, std::uint64_t done) {
    const std::uint64_t gap = match.at - done;
    const bool fromBase = match.source == Source::Base;
    const bool followed = baseCursorAt_ == done;
    if (fromBase && followed && gap <= kMaxDiffGap && match.from == baseCursor_ + gap) {
        Emit(DeltaOp::Diff, done, baseCursor_, gap);
        return;
    }
    std::uint64_t forward = followed ? Approximate(done, baseCursor_, gap, false) : 0;
    const bool trusted =
        fromBase && (match.length >= kTrustedLength || Zigzag(match.from, baseCursor_) < kNearAddress);
    std::uint64_t backward = trusted ? Approximate(match.at, match.from, gap, true) : 0;
    if (forward + backward > gap) {
        // Where the two overlap, the cut that leaves most bytes agreeing.
        const std::uint64_t from = baseCursor_;
        std::int64_t score = 0, bestScore = 0;
        std::uint64_t cut = gap - backward;
        const std::uint64_t first = cut;
        for (std::uint64_t n = first; n < forward; ++n) {
            const std::uint64_t at = done + n;
            score += (result_[at] == base_[from + n]) - (result_[at] == base_[match.from - (match.at - at)]);
            if (score > bestScore) {
                bestScore = score;
                cut = n + 1;
            }
        }
        forward = cut;
        backward = gap - cut;
    }
    if (forward != 0) Aligned(done, baseCursor_, forward);
    Emit(DeltaOp::Add, done + forward, 0, gap - forward - backward);
    if (backward != 0) Aligned(match.at - backward, match.from - backward, backward);
}

// Bytes of the result at one alignment with the base: COPY where long runs
// agree, DIFF for the rest.
void Encoder::Aligned(std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    std::uint64_t done = 0, n = 0;
    while (n < length) {
        if (result_[at + n] != base_[from + n]) {
            ++n;
            continue;
        }
        const std::uint64_t run = std::min(Agree(Source::Base, at + n, from + n), length - n);
        if (run >= kMinCopyRun) {
            if (n > done) Emit(DeltaOp::Diff, at + done, from + done, n - done);
            Emit(DeltaOp::Copy, at + n, from + n, run);
            done = n + run;
        }
        n += run;
    }
    if (length > done) Emit(DeltaOp::Diff, at + done, from + done, length - done);
}

void Encoder::IndexBase() {
    if (baseSize_ < kSeed) return;
    RollingHash hash;
    hash.Start(base_);
    for (std::uint64_t i = 0;; ++i) {
        const std::uint64_t mixed = hash.mixed();
        if (baseIndex_.IsAnchor(mixed)) baseIndex_.Add(mixed, i);
        if (i + kSeed == baseSize_) break;
        hash.Roll(base_[i + kSeed], base_[i]);
    }
}

// Adds the anchors of result positions [from, to) to the result's index.
void Encoder::IndexResult(std::uint64_t from, std::uint64_t to) {
    if (resultSize_ < kSeed) return;
    to = std::min(to, resultSize_ - kSeed + 1);
    if (from >= to) return;
    if (from != indexed_) indexHash_.Start(result_ + from);
    for (std::uint64_t i = from; i < to; ++i) {
        const std::uint64_t mixed = indexHash_.mixed();
        if (resultIndex_.IsAnchor(mixed)) resultIndex_.Add(mixed, i);
        if (i + kSeed < resultSize_) indexHash_.Roll(result_[i + kSeed], result_[i]);
    }
    indexed_ = to;
}

bool Encoder::Encode(DeltaStats& stats) {
    std::uint8_t header[kDeltaHeaderSize] = {};
    std::memcpy(header, kDeltaMagic, 4);
    header[4] = kDeltaVersion;
    for (int i = 0; i < 8; ++i) {
        header[8 + i] = static_cast<std::uint8_t>(baseSize_ >> (8 * i));
        header[16 + i] = static_cast<std::uint8_t>(resultSize_ >> (8 * i));
    }
    failed_ = !out_.Write(header, sizeof header);
    stats_.size = sizeof header;
    IndexBase();

    RollingHash hash;
    std::uint64_t done = 0;        // the result before this is described
    std::uint64_t hashed = kEmpty;  // the position whose window `hash` holds
    for (std::uint64_t at = 0; at < resultSize_ && !failed_;) {
        const bool windowFits = resultSize_ - at >= kSeed;
        if (windowFits) {
            if (hashed != kEmpty && hashed + 1 == at) hash.Roll(result_[at + kSeed - 1], result_[at - 1]);
            else hash.Start(result_ + at);
            hashed = at;
        }
        const std::uint64_t mixed = hash.mixed();
        const Match match = Find(at, done, windowFits ? &mixed : nullptr);
        if (match.length == 0) {
            ++at;
            continue;
        }
        done = at = Take(match, done);
    }
    if (resultSize_ > done) {
        // The tail: the last base alignment followed on while it agrees.
        const std::uint64_t forward =
            baseCursorAt_ == done ? Approximate(done, baseCursor_, resultSize_ - done, false) : 0;
        if (forward != 0) Aligned(done, baseCursor_, forward);
        Emit(DeltaOp::Add, done + forward, 0, resultSize_ - done - forward);
    }
    Flush();
    if (!failed_) failed_ = !block_.Flush(stats_.size);
    stats = stats_;
    return !failed_;
}

// Joins an instruction to the one before when it carries on from it. A short
// COPY next to a DIFF at the same alignment joins it as zeros, which cost
// less than an instruction more.
void Encoder::Emit(DeltaOp op, std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    if (length == 0) return;
    if (op == DeltaOp::Add || op == DeltaOp::Diff || (op == DeltaOp::Copy && length < kLongCopy))
        IndexResult(at, at + length);
    if (op == DeltaOp::Copy || op == DeltaOp::Diff) {
        baseCursor_ = from + length;
        baseCursorAt_ = at + length;
    }
    if (op == DeltaOp::Repeat) repeatCursor_ = from + length;
    if (op != DeltaOp::Add) {
        followed_ = op == DeltaOp::Repeat ? Source::Result : Source::Base;
        followedAt_ = at + length;
    }
    Pending& p = pending_;
    const bool carriesOn = p.length != 0 && p.at + p.length == at && (op == DeltaOp::Add || p.from + p.length == from);
    const bool aligned = carriesOn && op != DeltaOp::Add && op != DeltaOp::Repeat && p.op != DeltaOp::Add &&
                         p.op != DeltaOp::Repeat;
    if (carriesOn && (p.op == op || (aligned && ((p.op == DeltaOp::Diff && length < kMinCopyRun) ||
                                                 (op == DeltaOp::Diff && p.length < kMinCopyRun))))) {
        if (p.op != op) p.op = DeltaOp::Diff;
        p.length += length;
        return;
    }
    Flush();
    pending_ = Pending{op, at, length, from};
}

// Puts the pending instruction into blocks, cut where a block fills up.
void Encoder::Flush() {
    Pending p = pending_;
    pending_.length = 0;
    constexpr std::size_t kHeads = 20;  // an instruction's varint and its address's
    while (p.length != 0 && !failed_) {
        const bool carriesBytes = p.op == DeltaOp::Add || p.op == DeltaOp::Diff;
        if (block_.Room() < kHeads + (carriesBytes ? 4096 : 0)) failed_ = !block_.Flush(stats_.size);
        Pending piece = p;
        if (carriesBytes) piece.length = std::min<std::uint64_t>(p.length, block_.Room() - kHeads);
        Put(piece);
        p.at += piece.length;
        p.from += piece.length;
        p.length -= piece.length;
    }
}

void Encoder::Put(const Pending& p) {
    ++stats_.instructions;
    block_.Instruction(p.op, p.length);
    switch (p.op) {
    case DeltaOp::Add:
        stats_.added += p.length;
        block_.New(result_ + p.at, static_cast<std::size_t>(p.length));
        break;
    case DeltaOp::Copy:
    case DeltaOp::Diff: {
        block_.Address(Zigzag(p.from, writtenBaseEnd_));
        writtenBaseEnd_ = p.from + p.length;
        if (p.op == DeltaOp::Copy) {
            stats_.copied += p.length;
            break;
        }
        stats_.diffed += p.length;
        int carry = 0;
        for (std::uint64_t n = 0; n < p.length; ++n)
            block_.Difference(DifferenceWithCarry(base_[p.from + n], result_[p.at + n], carry));
        break;
    }
    case DeltaOp::Repeat:
        block_.Address(Zigzag(p.from, writtenRepeatEnd_));
        writtenRepeatEnd_ = p.from + p.length;
        stats_.repeated += p.length;
        break;
    }
}

class VectorOutput final : public DeltaOutput {
public:
    explicit VectorOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes_.insert(bytes_.end(), data, data + size);
        return true;
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

}  // namespace

bool EncodeDelta(const std::uint8_t* base, std::uint64_t baseSize, const std::uint8_t* result,
                 std::uint64_t resultSize, DeltaOutput& out, DeltaStats* stats) {
    Encoder encoder(base, baseSize, result, resultSize, out);
    DeltaStats made;
    const bool ok = encoder.Encode(made);
    if (stats) *stats = made;
    return ok;
}

std::vector<std::uint8_t> EncodeDelta(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& result,
                                      DeltaStats* stats) {
    std::vector<std::uint8_t> bytes;
    VectorOutput out(bytes);
    EncodeDelta(base.data(), base.size(), result.data(), result.size(), out, stats);
    return bytes;
}

}  // namespace varnholt
