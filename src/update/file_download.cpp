#include "update/file_download.h"

#include <windows.h>
#include <winhttp.h>

#include "patch/resumable_part.h"
#include "update/installed_files.h"
#include "update/update_check.h"
#include "util/crash_point.h"
#include "util/digest.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

constexpr wchar_t kProtectedReason[] = L": the name leads to a protected file, which is left alone";
constexpr wchar_t kNotVerified[] = L"the downloaded file did not verify";

// Hashes the file as it is written, counts its bytes and reports them to the
// progress; stops the transfer when the run stops.
class VerifyingObserver final : public WrittenBytesObserver, public DownloadProgressSink {
public:
    VerifyingObserver(DownloadRun& run, unsigned slot, Sha256Stream& hash, std::uint64_t hashed)
        : run_(run), slot_(slot), hash_(hash), hashed_(hashed) {}

    void OnStart(std::uint64_t offset) override {
        if (offset != hashed_) hash_.Restart();  // the server sent the whole file after all
        resumed_ = offset != 0;
        size_ = offset;
        run_.progress.FileRestarted(slot_, offset);
    }
    void OnWritten(const char* data, std::uint32_t size) override {
        hash_.Add(data, size);
        size_ += size;
        if (size_ > kCrashPointDownloadBytes) CrashPoint("downloading");
    }
    bool OnBytes(std::uint64_t received, std::int64_t) override {
        if (run_.Stopped()) {
            cancelled_ = true;
            return false;
        }
        run_.progress.FileBytes(slot_, received);
        return true;
    }

    std::uint64_t size() const { return size_; }
    bool resumed() const { return resumed_; }
    bool cancelled() const { return cancelled_; }

private:
    DownloadRun& run_;
    const unsigned slot_;
    Sha256Stream& hash_;
    const std::uint64_t hashed_;
    std::uint64_t size_ = 0;
    bool resumed_ = false;
    bool cancelled_ = false;
};

// A file's turn to probe a server that has not answered yet; held, when taken,
// until the file's requests end.
class ProbeTurn {
public:
    explicit ProbeTurn(DownloadRun& run) : run_(run) {
        for (;;) {
            if (run_.ServerAnswered()) return;
            {
                CsLock lock(run_.probeLock);
                if (!run_.probing) {
                    run_.probing = held_ = true;
                    return;
                }
            }
            if (run_.Stopped()) return;
            ::Sleep(20);
        }
    }
    ~ProbeTurn() {
        if (!held_) return;
        CsLock lock(run_.probeLock);
        run_.probing = false;
    }
    ProbeTurn(const ProbeTurn&) = delete;
    ProbeTurn& operator=(const ProbeTurn&) = delete;

private:
    DownloadRun& run_;
    bool held_ = false;
};

// The short reason of a retry's status line.
std::wstring RetryReason(const HttpResult& result) {
    if (result.status >= 500 || result.status == 429) return L"the server answered " + std::to_wstring(result.status);
    switch (result.code) {
    case ERROR_WINHTTP_TIMEOUT:
        return L"no data for too long";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return L"could not reach the server";
    default:
        return L"connection dropped";
    }
}

// One request for the entry into its ".part", continuing from `kept` bytes.
// ok only when the file's size and digest match; a whole body that does not
// is deleted and fails with "the downloaded file did not verify". `resumed`:
// the kept bytes were continued.
HttpResult TransferOnce(DownloadRun& run, const ManifestEntry& entry, unsigned slot, std::uint64_t kept,
                        bool& resumed, bool& cancelled) {
    const std::wstring part = PartPath(entry);
    Sha256Stream hash;
    if (kept != 0 && !hash.AddFilePrefix(part, kept)) {
        RemoveFileInLauncherFolder(part);
        kept = 0;
        hash.Restart();
    }
    VerifyingObserver observer(run, slot, hash, kept);
    FileDownload download;
    download.cacheable = true;  // "?v=" and the digest: a new address for new content
    download.path = part;
    download.resumeFrom = kept;
    download.expectedSize = entry.size;
    download.keepPartial = true;
    download.flush = true;  // written through before any move into place
    download.progress = &observer;
    download.observer = &observer;
    const HttpResult result = run.session.GetToFile(MakeFileUrl(entry), download);
    resumed = observer.resumed();
    cancelled = observer.cancelled();
    if (!result.ok) return result;
    if (observer.size() == static_cast<std::uint64_t>(entry.size) && hash.Finish() == entry.sha256) return result;
    RemoveFileInLauncherFolder(part);
    return HttpResult{false, result.status, kNotVerified};
}

// One attempt of the retries: a continued file that does not verify is
// downloaded once more from the start, since the kept bytes may be what
// spoilt it (once per file, `startedOver`).
HttpResult DownloadAttempt(DownloadRun& run, const ManifestEntry& entry, unsigned slot, std::uint64_t kept,
                           bool& startedOver, bool& cancelled) {
    bool resumed = false;
    HttpResult result = TransferOnce(run, entry, slot, kept, resumed, cancelled);
    if (result.ok || !resumed || startedOver || result.message != kNotVerified) return result;
    startedOver = true;
    LogFormat(L"%ls: the resumed download did not verify; downloading it whole", entry.path.c_str());
    return TransferOnce(run, entry, slot, 0, resumed, cancelled);
}

}  // namespace

bool RefuseProtectedTarget(const ManifestEntry& entry, std::wstring& error) {
    if (!IsProtectedOnDisk(entry.path)) return false;
    error = entry.path + kProtectedReason;
    LogLine(error);
    return true;
}

DownloadOutcome DownloadVerifiedPart(DownloadRun& run, const ManifestEntry& entry, unsigned slot, std::uint64_t kept,
                                     std::wstring& error) {
    if (RefuseProtectedTarget(entry, error)) return DownloadOutcome::Failed;
    const ProbeTurn turn(run);
    if (run.Stopped()) return DownloadOutcome::Cancelled;
    run.progress.FileStarted(slot, entry.path);
    bool first = true, startedOver = false, cancelled = false, serverDown = false;
    const HttpResult result = WithRetries(
        run.Retries(),
        [&] {
            if (!first) kept = KeepResumablePart(entry);
            first = false;
            HttpResult attempt = DownloadAttempt(run, entry, slot, kept, startedOver, cancelled);
            if (HostLooksDown(attempt, run.session)) {
                serverDown = true;
                attempt.transient = false;
            }
            return attempt;
        },
        [&](const HttpResult& failure, int retry, DWORD delay) {
            const std::wstring notice = entry.path + L": " + RetryReason(failure) + L" - retrying in " +
                                        std::to_wstring((delay + 999) / 1000) + L" s";
            run.progress.ShowNotice(notice, delay);
            LogRetry(entry.path, failure, retry);
        });
    DownloadOutcome outcome = DownloadOutcome::Verified;
    if (!result.ok && (cancelled || run.Stopped())) {
        outcome = DownloadOutcome::Cancelled;
    } else if (!result.ok) {
        outcome = DownloadOutcome::Failed;
        if (!result.transient && !serverDown) RemoveFileInLauncherFolder(PartPath(entry));
        error = entry.path + L": " + result.message;
        LogTransferFailure(entry.path, result);
    }
    // What a failed or cancelled file may leave: a ".part" to continue from.
    if (outcome != DownloadOutcome::Verified) KeepResumablePart(entry);
    run.progress.FileEnded(slot, outcome == DownloadOutcome::Verified ? entry.size : -1);
    return outcome;
}

bool InstallVerifiedPart(const ManifestEntry& entry, std::wstring& error) {
    const std::wstring part = PartPath(entry);
    const DWORD code = ReplaceInstalledFile(part, entry.path);
    if (code == 0) {
        CrashPoint("file-moved");
        return true;
    }
    RemoveFileInLauncherFolder(part);
    if (code == kProtectedFileError) {
        error = entry.path + kProtectedReason;
    } else if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
        error = entry.path + kFileInUseText;
    } else {
        error = entry.path + L": could not be replaced";
    }
    LogFormat(L"%ls (system error %lu)", error.c_str(), code);
    return false;
}

DownloadOutcome DownloadManifestFile(DownloadRun& run, const ManifestEntry& entry, unsigned slot, std::uint64_t kept,
                                     std::wstring& error) {
    const DownloadOutcome outcome = DownloadVerifiedPart(run, entry, slot, kept, error);
    if (outcome != DownloadOutcome::Verified) return outcome;
    return InstallVerifiedPart(entry, error) ? DownloadOutcome::Verified : DownloadOutcome::Failed;
}

}  // namespace varnholt
