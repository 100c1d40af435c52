/*
 * Makes an entry's ".part" by streaming one range of a pack into the delta decoder, which reads
 * the installed base file and its own earlier output through DeltaFiles. AssembleFromDelta first
 * checks that the base has the size the delta expects, then calls ApplyOnce until it succeeds,
 * fails or is cancelled. Each attempt writes the ".part" from its first byte and hashes all of it,
 * so a retry repeats the whole range. A transient transfer failure is retried up to
 * kMaxRangeRetries times, waiting through the hooks; any failure or cancel removes the ".part".
 */
#include "patch/delta_assembly.h"

#include "patch/chunk_list_cache.h"
#include "patch/part_output.h"
#include "patch/read_ahead.h"
#include "patch/resumable_part.h"
#include "release/delta_decoder.h"
#include "util/digest.h"
#include "util/removal.h"

namespace varnholt {
namespace {

// The decoder's only view of the disk: the base read where it asks, the
// result appended to the ".part" and read back from it.
class DeltaFiles final : public DeltaBase, public DeltaSink {
public:
    // Both are held by reference and must outlive this object, as they do inside ApplyOnce.
    DeltaFiles(FileByteSource& base, PartOutput& output) : base_(base), output_(output) {}

    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        // Reads of the base go through read-ahead, limited to the base's size.
        return baseAhead_.Read(offset, buffer, size, static_cast<std::uint64_t>(base_.size()),
                               [&](std::uint64_t at, std::uint8_t* into, std::size_t bytes) {
                                   return base_.ReadAt(at, into, static_cast<std::uint32_t>(bytes));
                               });
    }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        // Once the output has failed, every write is refused, so the decoder stops with a sink
        // failure.
        if (output_.failed()) return false;
        output_.Append(data, size);
        // written_ limits ReadBack, so the decoder can read back only bytes it has already
        // written.
        written_ += size;
        return true;
    }
    bool ReadBack(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        return resultAhead_.Read(offset, buffer, size, written_,
                                 [&](std::uint64_t at, std::uint8_t* into, std::size_t bytes) {
                                     return output_.ReadBack(at, into, bytes);
                                 });
    }

private:
    FileByteSource& base_;
    PartOutput& output_;
    std::uint64_t written_ = 0;
    ReadAhead baseAhead_;
    ReadAhead resultAhead_;
};

const wchar_t* StatusReason(DeltaStatus status) {
    switch (status) {
    case DeltaStatus::BaseFailed: return L"the installed file it applies to could not be read";
    case DeltaStatus::SinkFailed: return L"could not write to disk (is it full?)";
    // Any other status, More among them, is reported as a damaged delta.
    default: return L"its delta is damaged";
    }
}

enum class Attempt { Done, Retry, Failed, Cancelled };

// One request for the delta, applied as it arrives.
Attempt ApplyOnce(DeltaJob& job, const ManifestEntry& entry, const DeltaRef& delta, const std::string& packName,
                  FileByteSource& base, unsigned retry, std::wstring& reason) {
    Sha256Stream whole;
    PartOutput output(whole);
    // Starts the ".part" at offset 0, so each attempt overwrites what an earlier one left.
    if (!output.Open(PartPath(entry), 0, true)) {
        reason = L"could not write the file";
        return Attempt::Failed;
    }
    DeltaDecoder decoder;
    if (!StartDelta(decoder, ShapeOf(delta, static_cast<std::uint64_t>(entry.size)))) {
        output.Finish(false);
        reason = L"its delta is damaged";
        return Attempt::Failed;
    }
    DeltaFiles files(base, output);
    bool stopped = false;
    const std::uint64_t first = delta.where.offset;
    const HttpResult result = job.source.GetRange(packName, first, first + delta.where.stored,
                                                  [&](const std::uint8_t* data, std::size_t size) {
                                                      // Bytes are counted before the stop check, so a
                                                      // piece dropped by a stop still counts as received.
                                                      if (job.hooks.received) job.hooks.received(size);
                                                      if (job.hooks.stopped && job.hooks.stopped()) {
                                                          stopped = true;
                                                          return false;
                                                      }
                                                      // Done takes the last piece: the transfer ends as it should.
                                                      const DeltaStatus fed = FeedDelta(decoder, data, size, files, files);
                                                      // Any other status makes the callback return false,
                                                      // which ends the transfer early; the decoder's
                                                      // status then says why.
                                                      return fed == DeltaStatus::More || fed == DeltaStatus::Done;
                                                  });
    // Only a transfer that completed is finished, so the decoder can tell whether all of the delta
    // arrived; otherwise its status at the stop is kept.
    const DeltaStatus status = result.ok ? FinishDelta(decoder) : decoder.status;
    // The output is asked to keep its bytes only when decoding is done; written false then means
    // the final write or flush failed.
    const bool written = output.Finish(status == DeltaStatus::Done);
    // Checked after Finish so the ".part" is closed first, and checked again because a stop can
    // come after the last piece arrived.
    if (stopped || (job.hooks.stopped && job.hooks.stopped())) return Attempt::Cancelled;
    if (status == DeltaStatus::Done) {
        if (!written) {
            reason = L"could not write to disk (is it full?)";
            return Attempt::Failed;
        }
        // The hash covers every byte written in this attempt, so it is the whole file's SHA-256.
        if (whole.Finish() == entry.sha256) return Attempt::Done;
        reason = L"the file made from its delta did not verify";
        return Attempt::Failed;
    }
    // Failures of the delta itself are not retried: a completed transfer with More gives "ended
    // early", and a decoder error gives its own reason.
    if (status != DeltaStatus::More || result.ok) {
        reason = result.ok && status == DeltaStatus::More ? L"its delta ended early" : StatusReason(status);
        return Attempt::Failed;
    }
    // Only a failed transfer while the decoder still wanted more reaches here, and the network's
    // message becomes the reason.
    reason = result.message;
    // With retry counting from 0, at most kMaxRangeRetries requests follow the first one.
    if (!result.transient || retry >= kMaxRangeRetries) return Attempt::Failed;
    // A wait that returns false, such as one ended by a stop, is taken as a cancel.
    if (job.hooks.waitBeforeRetry && !job.hooks.waitBeforeRetry(result, retry)) return Attempt::Cancelled;
    return Attempt::Retry;
}

}  // namespace

AssemblyOutcome AssembleFromDelta(DeltaJob& job, const ManifestEntry& entry, const DeltaRef& delta,
                                  const std::string& packName, const std::wstring& basePath, std::wstring& reason) {
    FileByteSource base;
    // A base of the wrong size fails before any request, so no byte of the delta is fetched.
    if (!base.Open(basePath) || base.size() != static_cast<std::int64_t>(delta.baseSize)) {
        reason = L"the installed file is not the one its delta applies to";
        return AssemblyOutcome::Failed;
    }
    for (unsigned retry = 0;; ++retry) {
        switch (ApplyOnce(job, entry, delta, packName, base, retry, reason)) {
        case Attempt::Done: return AssemblyOutcome::Verified;
        case Attempt::Retry: continue;
        case Attempt::Failed:
            // Only a verified ".part" is kept; a failed one is deleted so that a whole download
            // does not continue from it.
            RemoveFileInLauncherFolder(PartPath(entry));
            return AssemblyOutcome::Failed;
        case Attempt::Cancelled:
            // A delta is made again from its first byte: nothing of it is worth keeping.
            RemoveFileInLauncherFolder(PartPath(entry));
            return AssemblyOutcome::Cancelled;
        }
    }
}

}  // namespace varnholt
