#include "update/update_check.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>

#include "patch/chunk_list_cache.h"
#include "patch/chunk_plan.h"
#include "release/launcher_state.h"
#include "release/protected_paths.h"
#include "release/signed_manifest.h"
#include "update/obsolete_files.h"
#include "update/part_files.h"
#include "util/digest.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/worker_thread.h"

namespace varnholt {

namespace {

// With chunks the bytes are those the download will cost ("... to download"),
// else the files' sizes.
std::wstring UpdateAvailableText(const std::wstring& version, std::size_t count, std::int64_t bytes,
                                 bool toDownload) {
    // Built by concatenation so that a long version name can never turn the
    // verdict into an empty line; the wording is the same.
    wchar_t countText[32];
    FormatToBuffer(countText, L"%u file%s, ", static_cast<unsigned>(count), count == 1 ? L"" : L"s");
    return L"Update " + version + L" available - " + countText + FormatSize(bytes) + (toDownload ? L" to download" : L"");
}

// Counts the bytes a deep check has examined, across its threads, and stops
// a digest once cancellation is requested.
class FileCheckProgress final : public HashProgressSink {
public:
    FileCheckProgress(const UpdateWorker& worker, std::atomic<std::uint64_t>& examined)
        : worker_(worker), examined_(examined) {}

    bool OnHashed(std::uint64_t bytesHashed, std::int64_t) override {
        if (IsCancelRequested(worker_)) return false;
        examined_ += bytesHashed - hashed_;
        hashed_ = bytesHashed;
        return true;
    }
    // The file is done: whatever of its size was not hashed counts now.
    void FileDone(std::int64_t size) {
        if (size > 0 && static_cast<std::uint64_t>(size) > hashed_) examined_ += static_cast<std::uint64_t>(size) - hashed_;
        hashed_ = 0;
    }

private:
    const UpdateWorker& worker_;
    std::atomic<std::uint64_t>& examined_;
    std::uint64_t hashed_ = 0;
};

unsigned HashThreadCount(const UpdateOptions& options) {
    if (options.hashThreads != 0) return options.hashThreads < 8 ? options.hashThreads : 8;
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const unsigned cores = system.dwNumberOfProcessors;
    return cores == 0 ? 1 : (cores < 4 ? cores : 4);
}

// Hashes the entries that `rule` marks for it and whose size matches; `differs`
// marks the other sizes and the mismatches, `unreadable` the files that are
// there and could not be read through. Threads take entries in manifest order.
// `found` (when not empty) keeps the digest of each file that differs: the
// bytes a delta may apply to.
// `trusted` (when not null) gives the digest of a file unchanged since its
// install, which is then not read.
void VerifyDigests(UpdateWorker& worker, const Manifest& manifest, const std::vector<Examination>& rule,
                   const InstalledListing& listing, std::vector<char>& differs, std::vector<char>& unreadable,
                   std::vector<std::string>& found, const StampedFiles* trusted) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        if (rule[i] == Examination::Digest) AddSize(total, manifest.files[i].size);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> examined{0};
    std::atomic<std::size_t> unread{0};
    std::uint64_t published = 0;
    const auto work = [&](unsigned) {
        FileCheckProgress progress(worker, examined);
        for (;;) {
            const std::size_t index = next++;
            if (index >= manifest.files.size() || IsCancelRequested(worker)) return;
            if (rule[index] != Examination::Digest) continue;
            const ManifestEntry& entry = manifest.files[index];
            if (listing.FileSize(entry.path) != entry.size) {
                differs[index] = 1;
            } else {
                const std::wstring path = MakeLauncherPath(entry.path);
                const std::string* const recorded = trusted ? trusted->Unchanged(entry.path, listing) : nullptr;
                if (recorded) ++unread;
                const std::string digest = recorded ? *recorded : Sha256File(path, &progress);
                // No digest of a file that is there: a program holds it, which
                // says nothing of its bytes. A cancelled digest is no finding.
                if (digest.empty() && !IsCancelRequested(worker) && QueryFileSize(path) >= 0) {
                    unreadable[index] = 1;
                } else {
                    differs[index] = digest != entry.sha256;
                    if (differs[index] && !found.empty()) found[index] = digest;
                }
            }
            progress.FileDone(entry.size);
        }
    };
    const auto publish = [&] {
        const std::uint64_t now = examined.load();
        if (total <= 0 || now == published || IsCancelRequested(worker)) return;
        published = now;
        double fraction = static_cast<double>(now) / static_cast<double>(total);
        if (fraction > 1.0) fraction = 1.0;
        PublishStatus(worker, UpdatePhase::CheckingFiles, kCheckingFilesText, fraction);
    };
    RunInParallel(HashThreadCount(worker.options), work, kProgressIntervalMs, publish);
    if (unread != 0)
        LogFormat(L"%u files unchanged since their install were taken at their recorded digest, unread",
                  static_cast<unsigned>(unread.load()));
}

// Removes what the previous release listed and this one dropped, and what an
// unfinished apply may have installed that this one does not list, with the
// ".part" files no download will continue; then records this release, whose
// bytes were just fetched and verified, and only then forgets the unfinished apply.
void FinishInstall(const InstalledListing& listing, const std::vector<ManifestEntry>& previous,
                   const Manifest& current, std::string_view currentBytes) {
    LogFormat(L"all files of release %ls are in place; finishing its install", current.version.c_str());
    SortOutPartFiles(listing, current.files, &previous, {});
    RemoveObsoleteFiles(previous, current.files);
    PruneCachedLists(current.files);
    if (RecordInstalledRelease(current, currentBytes)) DeleteApplyRecord();
}

// Whether the executable in place is the one the state file lists (or it
// lists none). A launcher that kept no apply record swaps its successor in
// before it writes the state file: stopped in between, the new launcher finds
// the old state file beside files of the new release.
bool LauncherMatchesRecord(const Manifest& recorded) {
    for (const ManifestEntry& entry : recorded.files) {
        if (!IsLauncherExecutablePath(entry.path)) continue;
        if (Sha256File(MakeLauncherPath(entry.path)) == entry.sha256) return true;
        LogLine(L"the launcher in place is not the one the state file records: every file is examined");
        return false;
    }
    return true;
}

}  // namespace

// The value is rounded half to even here, before printf sees it: runtimes
// disagree on how "%.0f" rounds an exact half (512 bytes is 0.5 KB), and the
// status line must not depend on which one the program runs on.
std::wstring FormatSize(std::int64_t bytes) {
    wchar_t buffer[64];
    const double value = static_cast<double>(bytes);
    if (bytes >= 1073741824) {
        FormatToBuffer(buffer, L"%.1f GB", std::nearbyint(value / 1073741824.0 * 10.0) / 10.0);
    } else if (bytes >= 1048576) {
        FormatToBuffer(buffer, L"%.0f MB", std::nearbyint(value / 1048576.0));
    } else {
        FormatToBuffer(buffer, L"%.0f KB", std::nearbyint(value / 1024.0));
    }
    return buffer;
}

bool IsLauncherExecutablePath(const std::wstring& path) { return PathsEqualIgnoringCase(path, kLauncherExecutableName); }

bool IsClientPresent() {
    return ::GetFileAttributesW(ExtendedLengthPath(MakeLauncherPath(kClientExecutableName)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

bool FetchManifest(HttpSession& session, const RetryPolicy& retries, Manifest& out, std::wstring& error,
                   std::string* bytes) {
    std::string body;
    if (!DownloadSignedManifest(session, retries, body, error)) return false;
    if (!ParseManifest(body, out)) {
        error = L"the update manifest could not be read";
        return false;
    }
    if (bytes) *bytes = std::move(body);
    return true;
}

std::vector<Examination> PlanExamination(const Manifest& manifest, const Manifest* installed,
                                         const std::vector<std::wstring>* unfinished) {
    const bool sameVersion = installed && installed->version == manifest.version;
    std::map<std::wstring_view, const ManifestEntry*, PathLessIgnoringCase> recorded;
    std::set<std::wstring_view, PathLessIgnoringCase> changing;
    if (sameVersion) {
        for (const ManifestEntry& entry : installed->files) recorded.emplace(entry.path, &entry);
        if (unfinished) changing.insert(unfinished->begin(), unfinished->end());
    }
    std::vector<Examination> rule;
    rule.reserve(manifest.files.size());
    for (const ManifestEntry& entry : manifest.files) {
        if (IsProtectedPath(entry.path)) {
            rule.push_back(Examination::Skip);
        } else if (!sameVersion) {
            rule.push_back(Examination::Digest);
        } else {
            const auto found = recorded.find(entry.path);
            if (found == recorded.end() || changing.count(entry.path) != 0) {
                rule.push_back(Examination::Digest);
            } else if (found->second->size != entry.size || found->second->sha256 != entry.sha256) {
                rule.push_back(Examination::Download);
            } else {
                rule.push_back(Examination::Size);
            }
        }
    }
    return rule;
}

std::vector<ManifestEntry> InstalledRecord::FilesToSortOut() const {
    std::vector<ManifestEntry> files;
    if (known) files = release.files;
    std::set<std::wstring_view, PathLessIgnoringCase> listed;
    for (const ManifestEntry& entry : files) listed.insert(entry.path);
    for (const std::wstring& path : unfinished.paths) {
        if (listed.count(path) == 0) files.push_back(ManifestEntry{path, 0, {}, {}});
    }
    return files;
}

InstalledRecord ReadInstalledRecord() {
    InstalledRecord record;
    record.known = ReadLauncherState(record.release, &record.bytes);
    record.unfinishedRead = ReadApplyRecord(GetLauncherDir(), record.unfinished);
    // The stamps are worth nothing beside an unfinished apply.
    if (record.known && record.unfinishedRead == ApplyRecordRead::kNone)
        record.stamps = ReadFileStamps(record.release, record.bytes);
    if (record.unfinishedRead == ApplyRecordRead::kUnreadable) {
        LogLine(L"the record of an unfinished update cannot be read: every file is examined");
    } else if (record.unfinishedRead == ApplyRecordRead::kRead) {
        LogFormat(L"an update to release %ls did not finish: %u files it may have changed are examined",
                  record.unfinished.version.c_str(), static_cast<unsigned>(record.unfinished.paths.size()));
    }
    return record;
}

std::vector<Examination> PlanExamination(const Manifest& manifest, const InstalledRecord& record) {
    const bool vouches = record.known && record.unfinishedRead != ApplyRecordRead::kUnreadable &&
                         (record.unfinishedRead == ApplyRecordRead::kRead ||
                          record.release.version != manifest.version || LauncherMatchesRecord(record.release));
    const bool unfinished = record.unfinishedRead == ApplyRecordRead::kRead;
    return PlanExamination(manifest, vouches ? &record.release : nullptr, unfinished ? &record.unfinished.paths : nullptr);
}

bool HashesFiles(const std::vector<Examination>& rule) {
    return std::find(rule.begin(), rule.end(), Examination::Digest) != rule.end();
}

const ManifestEntry* VerifyInstalledFiles(UpdateWorker& worker, const Manifest& manifest,
                                          const std::vector<Examination>& rule, const InstalledListing& listing,
                                          std::vector<const ManifestEntry*>& needed,
                                          std::vector<std::string>* neededDigests, const StampedFiles* trusted) {
    needed.clear();
    std::vector<char> differs(manifest.files.size(), 0);
    std::vector<char> unreadable(manifest.files.size(), 0);
    // Only a release with deltas has a use for them.
    std::vector<std::string> found(neededDigests && !manifest.deltas.empty() ? manifest.files.size() : 0);
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ManifestEntry& entry = manifest.files[i];
        if (rule[i] == Examination::Download) differs[i] = 1;
        if (rule[i] == Examination::Size) differs[i] = listing.FileSize(entry.path) != entry.size;
    }
    if (HashesFiles(rule)) VerifyDigests(worker, manifest, rule, listing, differs, unreadable, found, trusted);
    if (IsCancelRequested(worker)) return nullptr;
    const ManifestEntry* inUse = nullptr;
    if (neededDigests) neededDigests->clear();
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        if (differs[i]) needed.push_back(&manifest.files[i]);
        if (differs[i] && neededDigests) neededDigests->push_back(found.empty() ? std::string() : std::move(found[i]));
        if (unreadable[i] && !inUse) inUse = &manifest.files[i];
    }
    if (inUse) LogFormat(L"%ls could not be read: it is in use", inUse->path.c_str());
    return inUse;
}

DeltaSources KnownDeltaSources(const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                               const std::vector<std::string>& digests, const Manifest* recorded,
                               const InstalledListing& listing) {
    DeltaSources sources;
    if (release.deltas.empty()) return sources;
    std::map<std::wstring_view, const ManifestEntry*, PathLessIgnoringCase> before;
    if (recorded)
        for (const ManifestEntry& entry : recorded->files) before.emplace(entry.path, &entry);
    std::set<const ManifestEntry*> replaced(needed.begin(), needed.end());
    for (std::size_t i = 0; i < needed.size(); ++i) {
        const ManifestEntry& entry = *needed[i];
        const std::int64_t size = listing.FileSize(entry.path);
        if (size < 0) continue;
        if (i < digests.size() && !digests[i].empty()) {
            sources.own[&entry] = KnownBytes{static_cast<std::uint64_t>(size), digests[i]};
            continue;
        }
        // Not hashed by this run: the recorded release's bytes while the size
        // is still theirs. The result's digest tells if they were not.
        const auto was = before.find(entry.path);
        if (was != before.end() && was->second->size == size && was->second->sha256.size() == 64)
            sources.own[&entry] = KnownBytes{static_cast<std::uint64_t>(size), was->second->sha256};
    }
    for (const ManifestEntry& entry : release.files) {
        if (replaced.count(&entry) == 0 && !IsProtectedPath(entry.path) && listing.FileSize(entry.path) == entry.size)
            sources.others.Add(static_cast<std::uint64_t>(entry.size), entry.sha256, entry.path);
    }
    sources.others.Seal();
    return sources;
}

bool BeginCheck(UpdateWorker& worker, HttpSession& session, CheckedRelease& release) {
    const bool clientPresent = IsClientPresent();
    // Read before the server is asked, so the window names the installed
    // version even when the check fails.
    release.installed = ReadInstalledRecord();
    {
        CsLock lock(worker.lock);
        worker.status.clientPresent = clientPresent;
        worker.status.installedVersion =
            clientPresent && release.installed.known ? release.installed.release.version : std::wstring();
        worker.status.restartNeeded = false;
        worker.status.swappedLauncherSha256.clear();
        worker.status.unfinishedApply = release.installed.unfinishedRead != ApplyRecordRead::kNone;
    }
    PublishStatus(worker, UpdatePhase::CheckingForUpdates, L"Checking for updates", -1.0);

    Manifest& manifest = release.served->manifest;
    std::wstring error;
    if (!FetchManifest(session, MakeRetryPolicy(worker), manifest, error, &release.served->bytes)) {
        if (IsCancelRequested(worker)) return false;
        PublishStatus(worker, UpdatePhase::Failed, L"Could not check for updates - " + error, -1.0);
        return false;
    }
    // A replayed old release, however well signed, must not undo a newer one.
    if (release.installed.known && manifest.sequence < release.installed.release.sequence) {
        PublishStatus(worker, UpdatePhase::Failed,
                      L"Could not check for updates - the server offered an older release than the one installed",
                      -1.0);
        return false;
    }
    worker.run.release = release.served;
    worker.run.seeds.reset();
    {
        CsLock lock(worker.lock);
        worker.status.remoteVersion = manifest.version;
    }
    return true;
}

const ManifestEntry* FindNeededFiles(UpdateWorker& worker, const CheckedRelease& release,
                                     const std::vector<Examination>& rule, std::vector<const ManifestEntry*>& needed,
                                     bool hashAll) {
    const Manifest& manifest = release.served->manifest;
    const InstalledRecord& installed = release.installed;
    PublishStatus(worker, UpdatePhase::CheckingFiles, kCheckingFilesText, HashesFiles(rule) ? 0.0 : -1.0);
    const std::vector<ManifestEntry> recorded = installed.FilesToSortOut();
    const InstalledListing listing(manifest.files, &recorded);
    const ManifestEntry* const inUse =
        VerifyInstalledFiles(worker, manifest, rule, listing, needed, &worker.run.neededDigests,
                             hashAll ? nullptr : installed.Trusted());
    if (IsCancelRequested(worker)) return nullptr;
    worker.run.needed.clear();
    for (const ManifestEntry* entry : needed)
        worker.run.needed.push_back(static_cast<std::size_t>(entry - manifest.files.data()));
    if (!needed.empty() || inUse) return inUse;
    // Every file of this release is in place, but the bookkeeping records
    // another release, another publication of this one, none, or an apply
    // that did not finish: an install stopped after its files (a crash, a
    // closed window), or one that changed nothing here. Finish it as the
    // apply would have.
    if (!installed.known || installed.bytes != release.served->bytes ||
        installed.unfinishedRead != ApplyRecordRead::kNone)
        FinishInstall(listing, recorded, manifest, release.served->bytes);
    CsLock lock(worker.lock);
    worker.status.updateAvailable = false;
    worker.status.unfinishedApply = false;
    if (worker.status.clientPresent) worker.status.installedVersion = manifest.version;
    return nullptr;
}

void CheckForUpdates(UpdateWorker& worker, HttpSession& session) {
    CheckedRelease release;
    if (!BeginCheck(worker, session, release)) return;
    const Manifest& manifest = release.served->manifest;
    std::vector<const ManifestEntry*> needed;
    const ManifestEntry* const inUse = FindNeededFiles(worker, release, PlanExamination(manifest, release.installed),
                                                       needed);
    if (IsCancelRequested(worker)) return;
    if (inUse) {
        PublishStatus(worker, UpdatePhase::Failed, L"Could not check for updates - " + inUse->path + kFileInUseText,
                      -1.0);
        return;
    }
    if (needed.empty()) {
        PublishStatus(worker, UpdatePhase::Finished, L"Up to date - version " + manifest.version, 1.0);
        return;
    }
    std::int64_t bytes = 0;
    bool launcherOnly = true;
    for (const ManifestEntry* entry : needed) {
        AddSize(bytes, entry->size);
        launcherOnly = launcherOnly && IsLauncherExecutablePath(entry->path);
    }
    // What the download will really cost, when the release has chunks: the
    // lists of the files to download are fetched, and the installation
    // searched for the chunks it holds (kept for the apply).
    bool toDownload = false;
    if (!launcherOnly) {
        SessionPackSource source(session);
        PackFetcher fetcher(source, MakePackFetcherHooks(MakeRetryPolicy(worker)));
        DeltaSources deltas;
        if (!manifest.deltas.empty() && worker.options.deltas) {
            const std::vector<ManifestEntry> recorded = release.installed.FilesToSortOut();
            const InstalledListing listing(manifest.files, &recorded);
            deltas = KnownDeltaSources(manifest, needed, worker.run.neededDigests, release.installed.Release(), listing);
        }
        const ChunkPlan plan = PlanDownload(fetcher, manifest, needed, {}, release.installed.Release(), nullptr,
                                            [&] { return IsCancelRequested(worker); }, &deltas);
        if (IsCancelRequested(worker)) return;
        if (plan.used) {
            worker.run.seeds = plan.seeds;
            bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(plan.total, INT64_MAX));
            toDownload = true;
        }
    }
    {
        CsLock lock(worker.lock);
        worker.status.launcherOnly = launcherOnly;
        worker.status.updateAvailable = true;
    }
    if (launcherOnly) {
        PublishStatus(worker, UpdatePhase::Finished, L"Updating the launcher", 0.0);
    } else {
        PublishStatus(worker, UpdatePhase::Finished,
                      UpdateAvailableText(manifest.version, needed.size(), bytes, toDownload), 0.0);
    }
}

}  // namespace varnholt
