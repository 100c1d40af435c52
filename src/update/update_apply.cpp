#include "update/update_apply.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

#include "patch/chunk_list_cache.h"
#include "patch/chunk_plan.h"
#include "patch/resumable_part.h"
#include "release/launcher_state.h"
#include "release/protected_paths.h"
#include "update/apply_record.h"
#include "update/chunk_jobs.h"
#include "update/file_download.h"
#include "update/installed_listing.h"
#include "update/obsolete_files.h"
#include "update/part_files.h"
#include "update/path_conflicts.h"
#include "update/self_update.h"
#include "update/transfer_progress.h"
#include "update/update_check.h"
#include "util/crash_point.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/worker_thread.h"

namespace varnholt {

namespace {

// One thread's turn: a file, or a batch of small files that come by their
// chunks (indices into DownloadPlan::files).
struct TransferJob {
    std::vector<std::size_t> files;
    bool batch = false;
    std::uint64_t cost = 0;  // bytes to download
};

// The files to download, largest first so that the last one in flight is
// never a big one started late.
struct DownloadPlan {
    std::vector<const ManifestEntry*> files;
    std::vector<std::uint64_t> keptParts;     // per file: bytes of its resumable ".part"
    std::vector<std::uint64_t> replaced;      // per file: bytes its move into place frees
    const ManifestEntry* launcher = nullptr;  // the launcher's own executable, installed last
    std::int64_t total = 0;                   // bytes to download for all of them
    std::uint64_t done = 0;                   // of those, bytes of files already in place (a resume)
    ChunkPlan chunks;                         // per file: whole or by chunks, and its cost
    std::vector<TransferJob> jobs;            // the most costly first
};

// Keeps each needed file's resumable ".part" and deletes every other ".part"
// of a path the applied or the previous release lists, so that none lingers
// for good.
DownloadPlan MakePlan(const InstalledListing& listing, const Manifest& applied,
                      const std::vector<ManifestEntry>* previous, const std::vector<const ManifestEntry*>& needed) {
    const std::vector<std::uint64_t> kept = SortOutPartFiles(listing, applied.files, previous, needed);
    std::vector<std::size_t> order(needed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return needed[a]->size > needed[b]->size; });
    DownloadPlan plan;
    for (const std::size_t i : order) {
        const ManifestEntry& entry = *needed[i];
        const bool launcher = IsLauncherExecutablePath(entry.path);
        if (launcher) plan.launcher = &entry;
        plan.files.push_back(&entry);
        plan.keptParts.push_back(kept[i]);
        // The running launcher is moved aside, not deleted: it frees nothing.
        const std::int64_t installed = listing.FileSize(entry.path);
        plan.replaced.push_back(launcher || installed < 0 ? 0 : static_cast<std::uint64_t>(installed));
    }
    return plan;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

std::int64_t Saturated(std::uint64_t bytes) {
    return bytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes);
}

// What the disk must take at its fullest while the plan runs. A file adds its
// bytes still to come (a kept ".part"'s are on the disk already) and, once it
// is moved in, frees the file it replaces; until then, while it is in flight,
// both are there. At most one file per thread is in flight, so the fullest
// moment is every file's net growth plus the largest replaced bytes of as many
// files as there are threads.
std::uint64_t DiskSpaceNeeded(const DownloadPlan& plan, unsigned threads) {
    std::uint64_t growth = 0;
    std::vector<std::uint64_t> heldWhileInFlight;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const std::uint64_t size = static_cast<std::uint64_t>(plan.files[i]->size);
        const std::uint64_t coming = size - std::min(plan.keptParts[i], size);
        const std::uint64_t freed = plan.replaced[i];
        growth = SaturatingAdd(growth, coming > freed ? coming - freed : 0);
        heldWhileInFlight.push_back(std::min(coming, freed));
    }
    const std::size_t inFlight = std::min<std::size_t>(threads, heldWhileInFlight.size());
    std::partial_sort(heldWhileInFlight.begin(), heldWhileInFlight.begin() + inFlight, heldWhileInFlight.end(),
                      std::greater<>());
    for (std::size_t i = 0; i < inFlight; ++i) growth = SaturatingAdd(growth, heldWhileInFlight[i]);
    return growth;
}

// False with the status text when the disk is short; true when the system
// cannot tell.
bool EnoughDiskSpace(const UpdateOptions& options, const DownloadPlan& plan, unsigned threads, std::wstring& text) {
    const std::uint64_t needed = DiskSpaceNeeded(plan, threads);
    std::uint64_t free = 0;
    const bool known = options.freeSpace ? options.freeSpace(GetLauncherDir(), free)
                                         : QueryFreeDiskSpace(GetLauncherDir(), free);
    if (!known || free >= needed) return true;
    text = L"Not enough disk space - " + FormatSize(Saturated(needed)) + L" needed, " + FormatSize(Saturated(free)) +
           L" free";
    return false;
}

// How often a download's status line goes to the support log: what the player
// saw, and how fast it went, without a line for every report.
constexpr DWORD kProgressLogMs = 10000;

// A file this small arrives in one read: its time is the request's round trip.
constexpr std::int64_t kSmallFile = 262144;

// Small files that come by their chunks share requests, a batch to a thread:
// enough for few requests, few enough that every thread gets some.
constexpr std::uint64_t kBatchBytes = 4u << 20;
constexpr std::size_t kBatchFiles = 1000;

bool IsSmallByChunks(const DownloadPlan& plan, std::size_t i) {
    return plan.chunks.kinds[i] == TransferKind::Chunks && plan.files[i]->chunks.kind == ChunkKind::Single;
}

// Each file its own job, but small files that come by their chunks in
// batches of neighbours in the packs; the most costly jobs first.
void PlanJobs(DownloadPlan& plan) {
    std::vector<std::size_t> small;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (IsSmallByChunks(plan, i)) {
            small.push_back(i);
        } else {
            plan.jobs.push_back(TransferJob{{i}, false, plan.chunks.costs[i]});
        }
    }
    std::stable_sort(small.begin(), small.end(), [&](std::size_t a, std::size_t b) {
        return LiesBefore(plan.files[a]->chunks.where, plan.files[b]->chunks.where);
    });
    for (const std::size_t i : small) {
        if (plan.jobs.empty() || !plan.jobs.back().batch || plan.jobs.back().files.size() >= kBatchFiles ||
            plan.jobs.back().cost >= kBatchBytes)
            plan.jobs.push_back(TransferJob{{}, true, 0});
        plan.jobs.back().files.push_back(i);
        plan.jobs.back().cost += plan.chunks.costs[i];
    }
    std::stable_sort(plan.jobs.begin(), plan.jobs.end(),
                     [](const TransferJob& a, const TransferJob& b) { return a.cost > b.cost; });
}

// Largest first: the file in the middle of the list is the median size.
unsigned DownloadThreadCount(const UpdateOptions& options, const DownloadPlan& plan) {
    unsigned threads = std::min(options.downloadThreads, kMaxDownloadThreads);
    if (threads == 0) {
        const bool mostlySmall = !plan.files.empty() && plan.files[plan.files.size() / 2]->size <= kSmallFile;
        threads = mostlySmall ? kMaxDownloadThreads : kDefaultDownloadThreads;
    }
    if (plan.jobs.size() < threads) threads = plan.jobs.empty() ? 1 : static_cast<unsigned>(plan.jobs.size());
    return threads;
}

// The share of the bytes that a pause at `done` shows.
double PausedFraction(std::uint64_t done, std::int64_t total) {
    return total > 0 ? static_cast<double>(std::min(Saturated(done), total)) / static_cast<double>(total) : 0.0;
}

// Publishes "Paused - 120 MB of 2.1 GB" and returns that text.
std::wstring PublishPaused(UpdateWorker& worker, std::uint64_t done, std::int64_t total) {
    const std::int64_t shown = std::min(Saturated(done), total);
    const std::wstring text = L"Paused - " + FormatSize(shown) + L" of " + FormatSize(total);
    PublishStatus(worker, UpdatePhase::Paused, text, PausedFraction(done, total));
    return text;
}

// Chunks and deltas count what they fetch; a whole file its size, with a
// kept ".part"'s bytes counted as done as it starts.
bool IsFetchedInPieces(TransferKind kind) { return kind == TransferKind::Chunks || kind == TransferKind::Delta; }

// What a planned file adds to the bytes to download: its chunks' cost, or
// the whole file (the bytes of a kept ".part" then count as done as it starts).
std::uint64_t DownloadCost(const DownloadPlan& plan, std::size_t i) {
    return IsFetchedInPieces(plan.chunks.kinds[i]) ? plan.chunks.costs[i] : static_cast<std::uint64_t>(plan.files[i]->size);
}

// The chunks' part of the plan and the jobs it makes; false when the run was
// cancelled meanwhile.
bool PlanTransfers(UpdateWorker& worker, HttpSession& session, const Manifest& applied, const Manifest* previous,
                   const std::vector<const ManifestEntry*>& needed, const DeltaSources& deltas, DownloadPlan& plan) {
    // The check that found these very files found their local chunks too.
    std::vector<std::size_t> found;
    for (const ManifestEntry* entry : needed) found.push_back(static_cast<std::size_t>(entry - applied.files.data()));
    std::shared_ptr<const SeedIndex> seeds = found == worker.run.needed ? worker.run.seeds : nullptr;
    SessionPackSource source(session);
    PackFetcher fetcher(source, MakePackFetcherHooks(MakeRetryPolicy(worker)));
    plan.chunks = PlanDownload(fetcher, applied, plan.files, plan.keptParts, previous, std::move(seeds),
                               [&] { return IsCancelRequested(worker); }, worker.options.deltas ? &deltas : nullptr);
    if (IsCancelRequested(worker)) return false;
    for (std::size_t i = 0; i < plan.files.size(); ++i) AddSize(plan.total, Saturated(DownloadCost(plan, i)));
    PlanJobs(plan);
    return true;
}

// Downloads every planned file on a few threads sharing the session; each is
// moved into place as soon as it verifies, except the launcher's executable,
// which stays verified in its ".part"; `finished` marks them. This thread
// publishes the progress meanwhile, and stops the session's transfers once
// the player pauses or the window closes (`pausedAt`: the bytes done then).
// False when a file failed (`error` holds the first failure) or the downloads
// stopped before the last file.
bool DownloadPlanned(UpdateWorker& worker, HttpSession& session, const Manifest& applied,
                     const Manifest* installed, const DownloadPlan& plan,
                     const ApplyTexts& texts, unsigned threads, std::vector<char>& finished, std::uint64_t& pausedAt,
                     std::wstring& error) {
    TransferProgress progress(plan.total, threads, plan.done, &worker.downloadLimit);
    progress.SetLead(texts.lead);
    if (!texts.held.empty()) progress.ShowNoticeUntil(texts.held, texts.heldUntil);
    DownloadRun run{worker, session, progress};
    const SeedIndex none;
    const ChunkSources chunks{applied, plan.chunks.seeds ? *plan.chunks.seeds : none, installed};
    std::atomic<std::size_t> next{0};
    CriticalSection failureLock;
    std::wstring firstFailure;
    const auto work = [&](unsigned slot) {
        for (;;) {
            const std::size_t index = next++;
            if (index >= plan.jobs.size() || run.Stopped()) return;
            const TransferJob& job = plan.jobs[index];
            const std::size_t first = job.files.front();
            const ManifestEntry& entry = *plan.files[first];
            const std::uint64_t kept = plan.keptParts[first];
            std::wstring fileError;
            DownloadOutcome outcome;
            if (job.batch) {
                std::vector<const ManifestEntry*> files;
                for (const std::size_t i : job.files) files.push_back(plan.files[i]);
                const auto verified = [&](const ManifestEntry& done) {
                    const auto at = std::find(files.begin(), files.end(), &done) - files.begin();
                    finished[job.files[static_cast<std::size_t>(at)]] = 1;
                };
                outcome = DownloadSmallBatch(run, chunks, files, slot, verified, fileError);
            } else if (plan.chunks.kinds[first] == TransferKind::Chunks) {
                outcome = DownloadByChunks(run, chunks, entry, slot, fileError);
            } else if (plan.chunks.kinds[first] == TransferKind::Delta) {
                outcome = DownloadByDelta(run, chunks, entry, *plan.chunks.deltas[first], plan.chunks.deltaBases[first],
                                          slot, fileError);
            } else {
                outcome = &entry == plan.launcher ? DownloadVerifiedPart(run, entry, slot, kept, fileError)
                                                  : DownloadManifestFile(run, entry, slot, kept, fileError);
            }
            if (!job.batch) finished[first] = outcome == DownloadOutcome::Verified;
            if (outcome == DownloadOutcome::Failed) {
                CsLock lock(failureLock);
                if (firstFailure.empty()) firstFailure = fileError;
                run.stop = true;
                return;
            }
        }
    };
    DWORD logged = ::GetTickCount();
    const auto publish = [&] {
        if (!session.transfersStopped() && (IsPauseRequested(worker) || IsCancelRequested(worker))) {
            session.StopTransfers();
            pausedAt = progress.Overall();
            // Shown at once, even while a transfer still waits for a silent server.
            if (!IsCancelRequested(worker)) PublishPaused(worker, pausedAt, plan.total);
        }
        std::wstring text;
        double fraction = 0.0;
        const DWORD now = ::GetTickCount();
        if (run.Stopped() || !progress.Snapshot(now, text, fraction)) return;
        if (now - logged >= kProgressLogMs) {
            LogFormat(L"download: %ls", text.c_str());
            logged = now;
        }
        PublishStatus(worker, UpdatePhase::Downloading, std::move(text), fraction);
    };
    RunInParallel(threads, work, kProgressIntervalMs, publish);
    publish();  // the complete figures, before the final steps
    error = firstFailure;
    return firstFailure.empty() && !IsCancelRequested(worker) &&
           std::find(finished.begin(), finished.end(), 0) == finished.end();
}

// The files of `plan` not yet `installed`, each continuing from its ".part"
// (a whole download from its bytes, a chunked one from its checked chunks);
// `inPlan` gets each one's index in `plan`.
DownloadPlan RemainingPlan(const DownloadPlan& plan, const std::vector<char>& installed,
                           std::vector<std::size_t>& inPlan) {
    DownloadPlan rest;
    rest.launcher = plan.launcher;
    rest.total = plan.total;
    rest.chunks.used = plan.chunks.used;
    rest.chunks.seeds = plan.chunks.seeds;
    inPlan.clear();
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (installed[i]) {
            rest.done = SaturatingAdd(rest.done, DownloadCost(plan, i));
            continue;
        }
        const ManifestEntry* entry = plan.files[i];
        inPlan.push_back(i);
        rest.files.push_back(entry);
        rest.keptParts.push_back(KeepResumablePart(*entry));
        rest.replaced.push_back(plan.replaced[i]);
        rest.chunks.kinds.push_back(plan.chunks.kinds[i]);
        rest.chunks.costs.push_back(plan.chunks.costs[i]);
        rest.chunks.deltas.push_back(plan.chunks.deltas[i]);
        rest.chunks.deltaBases.push_back(plan.chunks.deltaBases[i]);
    }
    PlanJobs(rest);
    return rest;
}

// Waits while the player keeps the downloads paused, showing the bytes done
// when the pause came; false when the window closed meanwhile.
bool WaitWhilePaused(UpdateWorker& worker, const DownloadPlan& rest, std::uint64_t pausedAt) {
    const std::wstring text = PublishPaused(worker, pausedAt, rest.total);
    LogFormat(L"download paused: \"%ls\" kept in .part files, %u files to go, no connection open", text.c_str(),
              static_cast<unsigned>(rest.files.size()));
    const DWORD start = ::GetTickCount();
    while (IsPauseRequested(worker) && !IsCancelRequested(worker)) ::Sleep(kProgressIntervalMs);
    if (IsCancelRequested(worker)) return false;
    LogFormat(L"download resumed after %.1f s: %u files to go", (::GetTickCount() - start) / 1000.0,
              static_cast<unsigned>(rest.files.size()));
    return true;
}

// How a round of downloads against one release ended.
enum class RoundEnd {
    kComplete,        // every planned file is in place (the launcher's verified in its ".part")
    kStopped,         // a failure (published) or a close
    kReleaseChanged,  // a resume found another release published
};

struct Round {
    RoundEnd end = RoundEnd::kStopped;
    std::vector<const ManifestEntry*> files;         // the plan's
    std::vector<char> inPlace;                       // per file of the plan (the launcher's: verified)
    const ManifestEntry* launcher = nullptr;         // the plan's launcher executable
    std::shared_ptr<const CheckedManifest> release;  // kReleaseChanged: the one published now
};

enum class ResumeCheck { kSameRelease, kChanged, kFailed, kCancelled };

// RESUME asks the server for its manifest again: a release published during
// the pause is planned afresh, instead of continued with downloads that could
// not verify against it. The bar keeps the `fraction` of the pause meanwhile.
ResumeCheck CheckReleaseOnResume(UpdateWorker& worker, HttpSession& session, const InstalledRecord& installed,
                                 const CheckedManifest& applied, double fraction,
                                 std::shared_ptr<const CheckedManifest>& changed, std::wstring& error) {
    PublishStatus(worker, UpdatePhase::Downloading, L"Checking for updates", fraction);
    auto fetched = std::make_shared<CheckedManifest>();
    if (!FetchManifest(session, MakeRetryPolicy(worker), fetched->manifest, error, &fetched->bytes))
        return IsCancelRequested(worker) ? ResumeCheck::kCancelled : ResumeCheck::kFailed;
    if (fetched->bytes == applied.bytes) return ResumeCheck::kSameRelease;
    if (installed.known && fetched->manifest.sequence < installed.release.sequence) {
        error = L"the server offered an older release than the one installed";
        return ResumeCheck::kFailed;
    }
    LogFormat(L"release %ls was published during the pause: the update to %ls is planned again for it",
              fetched->manifest.version.c_str(), applied.manifest.version.c_str());
    changed = std::move(fetched);
    return ResumeCheck::kChanged;
}

// Downloads the plan as DownloadPlanned does, pausing whenever the player
// asks: a pause ends the transfers, keeps their ".part" files and closes the
// session's connections; a resume asks for the manifest again and, while the
// release is the same, continues the files not yet in place from their
// ".part" files, with nothing examined or hashed again.
Round DownloadWithPauses(UpdateWorker& worker, HttpSession& session, const InstalledRecord& installed,
                         const CheckedManifest& applied, const DownloadPlan& plan, const ApplyTexts& texts,
                         unsigned threads, std::wstring& error) {
    Round result;
    result.files = plan.files;
    result.launcher = plan.launcher;
    result.inPlace.assign(plan.files.size(), 0);
    DownloadPlan round = plan;
    std::vector<std::size_t> inPlan(plan.files.size());  // round's file -> plan's file
    for (std::size_t i = 0; i < inPlan.size(); ++i) inPlan[i] = i;
    for (;;) {
        std::vector<char> finished(round.files.size(), 0);
        std::uint64_t pausedAt = round.done;
        const bool complete =
            DownloadPlanned(worker, session, applied.manifest, installed.Release(), round, texts, threads, finished,
                            pausedAt, error);
        for (std::size_t i = 0; i < finished.size(); ++i)
            if (finished[i]) result.inPlace[inPlan[i]] = 1;
        if (complete) result.end = RoundEnd::kComplete;
        if (complete || !error.empty() || IsCancelRequested(worker)) return result;
        round = RemainingPlan(plan, result.inPlace, inPlan);
        // The figures go on from where the pause left them: the files in place
        // and the chunks the others fetched. A whole file adds its kept bytes
        // again as it restarts.
        std::uint64_t restarting = 0;
        for (std::size_t i = 0; i < round.files.size(); ++i)
            if (!IsFetchedInPieces(round.chunks.kinds[i])) restarting = SaturatingAdd(restarting, round.keptParts[i]);
        if (pausedAt > restarting) round.done = std::max(round.done, pausedAt - restarting);
        session.CloseConnections();
        // A pause that came after the last file leaves nothing to wait for.
        if (round.files.empty()) {
            result.end = RoundEnd::kComplete;
            return result;
        }
        if (!WaitWhilePaused(worker, round, pausedAt)) return result;
        const double fraction = PausedFraction(pausedAt, round.total);
        switch (CheckReleaseOnResume(worker, session, installed, applied, fraction, result.release, error)) {
        case ResumeCheck::kSameRelease: break;
        case ResumeCheck::kChanged: result.end = RoundEnd::kReleaseChanged; return result;
        case ResumeCheck::kFailed:
        case ResumeCheck::kCancelled: return result;
        }
    }
}

void PublishFailure(UpdateWorker& worker, std::wstring text) {
    PublishStatus(worker, UpdatePhase::Failed, std::move(text), -1.0);
}

// Before the first file of `applying` changes, the apply record names every
// path it may change, with those of an unfinished apply before it (all the
// recorded release's, when that one's record is unreadable). False when it
// could not be written.
bool RecordUnfinishedApply(InstalledRecord& installed, const Manifest& applying) {
    std::vector<std::wstring> paths = PathsListedDifferently(installed.Release(), applying);
    if (installed.unfinishedRead == ApplyRecordRead::kUnreadable) {
        for (const ManifestEntry& entry : installed.FilesToSortOut()) paths.push_back(entry.path);
        for (const ManifestEntry& entry : applying.files) paths.push_back(entry.path);
    }
    const bool named = AddRecordedPaths(installed.unfinished, paths);
    if (named && installed.unfinishedRead == ApplyRecordRead::kRead && installed.unfinished.version == applying.version)
        return true;
    installed.unfinished.version = applying.version;
    if (!WriteApplyRecord(installed.unfinished)) return false;
    installed.unfinishedRead = ApplyRecordRead::kRead;
    return true;
}

// One round of an apply against `release`: its plan, the record of what it
// may change, the way cleared and the downloads. Publishes its own failure.
Round InstallRound(UpdateWorker& worker, HttpSession& session, InstalledRecord& installed,
                   const CheckedManifest& release, const std::vector<const ManifestEntry*>& needed,
                   const std::vector<std::string>& digests, const ApplyTexts& texts) {
    const Manifest& applied = release.manifest;
    const std::vector<ManifestEntry> recorded = installed.FilesToSortOut();
    const InstalledListing listing(applied.files, &recorded);
    DownloadPlan plan = MakePlan(listing, applied, &recorded, needed);
    const DeltaSources deltas = KnownDeltaSources(applied, needed, digests, installed.Release(), listing);
    if (!PlanTransfers(worker, session, applied, installed.Release(), needed, deltas, plan)) return {};
    const unsigned threads = DownloadThreadCount(worker.options, plan);
    std::wstring error;
    if (!EnoughDiskSpace(worker.options, plan, threads, error)) {
        PublishFailure(worker, error);
        return {};
    }
    if (!needed.empty() && !RecordUnfinishedApply(installed, applied)) {
        PublishFailure(worker, L"Update failed - " + std::wstring(kApplyRecordName) + L" could not be written");
        return {};
    }
    Round round;
    if (ClearTheWay(listing, needed, &recorded, applied.files, error))
        round = DownloadWithPauses(worker, session, installed, release, plan, texts, threads, error);
    if (round.end != RoundEnd::kStopped) return round;
    if (plan.launcher) KeepResumablePart(*plan.launcher);  // a verified executable waits for no one
    if (IsCancelRequested(worker)) return round;
    // The failure may come from a release published since the check
    // (new content under the old digest): the next apply must fetch the
    // manifest again instead of retrying the stale list forever.
    worker.run.release.reset();
    PublishFailure(worker, L"Update failed - " + error);
    return round;
}

// The files of `manifest` that `rule` finds needed; false when the run ends
// here (closed, or a file in use, which is published).
bool FindNeeded(UpdateWorker& worker, const Manifest& manifest, const InstalledRecord& installed,
                const std::vector<Examination>& rule, std::vector<const ManifestEntry*>& needed,
                std::vector<std::string>& digests) {
    const std::vector<ManifestEntry> recorded = installed.FilesToSortOut();
    const InstalledListing listing(manifest.files, &recorded);
    PublishStatus(worker, UpdatePhase::CheckingFiles, kCheckingFilesText, 0.0);
    const ManifestEntry* const inUse =
        VerifyInstalledFiles(worker, manifest, rule, listing, needed, &digests, installed.Trusted());
    if (IsCancelRequested(worker)) return false;
    if (!inUse) return true;
    PublishFailure(worker, L"Update failed - " + inUse->path + kFileInUseText);
    return false;
}

// After a resume found `after` published instead of `before`: a file that
// this run installed, or found in place, stands where `after` lists it alike,
// and one that it still had to download is still needed (the launcher's
// executable too, which waits verified in its ".part" until the end); every
// other path is examined afresh. The ".part" of a file whose bytes changed
// goes, unless its chunks are checked as it continues.
std::vector<Examination> RuleAfterChange(const Manifest& before, const Round& round, const Manifest& after) {
    std::map<std::wstring_view, const ManifestEntry*, PathLessIgnoringCase> listed, pending;
    for (const ManifestEntry& entry : before.files) listed.emplace(entry.path, &entry);
    for (std::size_t i = 0; i < round.files.size(); ++i)
        if (!round.inPlace[i] || round.files[i] == round.launcher) pending.emplace(round.files[i]->path, round.files[i]);
    std::vector<Examination> rule;
    for (const ManifestEntry& entry : after.files) {
        const auto was = listed.find(entry.path);
        const auto waiting = pending.find(entry.path);
        if (IsProtectedPath(entry.path)) {
            rule.push_back(Examination::Skip);
        } else if (was != listed.end() && was->second->size == entry.size && was->second->sha256 == entry.sha256) {
            rule.push_back(waiting != pending.end() ? Examination::Download : Examination::InPlace);
        } else {
            if (waiting != pending.end() && entry.chunks.kind == ChunkKind::None) DiscardPart(*waiting->second);
            rule.push_back(Examination::Digest);
        }
    }
    return rule;
}

// The run goes on with the release a resume found.
void AdoptRelease(UpdateWorker& worker, const std::shared_ptr<const CheckedManifest>& release) {
    worker.run.release = release;
    worker.run.needed.clear();
    worker.run.neededDigests.clear();
    worker.run.seeds.reset();
    CsLock lock(worker.lock);
    worker.status.remoteVersion = release->manifest.version;
}

// Every file is in place: the launcher's executable last, then what the
// release no longer lists goes, the release is recorded, and the apply
// record only after that.
void FinishApply(UpdateWorker& worker, const InstalledRecord& installed, const CheckedManifest& release,
                 const ManifestEntry* launcher, const ApplyTexts& texts) {
    const Manifest& applied = release.manifest;
    bool selfUpdated = false;
    if (launcher) {
        // Every other file is in place: only now does the running executable
        // give way, so a failure elsewhere never leaves a new launcher with
        // old files, and closing the window mid-download never leaves none.
        const std::wstring executable = MakeLauncherPath(launcher->path);
        CrashPoint("before-launcher-swap");
        if (IsCancelRequested(worker) || !SwapLauncherExecutable(executable, executable + kPartSuffix)) {
            if (IsCancelRequested(worker)) {
                KeepResumablePart(*launcher);
                return;
            }
            PublishFailure(worker, L"Could not update the launcher itself");
            return;
        }
        selfUpdated = true;
        CrashPoint("after-launcher-swap");
    }
    if (IsCancelRequested(worker)) return;

    RemoveObsoleteFiles(installed.FilesToSortOut(), applied.files);
    PruneCachedLists(applied.files);
    // The bytes this run checked and applied, not a later fetch: a release
    // published meanwhile (or an older one replayed) must not be recorded.
    if (RecordInstalledRelease(applied, release.bytes)) DeleteApplyRecord();
    {
        CsLock lock(worker.lock);
        worker.status.updateAvailable = false;
        worker.status.launcherOnly = false;
        worker.status.unfinishedApply = false;
    }
    if (selfUpdated) {
        {
            CsLock lock(worker.lock);
            worker.status.restartNeeded = true;
            worker.status.swappedLauncherSha256 = launcher->sha256;
        }
        PublishStatus(worker, UpdatePhase::Finished, L"The launcher was updated and needs to restart", 1.0);
        return;
    }
    const bool clientPresent = IsClientPresent();
    {
        CsLock lock(worker.lock);
        worker.status.clientPresent = clientPresent;
        worker.status.installedVersion = clientPresent ? applied.version : std::wstring();
    }
    PublishStatus(worker, UpdatePhase::Finished,
                  (texts.finished.empty() ? L"Up to date - version " : texts.finished) + applied.version, 1.0);
}

// The apply after its check: `checkedNow` when a check of this same run has
// just found worker.run.needed, whose findings then stand.
void Apply(UpdateWorker& worker, HttpSession& session, bool checkedNow, const ApplyTexts& texts) {
    std::shared_ptr<const CheckedManifest> release = worker.run.release;
    InstalledRecord installed = ReadInstalledRecord();
    std::vector<const ManifestEntry*> needed;
    std::vector<std::string> digests;
    if (checkedNow) {
        // The check of this very run has just examined every file (and, with
        // no record of the release, hashed them): its findings stand.
        for (const std::size_t index : worker.run.needed) needed.push_back(&release->manifest.files[index]);
        digests = worker.run.neededDigests;
    } else if (!FindNeeded(worker, release->manifest, installed, PlanExamination(release->manifest, installed),
                           needed, digests)) {
        return;
    }
    Round round;
    for (;;) {
        round = InstallRound(worker, session, installed, *release, needed, digests, texts);
        if (round.end != RoundEnd::kReleaseChanged) break;
        const std::shared_ptr<const CheckedManifest> before = release;  // the round's entries point into it
        release = round.release;
        AdoptRelease(worker, release);
        const std::vector<Examination> rule = RuleAfterChange(before->manifest, round, release->manifest);
        if (!FindNeeded(worker, release->manifest, installed, rule, needed, digests)) return;
    }
    if (round.end == RoundEnd::kComplete) FinishApply(worker, installed, *release, round.launcher, texts);
}

}  // namespace

void ApplyUpdate(UpdateWorker& worker, HttpSession& session) {
    const bool checkedNow = !worker.run.release;
    if (checkedNow) {
        CheckForUpdates(worker, session);
        if (IsCancelRequested(worker)) return;
        if (CopyUpdateStatus(worker).phase == UpdatePhase::Failed) return;
    }
    Apply(worker, session, checkedNow, {});
}

void InstallNeededFiles(UpdateWorker& worker, HttpSession& session, const ApplyTexts& texts) {
    Apply(worker, session, true, texts);
}

}  // namespace varnholt
