#pragma once
// The apply run: installing the files that differ from the server's release,
// replacing the launcher's own executable and removing dropped files.

#include <cstdint>
#include <string>

#include "update/manifest.h"
#include "update/update_worker.h"

namespace varnholt {

// The apply job: takes the release of the check before it (or checks first
// when there is none), installs every needed file, removes the files the
// previous release listed and this one dropped, and records the release.
void ApplyUpdate(UpdateWorker& worker);

// Installs one manifest file: download beside the destination, verify, then
// replace the destination in one move. `doneBefore` and `total` are byte
// counts over the whole update, for the progress line. On failure `error` is
// the manifest path, ": " and the reason, and neither the destination nor a
// ".part" file has changed or stays behind.
bool DownloadManifestFile(UpdateWorker& worker, const ManifestEntry& entry, std::uint64_t doneBefore,
                          std::int64_t total, std::wstring& error);

}  // namespace varnholt
