#include "release/delta_encoder.h"

#include <algorithm>
#include <cstring>

namespace varnholt {
namespace {

constexpr std::size_t kHashWindow = 16;
constexpr std::uint64_t kHashFactor = 0x100000001B3ull;  // odd: rolls without losing bits
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kEmpty = ~0ull;
// An approximate match ends where the bytes that agree have fallen this many
// behind the best point so far (bsdiff's measure: agreeing minus differing).
constexpr std::int64_t kGiveUp = 32;
// Inside an approximate match, agreeing runs this long become COPYs: shorter
// ones cost less as zeros in the DIFF than as two more instructions.
constexpr std::uint64_t kMinCopyRun = 48;
// A match elsewhere this long is taken on its own; a shorter one only near
// the last alignment, or where the alignment agrees in 7 of the kLookAhead
// bytes after it out of 8 (measured on text with many look-alike lines).
constexpr std::uint64_t kTrustedMatch = 48;
constexpr std::uint64_t kLookAhead = 256;
// "Near": within this many bytes of where the last alignment goes on (files
// keep their order from release to release).
constexpr std::uint64_t kNear = 16384;
constexpr std::size_t kWays = 4;
// After a match, the next one is looked for this many bytes on and to either
// side, and taken when it agrees over kMinRealign bytes.
constexpr std::uint64_t kReach = 32;
constexpr std::uint64_t kMinRealign = 12;
constexpr std::size_t kOutputBuffer = 64 * 1024;

unsigned Log2Ceil(std::uint64_t value) {
    unsigned bits = 0;
    while ((1ull << bits) < value && bits < 63) ++bits;
    return bits;
}

// A Rabin-Karp hash of the last kHashWindow bytes.
class RollingHash {
public:
    RollingHash() {
        outFactor_ = 1;
        for (std::size_t i = 0; i < kHashWindow; ++i) outFactor_ *= kHashFactor;
    }
    void Reset() { hash_ = 0; }
    void Push(std::uint8_t in) { hash_ = hash_ * kHashFactor + in + 1; }
    void Roll(std::uint8_t in, std::uint8_t out) { hash_ = hash_ * kHashFactor + in + 1 - (out + 1ull) * outFactor_; }
    std::uint64_t mixed() const { return (hash_ ^ (hash_ >> 31)) * kMix; }

private:
    std::uint64_t hash_ = 0;
    std::uint64_t outFactor_;
};

// Base positions by anchor hash, kWays to a bucket so that a window found in
// several places (a file and its copy in a bundle) keeps more than one.
// Anchors are the windows whose mixed hash has its top `spacingBits` bits
// clear; the bucket comes from the next ones.
class AnchorIndex {
public:
    explicit AnchorIndex(std::uint64_t baseSize) {
        const unsigned wanted = Log2Ceil(baseSize / kAnchorSpacing + 1) + 1;
        indexBits_ = std::clamp(wanted, 10u, kMaxIndexBits);
        const std::uint64_t anchors = std::uint64_t{1} << (indexBits_ - 1);
        spacingBits_ = std::max(Log2Ceil(kAnchorSpacing), Log2Ceil((baseSize + anchors - 1) / anchors));
        slots_.assign(std::size_t{1} << indexBits_, kEmpty);
    }
    bool IsAnchor(std::uint64_t mixed) const { return (mixed >> (64 - spacingBits_)) == 0; }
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
        return static_cast<std::size_t>((mixed >> (64 - spacingBits_ - indexBits_)) & (slots_.size() - 1)) &
               ~(kWays - 1);
    }

    unsigned indexBits_;
    unsigned spacingBits_;
    std::vector<std::uint64_t> slots_;
};

class Encoder {
public:
    Encoder(const std::uint8_t* base, std::uint64_t baseSize, const std::uint8_t* result, std::uint64_t resultSize,
            DeltaSink& out)
        : base_(base), baseSize_(baseSize), result_(result), resultSize_(resultSize), out_(out), index_(baseSize) {}

    bool Encode(DeltaStats& stats);

private:
    struct Pending {
        DeltaOp op = DeltaOp::Add;
        std::uint64_t at = 0;  // in the result
        std::uint64_t length = 0;
        std::uint64_t from = 0;  // in the base
    };

    struct Match {
        std::uint64_t at = 0;
        std::uint64_t from = 0;
        std::uint64_t length = 0;
    };

    void IndexBase();
    Match Try(std::uint64_t at, std::uint64_t from, std::uint64_t done) const;
    bool AgreesAhead(const Match& match) const;
    bool IsNear(const Match& match) const;
    std::uint64_t Distance(const Match& match) const;
    bool Realign(std::uint64_t at, std::uint64_t from, Match& out) const;
    bool LongMatchAhead(const Match& match);
    Match Best(std::uint64_t at, const std::uint64_t* bucket, std::uint64_t done) const;
    std::uint64_t Take(const Match& match, std::uint64_t done);
    std::uint64_t ExactForward(std::uint64_t at, std::uint64_t from) const;
    std::uint64_t Approximate(std::uint64_t at, std::uint64_t from, std::uint64_t limit, bool backwards) const;
    void Aligned(std::uint64_t at, std::uint64_t from, std::uint64_t length);
    void Emit(DeltaOp op, std::uint64_t at, std::uint64_t from, std::uint64_t length);
    void Flush();
    void Put(const std::uint8_t* data, std::size_t size);
    void PutVarint(std::uint64_t value);

    const std::uint8_t* base_;
    std::uint64_t baseSize_;
    const std::uint8_t* result_;
    std::uint64_t resultSize_;
    DeltaSink& out_;
    AnchorIndex index_;
    Pending pending_;
    std::uint64_t lastBaseEnd_ = 0;
    std::uint64_t lastAt_ = 0;  // where the last match ended, in the result and in the base
    std::uint64_t lastFrom_ = kEmpty;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
    DeltaStats stats_;
};

void Encoder::IndexBase() {
    RollingHash hash;
    for (std::uint64_t i = 0; i < baseSize_; ++i) {
        if (i < kHashWindow) {
            hash.Push(base_[i]);
            if (i + 1 < kHashWindow) continue;
        } else {
            hash.Roll(base_[i], base_[i - kHashWindow]);
        }
        const std::uint64_t mixed = hash.mixed();
        if (index_.IsAnchor(mixed)) index_.Add(mixed, i + 1 - kHashWindow);
    }
}

// How many bytes agree from `at` and `from` on.
std::uint64_t Encoder::ExactForward(std::uint64_t at, std::uint64_t from) const {
    const std::uint64_t limit = std::min(resultSize_ - at, baseSize_ - from);
    std::uint64_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t a, b;
        std::memcpy(&a, result_ + at + n, 8);
        std::memcpy(&b, base_ + from + n, 8);
        if (a != b) break;
        n += 8;
    }
    while (n < limit && result_[at + n] == base_[from + n]) ++n;
    return n;
}

// How far the alignment of `at` and `from` goes on (or back, before them)
// while agreeing bytes outnumber the others, at most `limit` bytes.
std::uint64_t Encoder::Approximate(std::uint64_t at, std::uint64_t from, std::uint64_t limit, bool backwards) const {
    limit = std::min(limit, backwards ? std::min(at, from) : std::min(resultSize_ - at, baseSize_ - from));
    std::int64_t score = 0, best = 0;
    std::uint64_t bestLength = 0;
    for (std::uint64_t n = 0; n < limit; ++n) {
        const bool same = backwards ? result_[at - 1 - n] == base_[from - 1 - n] : result_[at + n] == base_[from + n];
        score += same ? 1 : -1;
        if (score > best) {
            best = score;
            bestLength = n + 1;
        } else if (best - score > kGiveUp) {
            break;
        }
    }
    return bestLength;
}

// The exact match through `at` and `from`, from as far back as `done`
// allows; length 0 when the window there does not agree.
Encoder::Match Encoder::Try(std::uint64_t at, std::uint64_t from, std::uint64_t done) const {
    if (from == kEmpty || from > baseSize_ || baseSize_ - from < kHashWindow ||
        std::memcmp(result_ + at, base_ + from, kHashWindow) != 0)
        return Match{};
    std::uint64_t back = 0;
    while (back < at - done && back < from && result_[at - 1 - back] == base_[from - 1 - back]) ++back;
    return Match{at - back, from - back, back + ExactForward(at, from)};
}

// Describes the result up to the match's end and, where its alignment goes
// on through differences, beyond; returns where the description ends.
std::uint64_t Encoder::Take(const Match& match, std::uint64_t done) {
    // Only a long match, a near one or one whose alignment keeps agreeing
    // is followed through differences, back and on.
    const bool trusted = match.length >= kTrustedMatch || IsNear(match) || AgreesAhead(match);
    const std::uint64_t approximate = trusted ? Approximate(match.at, match.from, match.at - done, true) : 0;
    const std::uint64_t start = match.at - approximate;
    if (start > done) Emit(DeltaOp::Add, done, 0, start - done);
    if (approximate != 0) Aligned(start, match.from - approximate, approximate);
    Emit(DeltaOp::Copy, match.at, match.from, match.length);
    const std::uint64_t end = match.at + match.length;
    const std::uint64_t further = trusted ? Approximate(end, match.from + match.length, ~0ull, false) : 0;
    if (further != 0) Aligned(end, match.from + match.length, further);
    lastAt_ = end + further;
    lastFrom_ = match.from + match.length + further;
    return lastAt_;
}

// How far the match lies from where the last one's alignment would put it.
std::uint64_t Encoder::Distance(const Match& match) const {
    if (match.length == 0 || lastFrom_ == kEmpty) return ~0ull;
    const std::uint64_t expected = lastFrom_ + (match.at - lastAt_);
    return match.from > expected ? match.from - expected : expected - match.from;
}

bool Encoder::IsNear(const Match& match) const { return Distance(match) <= kNear; }

// The nearest agreeing run of kMinRealign bytes or more that starts at most
// kReach bytes after `at` and within kReach bytes of the same alignment.
bool Encoder::Realign(std::uint64_t at, std::uint64_t from, Match& out) const {
    for (std::uint64_t skip = 0; skip <= kReach && at + skip < resultSize_; ++skip) {
        const std::uint8_t first = result_[at + skip];
        for (std::int64_t step = 0; step <= static_cast<std::int64_t>(kReach); step = step > 0 ? -step : 1 - step) {
            const std::int64_t position = static_cast<std::int64_t>(from + skip) + step;
            if (position < 0 || static_cast<std::uint64_t>(position) >= baseSize_) continue;
            const std::uint64_t candidate = static_cast<std::uint64_t>(position);
            if (base_[candidate] != first) continue;
            const std::uint64_t length = ExactForward(at + skip, candidate);
            if (length >= kMinRealign) {
                out = Match{at + skip, candidate, length};
                return true;
            }
        }
    }
    return false;
}

// Of the bucket's positions, the one nearest to where the last match's
// alignment would put it (files keep their order from release to release),
// unless another agrees over far more bytes; a short one only where it is
// near or its alignment goes on agreeing.
Encoder::Match Encoder::Best(std::uint64_t at, const std::uint64_t* bucket, std::uint64_t done) const {
    Match best;
    std::uint64_t bestDistance = ~0ull;
    for (std::size_t way = 0; way < kWays; ++way) {
        const Match match = Try(at, bucket[way], done);
        if (match.length == 0) continue;
        const std::uint64_t distance = Distance(match);
        const bool longer = match.length >= kTrustedMatch && match.length > 4 * best.length;
        const bool shorter = best.length >= kTrustedMatch && best.length > 4 * match.length;
        if (best.length == 0 || longer || (!shorter && distance < bestDistance)) {
            best = match;
            bestDistance = distance;
        }
    }
    if (best.length < kTrustedMatch && bestDistance > kNear && !AgreesAhead(best)) return Match{};
    return best;
}

// Whether an anchor within kLookAhead bytes of the match's start offers a
// long match at another alignment.
bool Encoder::LongMatchAhead(const Match& match) {
    RollingHash hash;
    const std::uint64_t end = std::min(resultSize_, match.at + kLookAhead + kHashWindow);
    for (std::uint64_t i = match.at; i < end; ++i) {
        if (i < match.at + kHashWindow) {
            hash.Push(result_[i]);
            if (i + 1 < match.at + kHashWindow) continue;
        } else {
            hash.Roll(result_[i], result_[i - kHashWindow]);
        }
        const std::uint64_t mixed = hash.mixed();
        if (!index_.IsAnchor(mixed)) continue;
        const std::uint64_t at = i + 1 - kHashWindow;
        const std::uint64_t* bucket = index_.Bucket(mixed);
        for (std::size_t way = 0; way < kWays; ++way) {
            const std::uint64_t from = bucket[way];
            if (from == kEmpty || from - at == match.from - match.at) continue;
            if (Try(at, from, match.at).length >= kTrustedMatch) return true;
        }
    }
    return false;
}

// Whether the match's alignment goes on agreeing in most bytes after it, as
// code whose pointers moved does, and a look-alike line of text does not.
bool Encoder::AgreesAhead(const Match& match) const {
    if (match.length == 0) return false;
    const std::uint64_t at = match.at + match.length, from = match.from + match.length;
    const std::uint64_t window = std::min({kLookAhead, resultSize_ - at, baseSize_ - from});
    if (window < kLookAhead / 4) return false;
    std::uint64_t same = 0;
    for (std::uint64_t n = 0; n < window; ++n) same += result_[at + n] == base_[from + n];
    return same * 8 >= window * 7;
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
        const std::uint64_t run = std::min(ExactForward(at + n, from + n), length - n);
        if (run >= kMinCopyRun) {
            if (n > done) Emit(DeltaOp::Diff, at + done, from + done, n - done);
            Emit(DeltaOp::Copy, at + n, from + n, run);
            done = n + run;
        }
        n += run;
    }
    if (length > done) Emit(DeltaOp::Diff, at + done, from + done, length - done);
}

bool Encoder::Encode(DeltaStats& stats) {
    buffer_.reserve(kOutputBuffer);
    Put(reinterpret_cast<const std::uint8_t*>(kDeltaMagic), 4);
    const std::uint8_t version[4] = {kDeltaVersion, 0, 0, 0};
    Put(version, 4);
    for (const std::uint64_t size : {baseSize_, resultSize_}) {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
        Put(bytes, 8);
    }
    IndexBase();

    RollingHash hash;
    std::uint64_t done = 0;   // the result before this is described
    std::uint64_t rolled = 0;  // bytes in the hash since it was reset
    for (std::uint64_t i = 0; i < resultSize_ && !failed_; ++i) {
        if (rolled < kHashWindow) {
            hash.Push(result_[i]);
            if (++rolled < kHashWindow) continue;
        } else {
            hash.Roll(result_[i], result_[i - kHashWindow]);
        }
        const std::uint64_t mixed = hash.mixed();
        if (!index_.IsAnchor(mixed)) continue;
        const std::uint64_t at = i + 1 - kHashWindow;
        // The index's candidate, or the alignment of the last match carried
        // on: whichever agrees over more bytes. A short match far from the
        // last one is likely a look-alike (a line of repeated text), which
        // costs more as a jump than as new bytes.
        Match match = Best(at, index_.Bucket(mixed), done);
        if (lastFrom_ != kEmpty && lastFrom_ + (at - lastAt_) != match.from) {
            const Match carried = Try(at, lastFrom_ + (at - lastAt_), done);
            if (carried.length > match.length) match = carried;
        }
        if (match.length == 0) continue;
        done = Take(match, done);
        // A few bytes added or dropped (a character on every line) are
        // stepped over here, without waiting for the next anchor.
        for (Match next; done < resultSize_ && Realign(done, lastFrom_, next);) {
            // A short step is not taken where a long match lies just ahead:
            // in a file with copies of the same code, a chain of short
            // look-alikes would replace one long COPY.
            if (next.length < kTrustedMatch && LongMatchAhead(next)) break;
            done = Take(next, done);
        }
        i = done - 1;
        rolled = 0;
        hash.Reset();
    }
    if (resultSize_ > done) Emit(DeltaOp::Add, done, 0, resultSize_ - done);
    Flush();
    if (!buffer_.empty() && !failed_ && !out_.Write(buffer_.data(), buffer_.size())) failed_ = true;
    stats = stats_;
    return !failed_;
}

// Joins an instruction to the one before when it carries on from it.
void Encoder::Emit(DeltaOp op, std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    if (length == 0) return;
    if (pending_.length != 0 && pending_.op == op && pending_.at + pending_.length == at &&
        (op == DeltaOp::Add || pending_.from + pending_.length == from)) {
        pending_.length += length;
        return;
    }
    Flush();
    pending_ = Pending{op, at, length, from};
}

void Encoder::Flush() {
    const Pending p = pending_;
    if (p.length == 0) return;
    pending_.length = 0;
    ++stats_.instructions;
    PutVarint(p.length << 2 | static_cast<std::uint64_t>(p.op));
    if (p.op != DeltaOp::Add) {
        const bool forward = p.from >= lastBaseEnd_;
        PutVarint(forward ? (p.from - lastBaseEnd_) * 2 : (lastBaseEnd_ - p.from - 1) * 2 + 1);
        lastBaseEnd_ = p.from + p.length;
    }
    if (p.op == DeltaOp::Add) {
        stats_.added += p.length;
        Put(result_ + p.at, static_cast<std::size_t>(p.length));
    } else if (p.op == DeltaOp::Copy) {
        stats_.copied += p.length;
    } else {
        stats_.diffed += p.length;
        std::uint8_t piece[4096];
        for (std::uint64_t n = 0; n < p.length; n += sizeof piece) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, p.length - n));
            for (std::size_t k = 0; k < count; ++k)
                piece[k] = static_cast<std::uint8_t>(result_[p.at + n + k] - base_[p.from + n + k]);
            Put(piece, count);
        }
    }
}

void Encoder::Put(const std::uint8_t* data, std::size_t size) {
    stats_.size += size;
    while (size != 0 && !failed_) {
        const std::size_t count = std::min(size, kOutputBuffer - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + count);
        data += count;
        size -= count;
        if (buffer_.size() == kOutputBuffer) {
            failed_ = !out_.Write(buffer_.data(), buffer_.size());
            buffer_.clear();
        }
    }
}

void Encoder::PutVarint(std::uint64_t value) {
    std::uint8_t bytes[10];
    std::size_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<std::uint8_t>(value);
    Put(bytes, n);
}

class VectorSink final : public DeltaSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes_.insert(bytes_.end(), data, data + size);
        return true;
    }

private:
    std::vector<std::uint8_t>& bytes_;
};

}  // namespace

bool EncodeDelta(const std::uint8_t* base, std::uint64_t baseSize, const std::uint8_t* result,
                 std::uint64_t resultSize, DeltaSink& out, DeltaStats* stats) {
    Encoder encoder(base, baseSize, result, resultSize, out);
    DeltaStats made;
    const bool ok = encoder.Encode(made);
    if (stats) *stats = made;
    return ok;
}

std::vector<std::uint8_t> EncodeDelta(const std::vector<std::uint8_t>& base, const std::vector<std::uint8_t>& result,
                                      DeltaStats* stats) {
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes);
    EncodeDelta(base.data(), base.size(), result.data(), result.size(), sink, stats);
    return bytes;
}

}  // namespace varnholt
