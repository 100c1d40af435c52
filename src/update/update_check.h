#pragma once
// The check run: the server's manifest against the installed files. Its steps
// are shared with the apply run.

#include <cstdint>
#include <string>
#include <vector>

#include "net/http_session.h"
#include "net/retry.h"
#include "update/manifest.h"
#include "update/update_worker.h"

namespace varnholt {

// The status text while installed files are examined, by a check or an apply.
inline constexpr wchar_t kCheckingFilesText[] = L"Checking installed files";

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

// Fills `needed` with the entries (in manifest order) whose installed file is
// missing, of another size or, when `deep`, of another digest. Protected paths
// are skipped. A deep check hashes on several threads (the worker's options)
// and publishes the share of all manifest bytes examined so far, a few times a
// second. Returns early when cancellation is requested.
void VerifyInstalledFiles(UpdateWorker& worker, const Manifest& manifest, bool deep,
                          std::vector<const ManifestEntry*>& needed);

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
