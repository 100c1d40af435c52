#include "update/update_apply.h"

#include <windows.h>

#include "net/http.h"
#include "update/digest.h"
#include "update/launcher_state.h"
#include "update/obsolete_files.h"
#include "update/self_update.h"
#include "update/update_check.h"
#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

namespace {

// Reports byte progress over the whole update after every chunk and lets a
// close request stop the transfer.
class WorkerProgressSink final : public DownloadProgressSink {
public:
    WorkerProgressSink(UpdateWorker& worker, const std::wstring& label, std::uint64_t doneBefore, std::int64_t total)
        : worker_(worker), label_(label), doneBefore_(doneBefore), total_(total) {}

    bool OnBytes(std::uint64_t received, std::int64_t) override {
        if (IsCancelRequested(worker_)) return false;
        if (total_ <= 0) return true;
        const std::uint64_t overall = doneBefore_ + received;
        double fraction = static_cast<double>(overall) / static_cast<double>(total_);
        if (fraction > 1.0) fraction = 1.0;
        const std::int64_t shown = overall > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                    : static_cast<std::int64_t>(overall);
        PublishStatus(worker_, UpdatePhase::Downloading, label_ + L"  " + FormatSize(shown) + L" of " + FormatSize(total_),
                      fraction);
        return true;
    }

private:
    UpdateWorker& worker_;
    const std::wstring& label_;
    const std::uint64_t doneBefore_;
    const std::int64_t total_;
};

}  // namespace

bool DownloadManifestFile(UpdateWorker& worker, const ManifestEntry& entry, std::uint64_t doneBefore,
                          std::int64_t total, std::wstring& error) {
    const std::wstring destination = MakeLauncherPath(entry.path);
    const std::wstring part = destination + kPartSuffix;

    WorkerProgressSink sink(worker, entry.path, doneBefore, total);
    const HttpResult result = HttpGetToFile(MakeFileUrl(entry), part, sink);
    if (!result.ok) {
        error = entry.path + L": " + result.message;
        return false;
    }
    if (Sha256File(part) != entry.sha256) {
        ::DeleteFileW(part.c_str());
        error = entry.path + L": the downloaded file did not verify";
        return false;
    }
    if (::MoveFileExW(part.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = ::GetLastError();
    ::DeleteFileW(part.c_str());
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
        error = entry.path + L": the file is in use. Close the game and try again.";
    } else {
        error = entry.path + L": could not be replaced";
    }
    return false;
}

void ApplyUpdate(UpdateWorker& worker) {
    if (worker.run.entries.empty()) {
        CheckForUpdates(worker);
        if (IsCancelRequested(worker)) return;
        if (CopyUpdateStatus(worker).phase == UpdatePhase::Failed) return;
    }
    Manifest applied{worker.run.manifestVersion, worker.run.entries};
    Manifest previous;
    const bool previousRead = ReadLauncherState(previous);

    PublishStatus(worker, UpdatePhase::CheckingFiles, kCheckingFilesText, 0.0);
    const bool deep = !previousRead || previous.version != applied.version;
    std::vector<const ManifestEntry*> needed;
    VerifyInstalledFiles(worker, applied, deep, needed);
    if (IsCancelRequested(worker)) return;

    std::int64_t total = 0;
    for (const ManifestEntry* entry : needed) AddSize(total, entry->size);
    std::uint64_t done = 0;
    bool selfUpdated = false;
    for (const ManifestEntry* entry : needed) {
        if (IsCancelRequested(worker)) return;
        const bool isLauncher = IsLauncherExecutablePath(entry->path);
        const std::wstring destination = MakeLauncherPath(entry->path);
        if (isLauncher) {
            if (!MoveLauncherAside(destination)) {
                PublishStatus(worker, UpdatePhase::Failed, L"Could not update the launcher itself", -1.0);
                return;
            }
            selfUpdated = true;
        }
        std::wstring error;
        if (!DownloadManifestFile(worker, *entry, done, total, error)) {
            if (isLauncher) PutLauncherBack(destination);
            // The failure may come from a release published since the check
            // (new content under the old digest): the next apply must fetch
            // the manifest again instead of retrying the stale list forever.
            worker.run.entries.clear();
            if (!IsCancelRequested(worker)) PublishStatus(worker, UpdatePhase::Failed, L"Update failed - " + error, -1.0);
            return;
        }
        done += static_cast<std::uint64_t>(entry->size);
    }
    if (IsCancelRequested(worker)) return;

    if (previousRead) RemoveObsoleteFiles(previous.files, applied.files);
    DownloadLauncherState(applied.version);
    {
        CsLock lock(worker.lock);
        worker.status.updateAvailable = false;
        worker.status.launcherOnly = false;
    }
    if (selfUpdated) {
        {
            CsLock lock(worker.lock);
            worker.status.restartNeeded = true;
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
