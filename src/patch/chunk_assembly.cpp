/*
 * Rebuilds release files into their ".part" files and verifies them. For a chunked file, Assembly
 * reads the cached chunk list and keeps the verified prefix of a leftover ".part". It then writes
 * each segment's chunks in file order, taking each from a local seed file, from earlier in the
 * ".part", or from a pack request. A chunk is appended only after its digest prefix matches the
 * list's id. whole_ is fed the kept prefix, is handed to output_, and its final digest is compared
 * with the manifest's. DownloadSmallFiles copies small files from seeds when it can and fetches
 * the rest per pack request.
 */
#include "patch/chunk_assembly.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "patch/chunk_list_cache.h"
#include "patch/part_output.h"
#include "patch/resumable_part.h"
#include "patch/transfer_plan.h"
#include "release/chunk_list.h"
#include "util/digest.h"
#include "util/inflate_stream.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

// Whether `data` is the chunk: its SHA-256 begins with the id the list keeps.
bool IsChunk(const std::uint8_t* data, std::uint32_t size, const std::uint8_t* id, std::uint32_t idLength) {
    // Only the first idLength digest bytes are compared; a failed hash counts as a mismatch.
    std::uint8_t digest[kDigestBytes];
    return Sha256Bytes(data, size, digest) && std::memcmp(digest, id, idLength) == 0;
}

// The object's bytes as they were published: inflated when stored
// compressed; false when they do not inflate to exactly `size` bytes.
bool Unpack(InflateStream& inflate, const std::uint8_t* stored, std::uint32_t storedSize, std::uint32_t size,
            std::vector<std::uint8_t>& out) {
    out.resize(size);
    // Equal sizes mean the bytes were stored raw. A smaller stored size means compressed: for
    // example, 1500 stored bytes must inflate to exactly 4096. A larger stored size is rejected.
    if (storedSize == size) {
        std::memcpy(out.data(), stored, size);
        return true;
    }
    return storedSize < size && inflate.InflateExactly(stored, storedSize, out.data(), size);
}

// Local files that chunks are copied from, kept open while in use.
class SeedFiles {
public:
    explicit SeedFiles(const SeedIndex& seeds) : seeds_(seeds) {}
    bool Read(const SeedChunk& chunk, std::vector<std::uint8_t>& out) {
        auto found = open_.find(chunk.file);
        if (found == open_.end()) {
            // At the ninth distinct file every open file is closed, not just the oldest, so at
            // most eight handles stay open.
            if (open_.size() >= kMaxOpen) open_.clear();
            found = open_.emplace(chunk.file, FileByteSource{}).first;
            found->second.Open(seeds_.FilePath(chunk.file));
        }
        out.resize(chunk.size);
        return found->second.ReadAt(chunk.offset, out.data(), chunk.size);
    }

private:
    static constexpr std::size_t kMaxOpen = 8;
    const SeedIndex& seeds_;
    std::map<std::uint32_t, FileByteSource> open_;
};

// The assembly of one file: its list, its ".part", its digest so far.
class Assembly {
public:
    // whole_ is declared before output_, so it is constructed before output_ receives it.
    Assembly(ChunkJob& job, const ManifestEntry& entry)
        : job_(job), entry_(entry), seeds_(job.seeds), output_(whole_) {}

    AssemblyOutcome Run(std::wstring& reason);

private:
    bool OpenList(std::wstring& reason);
    std::uint64_t CheckKeptPart(SegmentReader& segments);
    AssemblyOutcome RunSegment(const ChunkSegment& segment, std::wstring& reason);
    // Copies a chunk from the installation, or from earlier in the ".part";
    // false when its bytes did not verify.
    bool CopyLocal(const ChunkStep& step);
    bool FetchOne(const ChunkEntry& chunk, std::wstring& reason);
    bool AppendFetched(const ChunkEntry& chunk, const std::uint8_t* stored, std::uint32_t storedSize);
    std::string PackName(std::uint32_t pack) const { return DigestHex(header_.packs[pack].data(), kDigestBytes); }

    ChunkJob& job_;
    const ManifestEntry& entry_;
    SeedFiles seeds_;
    FileByteSource listSource_;
    ChunkListHeader header_;
    Sha256Stream whole_;
    PartOutput output_;
    InflateStream inflate_;
    std::vector<std::uint8_t> chunk_;
};

bool Assembly::OpenList(std::wstring& reason) {
    reason = L"its chunk list is not at hand";
    return listSource_.Open(CachedListPath(entry_.sha256));
}

// The chunks that a leftover ".part" already holds, each checked, up to the
// first that is not right; the bytes to keep.
std::uint64_t Assembly::CheckKeptPart(SegmentReader& segments) {
    const std::wstring part = PartPath(entry_);
    const std::int64_t size = QueryFileSize(part);
    // A missing or empty leftover, or one at least as large as the file, starts over from zero.
    if (size <= 0 || size >= entry_.size) return 0;
    FileByteSource kept;
    if (!kept.Open(part)) return 0;
    std::uint64_t good = 0;
    // Chunks come in file order within the leftover's size; returning false stops at the first
    // chunk that cannot be read or does not verify. For example, two good 4096-byte chunks and a
    // bad third keep 8192 bytes.
    segments.SkipPrefix(static_cast<std::uint64_t>(size), [&](const ChunkEntry& chunk) {
        chunk_.resize(chunk.size);
        if (!kept.ReadAt(chunk.fileOffset, chunk_.data(), chunk.size) ||
            !IsChunk(chunk_.data(), chunk.size, chunk.id, header_.idLength))
            return false;
        // whole_ must see the kept bytes in order so the final digest covers the whole file.
        whole_.Add(chunk_.data(), chunk.size);
        good = chunk.fileOffset + chunk.size;
        return true;
    });
    return good;
}

bool Assembly::CopyLocal(const ChunkStep& step) {
    bool read = false;
    if (step.seed) {
        read = seeds_.Read(*step.seed, chunk_);
    } else {
        chunk_.resize(step.chunk.size);
        read = output_.ReadBack(step.earlier, chunk_.data(), step.chunk.size);
    }
    // Both sources are verified before appending, so a changed installation file or a bad earlier
    // write is caught here and the caller fetches the chunk instead.
    if (!read || !IsChunk(chunk_.data(), step.chunk.size, step.chunk.id, header_.idLength)) return false;
    output_.Append(chunk_.data(), chunk_.size());
    return true;
}

bool Assembly::AppendFetched(const ChunkEntry& chunk, const std::uint8_t* stored, std::uint32_t storedSize) {
    if (!Unpack(inflate_, stored, storedSize, chunk.size, chunk_) ||
        !IsChunk(chunk_.data(), chunk.size, chunk.id, header_.idLength))
        return false;
    output_.Append(chunk_.data(), chunk.size);
    return true;
}

// A chunk that the installation held but damaged: fetched on its own.
bool Assembly::FetchOne(const ChunkEntry& chunk, std::wstring& reason) {
    if (job_.unplanned) job_.unplanned(chunk.where.stored);
    const HttpResult result = job_.fetcher.Fetch(
        PackName(chunk.where.pack), {chunk.where}, [&](std::size_t, const std::uint8_t* stored, std::uint32_t size) {
            return AppendFetched(chunk, stored, size) ? PackFetcher::Take::Next : PackFetcher::Take::Damaged;
        });
    if (!result.ok) reason = result.message;
    return result.ok;
}

AssemblyOutcome Assembly::RunSegment(const ChunkSegment& segment, std::wstring& reason) {
    std::size_t next = 0;  // the next step to write
    bool stopped = false;
    std::wstring localReason;
    // Writes the local steps before the fetched step of `object` (all that are
    // left for an object past the last); false when a damaged local chunk
    // could not be fetched either.
    const auto writeLocal = [&](std::size_t object) {
        // The loop stops at the step that takes the delivered object and leaves next on it, for
        // the callback to fill.
        for (; next < segment.steps.size() && segment.steps[next].object != object; ++next) {
            const ChunkStep& step = segment.steps[next];
            if (job_.stopped()) {
                stopped = true;
                return false;
            }
            if (!step.local()) continue;  // fetched, handed out before
            // A local chunk that fails its check is fetched alone; only when that fails too does
            // the segment stop, with localReason explaining.
            if (!CopyLocal(step) && !FetchOne(step.chunk, localReason)) return false;
        }
        return true;
    };
    if (!segment.objects.empty()) {
        const HttpResult result = job_.fetcher.Fetch(
            PackName(segment.range.pack), segment.objects,
            [&](std::size_t object, const std::uint8_t* stored, std::uint32_t size) {
                // Chunks must reach the .part in file order, so each delivered object first writes
                // the local steps before it.
                if (!writeLocal(object)) return PackFetcher::Take::Stop;
                if (!AppendFetched(segment.steps[next].chunk, stored, size)) return PackFetcher::Take::Damaged;
                ++next;
                return PackFetcher::Take::Next;
            });
        if (!result.ok) {
            // localReason takes precedence because a failed local fallback is what made the
            // callback return Stop.
            reason = localReason.empty() ? result.message : localReason;
            return stopped || job_.stopped() ? AssemblyOutcome::Cancelled : AssemblyOutcome::Failed;
        }
    }
    // This writes the local steps after the last fetched object, or every step of a segment with
    // nothing to fetch.
    if (!writeLocal(segment.objects.size())) {
        reason = localReason;
        return stopped ? AssemblyOutcome::Cancelled : AssemblyOutcome::Failed;
    }
    return AssemblyOutcome::Verified;
}

AssemblyOutcome Assembly::Run(std::wstring& reason) {
    if (!inflate_.ok()) {
        reason = L"out of memory";
        return AssemblyOutcome::Failed;
    }
    if (!OpenList(reason)) return AssemblyOutcome::Failed;
    ChunkListReader list(listSource_);
    // A header whose file size differs from the manifest's is rejected before anything is written.
    if (!list.ReadHeader(header_) || header_.fileSize != static_cast<std::uint64_t>(entry_.size)) {
        reason = L"its chunk list does not describe it";
        return AssemblyOutcome::Failed;
    }
    SegmentReader segments(list, job_.seeds);
    const std::uint64_t kept = CheckKeptPart(segments);
    // Readable: a chunk the file repeats is copied from where it was written.
    if (!output_.Open(PartPath(entry_), kept, true)) {
        reason = L"could not write the file";
        return AssemblyOutcome::Failed;
    }
    AssemblyOutcome outcome = AssemblyOutcome::Verified;
    // The loop stops at the first segment that does not verify. A stop request is checked before
    // each segment, and a write failure in output_ overrides any outcome with the disk message.
    for (ChunkSegment segment; outcome == AssemblyOutcome::Verified && segments.Next(segment);) {
        if (job_.stopped()) outcome = AssemblyOutcome::Cancelled;
        if (outcome == AssemblyOutcome::Verified) outcome = RunSegment(segment, reason);
        if (output_.failed()) {
            reason = L"could not write to disk (is it full?)";
            outcome = AssemblyOutcome::Failed;
        }
    }
    // All segments ran but the list was not read to its end, so the file is not fully described.
    if (outcome == AssemblyOutcome::Verified && !list.complete()) {
        reason = L"its chunk list ended early";
        outcome = AssemblyOutcome::Failed;
    }
    // What was written is good, chunk by chunk: kept for a later run or a whole download.
    const bool written = output_.Finish(outcome == AssemblyOutcome::Verified);
    if (outcome != AssemblyOutcome::Verified) return outcome;
    if (!written) {
        reason = L"could not write to disk (is it full?)";
        return AssemblyOutcome::Failed;
    }
    // Every chunk matched its id yet the whole file did not, so the .part is removed rather than
    // kept.
    if (whole_.Finish() != entry_.sha256) {
        RemoveFileInLauncherFolder(PartPath(entry_));
        reason = L"the file put together from its chunks did not verify";
        return AssemblyOutcome::Failed;
    }
    return AssemblyOutcome::Verified;
}

// Writes a small file's verified bytes to its ".part", flushed.
bool WriteSmallPart(const ManifestEntry& entry, const std::uint8_t* data, std::uint32_t size) {
    const std::wstring part = PartPath(entry);
    const auto create = [&] {
        return unique_hfile(::CreateFileW(ExtendedLengthPath(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    unique_hfile file = create();
    // CREATE_ALWAYS truncates any older file; on ERROR_PATH_NOT_FOUND the parent folders are made
    // and the create is tried once more.
    if (!file && ::GetLastError() == ERROR_PATH_NOT_FOUND && CreateParentDirs(part)) file = create();
    if (!file) return false;
    DWORD written = 0;
    // A zero-size file needs no WriteFile; the flush puts the bytes on disk before the file counts
    // as written.
    const bool ok = (size == 0 || (::WriteFile(file.get(), data, size, &written, nullptr) && written == size)) &&
                    ::FlushFileBuffers(file.get());
    // The handle is closed before removal: the file was opened without sharing, so it could not be
    // deleted while this handle is open.
    file.reset();
    if (!ok) RemoveFileInLauncherFolder(part);
    return ok;
}

}  // namespace

bool PlanChunkedFile(const ManifestEntry& entry, const SeedIndex& seeds, std::uint64_t keptBytes,
                     std::uint64_t& fetchBytes) {
    FileByteSource source;
    // Returns false when the file's chunk list is not cached; otherwise CostOfChunks fills
    // fetchBytes from the list, the seeds and keptBytes.
    if (!source.Open(CachedListPath(entry.sha256))) return false;
    ChunkListReader reader(source);
    return CostOfChunks(reader, seeds, keptBytes, fetchBytes);
}

AssemblyOutcome AssembleChunkedFile(ChunkJob& job, const ManifestEntry& entry, std::wstring& reason) {
    Assembly assembly(job, entry);
    return assembly.Run(reason);
}

AssemblyOutcome DownloadSmallFiles(ChunkJob& job, const std::vector<const ManifestEntry*>& files,
                                   const std::function<bool(const ManifestEntry&)>& done,
                                   std::vector<const ManifestEntry*>& left, std::wstring& reason) {
    // left collects files to download whole: those whose .part could not be written or whose
    // request failed.
    left.clear();
    InflateStream inflate;
    std::vector<std::uint8_t> bytes;
    SeedFiles seedFiles(job.seeds);
    // Those the installation holds are copied; the others fetched in pack order.
    std::vector<const ManifestEntry*> fetched;
    for (const ManifestEntry* entry : files) {
        if (job.stopped()) return AssemblyOutcome::Cancelled;
        Digest digest;
        // A hex digest that does not parse skips the seed lookup and sends the file to be fetched.
        const SeedChunk* seed = DigestFromHex(entry->sha256, digest)
                                    ? job.seeds.Find(digest.data(), static_cast<std::uint32_t>(entry->size))
                                    : nullptr;
        // The seed is found by digest and size, and its bytes are still hashed in full before use.
        if (seed && seedFiles.Read(*seed, bytes) && IsChunk(bytes.data(), seed->size, digest.data(), kDigestBytes)) {
            if (!WriteSmallPart(*entry, bytes.data(), seed->size)) {
                left.push_back(entry);
                continue;
            }
            if (!done(*entry)) return AssemblyOutcome::Failed;
            continue;
        }
        fetched.push_back(entry);
    }
    bool failed = false, cancelled = false;
    const auto whereOf = [](const ManifestEntry* entry) { return entry->chunks.where; };
    // ForEachRequest hands out runs [first, end) of fetched with their object refs, one request
    // each.
    ForEachRequest(fetched, whereOf, [&](std::size_t first, std::size_t end, const std::vector<ObjectRef>& objects) {
        if (failed || cancelled) return;
        std::size_t handled = 0;
        const HttpResult result = job.fetcher.Fetch(
            job.release.packs[fetched[first]->chunks.where.pack], objects,
            [&](std::size_t index, const std::uint8_t* stored, std::uint32_t size) {
                const ManifestEntry& entry = *fetched[first + index];
                Digest digest;
                if (!DigestFromHex(entry.sha256, digest) ||
                    !Unpack(inflate, stored, size, static_cast<std::uint32_t>(entry.size), bytes) ||
                    !IsChunk(bytes.data(), static_cast<std::uint32_t>(entry.size), digest.data(), kDigestBytes))
                    return PackFetcher::Take::Damaged;
                // handled counts objects up to the latest verified one, so on failure only the
                // files after it go to left.
                handled = index + 1;
                if (!WriteSmallPart(entry, bytes.data(), static_cast<std::uint32_t>(entry.size))) {
                    left.push_back(&entry);
                    return PackFetcher::Take::Next;
                }
                if (!done(entry)) {
                    failed = true;
                    return PackFetcher::Take::Stop;
                }
                return PackFetcher::Take::Next;
            });
        if (failed || result.ok) return;
        if (job.stopped()) {
            cancelled = true;
            return;
        }
        // The files this request did not bring go whole; the next request may fare better.
        reason = result.message;
        // For example, a request over files 10 to 14 that fails after handing out two leaves 12,
        // 13 and 14 in left.
        for (std::size_t i = first + handled; i < end; ++i) left.push_back(fetched[i]);
    });
    // A failed request on its own still returns Verified; its files are in left, and reason holds
    // the last failure's message.
    if (failed) return AssemblyOutcome::Failed;
    if (cancelled) return AssemblyOutcome::Cancelled;
    return AssemblyOutcome::Verified;
}

}  // namespace varnholt
