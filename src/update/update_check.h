#pragma once
// The check run: the server's manifest against the installed files. Its steps
// are shared with the apply run.

#include <cstdint>
#include <string>
#include <vector>

#include "net/http_session.h"
#include "net/retry.h"
#include "release/manifest.h"
#include "update/apply_record.h"
#include "patch/chunk_plan.h"
#include "update/file_stamps.h"
#include "update/installed_listing.h"
#include "update/update_worker.h"

namespace varnholt {

// The status text while installed files are examined, by a check or an apply.
inline constexpr wchar_t kCheckingFilesText[] = L"Checking installed files";
// After a path: a file that a program holds open, so that it can be neither
// read nor replaced.
inline constexpr wchar_t kFileInUseText[] = L": the file is in use. Close the game and try again.";

// The check job: publishes its verdict (up to date, an update of so many files
// and bytes, the launcher alone, or a failure) and keeps the manifest in the
// worker's run context for the apply that may follow. Its requests go out on
// the run's session.
void CheckForUpdates(UpdateWorker& worker, HttpSession& session);

// Fetches the download server's manifest on the run's session, with the
// transfer retries, checks its signature and parses it. False with the
// transfer's phrase, "the update manifest is not signed by the publisher" or
// "the update manifest could not be read" in `error`.
// With `bytes`, the manifest's exact bytes go there too.
bool FetchManifest(HttpSession& session, const RetryPolicy& retries, Manifest& out, std::wstring& error,
                   std::string* bytes = nullptr);

// How closely an installed file is examined against its manifest entry.
enum class Examination : char {
    Skip,      // protected: never examined, never downloaded
    Size,      // needed when missing or of another size
    Digest,    // needed when missing, of another size or of another digest
    Download,  // needed: the release changed it since it was installed
    InPlace,   // not needed: this run has just installed it or found it in place
};

// The rule for every entry of `manifest`, given the manifest installed last
// (null when there is no usable record) and the paths an unfinished apply may
// have changed since (null: none). Without a record or with another version,
// every file is hashed. With the same version, sizes are trusted, except for
// the unfinished apply's paths, which are hashed; when the same version was
// published again with other entries, an entry whose size or digest changed
// is needed without hashing, and one that the record does not list is
// hashed. Paths match as the file system matches names.
std::vector<Examination> PlanExamination(const Manifest& manifest, const Manifest* installed,
                                         const std::vector<std::wstring>* unfinished = nullptr);

// What the launcher's bookkeeping says of the installation: the release that
// the state file records, and an apply begun after it that has not finished.
struct InstalledRecord {
    Manifest release;
    std::string bytes;  // the state file's
    bool known = false;
    ApplyRecord unfinished;
    ApplyRecordRead unfinishedRead = ApplyRecordRead::kNone;
    StampedFiles stamps;  // launcher.files.json, as far as it vouches for `release`

    const Manifest* Release() const { return known ? &release : nullptr; }
    // The stamps a check may trust: none while an apply is unfinished (or its
    // record unreadable), whatever the record says.
    const StampedFiles* Trusted() const {
        return known && unfinishedRead == ApplyRecordRead::kNone && !stamps.empty() ? &stamps : nullptr;
    }
    // The files of the recorded release and every path the unfinished apply
    // may have installed: what a finished install removes, with their ".part"
    // files, where its release does not list them.
    std::vector<ManifestEntry> FilesToSortOut() const;
};

// The launcher folder's state file and apply record.
InstalledRecord ReadInstalledRecord();

// PlanExamination as far as the record vouches for the installation: not at
// all when the apply record cannot be read, or when there is none but the
// launcher's executable is not the one the state file lists (an update of a
// launcher that kept no apply record stopped after swapping it in).
std::vector<Examination> PlanExamination(const Manifest& manifest, const InstalledRecord& record);

// True when the rule hashes some file (a check then shows its progress).
bool HashesFiles(const std::vector<Examination>& rule);

// The release a check works on: the server's manifest (its exact bytes too)
// and the bookkeeping's record of the installation.
struct CheckedRelease {
    std::shared_ptr<CheckedManifest> served = std::make_shared<CheckedManifest>();
    InstalledRecord installed;
};

// The first steps of a check: the client's presence, "Checking for updates",
// the manifest fetched, refused when older than the installed release, and
// kept in the worker's run context. False when the run ends here (its
// failure published, or a close request).
bool BeginCheck(UpdateWorker& worker, HttpSession& session, CheckedRelease& release);

// The files that `rule` and the installed files make needed, as
// VerifyInstalledFiles finds them (trusting the record's stamps unless
// `hashAll`), kept as the run context's needed list.
// With none needed (and none in use) the installation is finished as the
// apply would have (dropped files and those of an unfinished apply removed,
// the release recorded) and no update is available; the caller publishes its
// verdict. Returns early on a close request. Returns the first file in use,
// as VerifyInstalledFiles does.
const ManifestEntry* FindNeededFiles(UpdateWorker& worker, const CheckedRelease& release,
                                     const std::vector<Examination>& rule, std::vector<const ManifestEntry*>& needed,
                                     bool hashAll = false);

// Fills `needed` with the entries (in manifest order) that `rule` and the
// installed files (`listing`, which covers the manifest's folders) make
// needed. Hashing runs on several threads (the worker's options) and
// publishes the share of the hashed entries' bytes examined so far, a few
// times a second. Returns early when cancellation is requested. A file that
// is there but cannot be read (a program holds it) is neither needed nor
// current: the first such entry, in manifest order, is returned; null when
// every file could be examined.
// With `neededDigests`, the installed file's digest of each needed entry in
// turn, when this run hashed it and the release has deltas (else empty).
// With `trusted`, a file to hash that is unchanged since the install that
// stamped it is not read: its recorded digest stands for it.
const ManifestEntry* VerifyInstalledFiles(UpdateWorker& worker, const Manifest& manifest,
                                          const std::vector<Examination>& rule, const InstalledListing& listing,
                                          std::vector<const ManifestEntry*>& needed,
                                          std::vector<std::string>* neededDigests = nullptr,
                                          const StampedFiles* trusted = nullptr);

// The installed bytes that the deltas of `needed` may apply to: each needed
// file's as this run hashed it (`digests`, in turn), else as `recorded` lists
// it while its size is still the recorded one; and every file of `release`
// that the run leaves in place. Empty for a release without deltas.
DeltaSources KnownDeltaSources(const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                               const std::vector<std::string>& digests, const Manifest* recorded,
                               const InstalledListing& listing);

// Adds a manifest size to a running byte total, saturating instead of
// overflowing on absurd sizes.
inline void AddSize(std::int64_t& total, std::int64_t size) {
    total = size > INT64_MAX - total ? INT64_MAX : total + size;
}

// "%.0f KB", "%.0f MB" or "%.1f GB".
std::wstring FormatSize(std::int64_t bytes);

// The launcher's own executable at the top of the installation folder.
bool IsLauncherExecutablePath(const std::wstring& path);

// Whether the game client exists in the launcher folder (a folder counts).
bool IsClientPresent();

// How often a run's own thread publishes the progress of its other threads.
inline constexpr unsigned kProgressIntervalMs = 50;

}  // namespace varnholt
