#include "update/update_check.h"

#include <windows.h>

#include <cmath>

#include "net/http.h"
#include "update/digest.h"
#include "update/launcher_state.h"
#include "update/protected_paths.h"
#include "update/signed_manifest.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {

namespace {

std::int64_t LocalFileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::wstring UpdateAvailableText(const std::wstring& version, std::size_t count, std::int64_t bytes) {
    // Built by concatenation so that a long version name can never turn the
    // verdict into an empty line; the wording is the same.
    wchar_t countText[32];
    FormatToBuffer(countText, L"%u file%s, ", static_cast<unsigned>(count), count == 1 ? L"" : L"s");
    return L"Update " + version + L" available - " + countText + FormatSize(bytes);
}

// Publishes the share of all manifest bytes examined so far while a deep
// check hashes; stops the digest once cancellation is requested.
class FileCheckProgress final : public HashProgressSink {
public:
    FileCheckProgress(UpdateWorker& worker, std::int64_t total) : worker_(worker), total_(total) {}

    void FileDone(std::int64_t size) { doneBefore_ += static_cast<std::uint64_t>(size); }

    bool OnHashed(std::uint64_t bytesHashed, std::int64_t) override {
        if (IsCancelRequested(worker_)) return false;
        if (total_ <= 0) return true;
        double fraction = static_cast<double>(doneBefore_ + bytesHashed) / static_cast<double>(total_);
        if (fraction > 1.0) fraction = 1.0;
        PublishStatus(worker_, UpdatePhase::CheckingFiles, kCheckingFilesText, fraction);
        return true;
    }

private:
    UpdateWorker& worker_;
    const std::int64_t total_;
    std::uint64_t doneBefore_ = 0;
};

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
    return ::GetFileAttributesW(MakeLauncherPath(kClientExecutableName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FetchManifest(Manifest& out, std::wstring& error) {
    std::string body;
    if (!DownloadSignedManifest(body, error)) return false;
    if (!ParseManifest(body, out)) {
        error = L"the update manifest could not be read";
        return false;
    }
    return true;
}

void VerifyInstalledFiles(UpdateWorker& worker, const Manifest& manifest, bool deep,
                          std::vector<const ManifestEntry*>& needed) {
    needed.clear();
    std::int64_t total = 0;
    if (deep) {
        for (const ManifestEntry& entry : manifest.files) AddSize(total, entry.size);
    }
    FileCheckProgress progress(worker, total);
    for (const ManifestEntry& entry : manifest.files) {
        if (IsCancelRequested(worker)) return;
        if (IsProtectedPath(entry.path)) continue;
        const std::wstring local = MakeLauncherPath(entry.path);
        if (LocalFileSize(local) != entry.size ||
            (deep && Sha256File(local, &progress) != entry.sha256)) {
            needed.push_back(&entry);
        }
        // Only a deep check shows progress; a size-only check has no total.
        progress.FileDone(entry.size);
    }
}

void CheckForUpdates(UpdateWorker& worker) {
    const bool clientPresent = IsClientPresent();
    {
        CsLock lock(worker.lock);
        worker.status.clientPresent = clientPresent;
        worker.status.restartNeeded = false;
    }
    PublishStatus(worker, UpdatePhase::CheckingForUpdates, L"Checking for updates", -1.0);

    Manifest manifest;
    std::wstring error;
    if (!FetchManifest(manifest, error)) {
        PublishStatus(worker, UpdatePhase::Failed, L"Could not check for updates - " + error, -1.0);
        return;
    }
    // A replayed old release, however well signed, must not undo a newer one.
    Manifest installed;
    const bool installedKnown = ReadLauncherState(installed);
    if (installedKnown && manifest.sequence < installed.sequence) {
        PublishStatus(worker, UpdatePhase::Failed,
                      L"Could not check for updates - the server offered an older release than the one installed",
                      -1.0);
        return;
    }
    worker.run.manifestVersion = manifest.version;
    worker.run.entries = manifest.files;
    {
        CsLock lock(worker.lock);
        worker.status.remoteVersion = manifest.version;
    }

    const bool deep = !installedKnown || installed.version != manifest.version;
    PublishStatus(worker, UpdatePhase::CheckingFiles, kCheckingFilesText, deep ? 0.0 : -1.0);

    std::vector<const ManifestEntry*> needed;
    VerifyInstalledFiles(worker, manifest, deep, needed);
    if (IsCancelRequested(worker)) return;

    if (needed.empty()) {
        {
            CsLock lock(worker.lock);
            worker.status.updateAvailable = false;
        }
        PublishStatus(worker, UpdatePhase::Finished, L"Up to date - version " + manifest.version, 1.0);
        return;
    }
    std::int64_t bytes = 0;
    bool launcherOnly = true;
    for (const ManifestEntry* entry : needed) {
        AddSize(bytes, entry->size);
        launcherOnly = launcherOnly && IsLauncherExecutablePath(entry->path);
    }
    {
        CsLock lock(worker.lock);
        worker.status.launcherOnly = launcherOnly;
        worker.status.updateAvailable = true;
    }
    if (launcherOnly) {
        PublishStatus(worker, UpdatePhase::Finished, L"Updating the launcher", 0.0);
    } else {
        PublishStatus(worker, UpdatePhase::Finished, UpdateAvailableText(manifest.version, needed.size(), bytes), 0.0);
    }
}

}  // namespace varnholt
