#pragma once
// Installing one manifest file: download beside the destination, verify,
// then replace the destination in one move.

#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "update/manifest.h"

namespace varnholt {

// `doneBefore` and `total` are byte counts over the whole update, for the
// progress line. On failure `error` is the manifest path, ": " and the reason,
// and neither the destination nor a ".part" file has changed or stays behind.
bool DownloadManifestFile(UpdateWorker& worker, const ManifestEntry& entry, std::uint64_t doneBefore,
                          std::int64_t total, std::wstring& error);

}  // namespace varnholt
