#include "update/update_apply.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "update/file_download.h"
#include "update/installed_listing.h"
#include "update/launcher_state.h"
#include "update/obsolete_files.h"
#include "update/part_files.h"
#include "update/path_conflicts.h"
#include "update/self_update.h"
#include "update/transfer_progress.h"
#include "update/update_check.h"
#include "util/crash_point.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/worker_thread.h"

namespace varnholt {

namespace {

// The files to download, largest first so that the last one in flight is
// never a big one started late.
struct DownloadPlan {
    std::vector<const ManifestEntry*> files;
    std::vector<std::uint64_t> keptParts;     // per file: bytes of its resumable ".part"
    std::vector<std::uint64_t> replaced;      // per file: bytes its move into place frees
    const ManifestEntry* launcher = nullptr;  // the launcher's own executable, installed last
    std::int64_t total = 0;                   // bytes of all of them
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
        AddSize(plan.total, entry.size);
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

// A file this small arrives in one read: its time is the request's round trip.
constexpr std::int64_t kSmallFile = 262144;

// Largest first: the file in the middle of the list is the median size.
unsigned DownloadThreadCount(const UpdateOptions& options, const DownloadPlan& plan) {
    unsigned threads = std::min(options.downloadThreads, kMaxDownloadThreads);
    if (threads == 0) {
        const bool mostlySmall = !plan.files.empty() && plan.files[plan.files.size() / 2]->size <= kSmallFile;
        threads = mostlySmall ? kMaxDownloadThreads : kDefaultDownloadThreads;
    }
    if (plan.files.size() < threads) threads = plan.files.empty() ? 1 : static_cast<unsigned>(plan.files.size());
    return threads;
}

// Downloads every planned file on a few threads sharing the session; each is
// moved into place as soon as it verifies, except the launcher's executable,
// which stays verified in its ".part". This thread publishes the progress
// meanwhile. False when a file failed (`error` holds the first failure) or
// the run was cancelled.
bool DownloadPlanned(UpdateWorker& worker, HttpSession& session, const DownloadPlan& plan, unsigned threads,
                     std::wstring& error) {
    TransferProgress progress(plan.total, threads);
    DownloadRun run{worker, session, progress};
    std::atomic<std::size_t> next{0};
    CriticalSection failureLock;
    std::wstring firstFailure;
    const auto work = [&](unsigned slot) {
        for (;;) {
            const std::size_t index = next++;
            if (index >= plan.files.size() || run.Stopped()) return;
            const ManifestEntry& entry = *plan.files[index];
            const std::uint64_t kept = plan.keptParts[index];
            std::wstring fileError;
            const DownloadOutcome outcome = &entry == plan.launcher
                                                ? DownloadVerifiedPart(run, entry, slot, kept, fileError)
                                                : DownloadManifestFile(run, entry, slot, kept, fileError);
            if (outcome == DownloadOutcome::Failed) {
                CsLock lock(failureLock);
                if (firstFailure.empty()) firstFailure = fileError;
                run.stop = true;
                return;
            }
        }
    };
    const auto publish = [&] {
        std::wstring text;
        double fraction = 0.0;
        if (!run.Stopped() && progress.Snapshot(::GetTickCount(), text, fraction))
            PublishStatus(worker, UpdatePhase::Downloading, std::move(text), fraction);
    };
    RunInParallel(threads, work, kProgressIntervalMs, publish);
    publish();  // the complete figures, before the final steps
    error = firstFailure;
    return firstFailure.empty() && !IsCancelRequested(worker);
}

void PublishFailure(UpdateWorker& worker, std::wstring text) {
    PublishStatus(worker, UpdatePhase::Failed, std::move(text), -1.0);
}

}  // namespace

void ApplyUpdate(UpdateWorker& worker, HttpSession& session) {
    const bool checkedNow = worker.run.entries.empty();
    if (checkedNow) {
        CheckForUpdates(worker, session);
        if (IsCancelRequested(worker)) return;
        if (CopyUpdateStatus(worker).phase == UpdatePhase::Failed) return;
    }
    const Manifest applied{worker.run.manifestVersion, worker.run.entries};
    const std::string appliedBytes = worker.run.manifestBytes;
    Manifest previous;
    const bool previousRead = ReadLauncherState(previous);
    const std::vector<ManifestEntry>* previousFiles = previousRead ? &previous.files : nullptr;
    const InstalledListing listing(applied.files, previousFiles);

    std::vector<const ManifestEntry*> needed;
    if (checkedNow) {
        // The check of this very run has just examined every file (and, with
        // no record of the release, hashed them): its findings stand.
        for (const std::size_t index : worker.run.needed) needed.push_back(&applied.files[index]);
    } else {
        PublishStatus(worker, UpdatePhase::CheckingFiles, kCheckingFilesText, 0.0);
        VerifyInstalledFiles(worker, applied, PlanExamination(applied, previousRead ? &previous : nullptr), listing,
                             needed);
        if (IsCancelRequested(worker)) return;
    }

    const DownloadPlan plan = MakePlan(listing, applied, previousFiles, needed);
    const unsigned threads = DownloadThreadCount(worker.options, plan);
    std::wstring error;
    if (!EnoughDiskSpace(worker.options, plan, threads, error)) {
        PublishFailure(worker, error);
        return;
    }
    if (!ClearTheWay(listing, needed, previousFiles, applied.files, error) ||
        !DownloadPlanned(worker, session, plan, threads, error)) {
        if (plan.launcher) KeepResumablePart(*plan.launcher);  // a verified executable waits for no one
        if (IsCancelRequested(worker)) return;
        // The failure may come from a release published since the check
        // (new content under the old digest): the next apply must fetch the
        // manifest again instead of retrying the stale list forever.
        worker.run.entries.clear();
        PublishFailure(worker, L"Update failed - " + error);
        return;
    }
    bool selfUpdated = false;
    if (plan.launcher) {
        // Every other file is in place: only now does the running executable
        // give way, so a failure elsewhere never leaves a new launcher with
        // old files, and closing the window mid-download never leaves none.
        const std::wstring executable = MakeLauncherPath(plan.launcher->path);
        CrashPoint("before-launcher-swap");
        if (IsCancelRequested(worker) || !SwapLauncherExecutable(executable, executable + kPartSuffix)) {
            if (IsCancelRequested(worker)) {
                KeepResumablePart(*plan.launcher);
                return;
            }
            PublishFailure(worker, L"Could not update the launcher itself");
            return;
        }
        selfUpdated = true;
        CrashPoint("after-launcher-swap");
    }
    if (IsCancelRequested(worker)) return;

    if (previousRead) RemoveObsoleteFiles(previous.files, applied.files);
    // The bytes this run checked and applied, not a later fetch: a release
    // published meanwhile (or an older one replayed) must not be recorded.
    StoreLauncherState(appliedBytes);
    {
        CsLock lock(worker.lock);
        worker.status.updateAvailable = false;
        worker.status.launcherOnly = false;
    }
    if (selfUpdated) {
        {
            CsLock lock(worker.lock);
            worker.status.restartNeeded = true;
            worker.status.swappedLauncherSha256 = plan.launcher->sha256;
        }
        PublishStatus(worker, UpdatePhase::Finished, L"The launcher was updated and needs to restart", 1.0);
        return;
    }
    const bool clientPresent = IsClientPresent();
    {
        CsLock lock(worker.lock);
        worker.status.clientPresent = clientPresent;
    }
    PublishStatus(worker, UpdatePhase::Finished, L"Up to date - version " + applied.version, 1.0);
}

}  // namespace varnholt
