#pragma once
// Removing the files that a new release no longer lists.

#include <vector>

#include "update/manifest.h"

namespace varnholt {

// Deletes every unprotected file of `previous` that `current` no longer lists
// (ignoring letter case, as the file system does) and prunes the folders that
// became empty. Nothing outside `previous` is ever a candidate, and a file
// whose long name is protected stays (installed_files.h).
void RemoveObsoleteFiles(const std::vector<ManifestEntry>& previous, const std::vector<ManifestEntry>& current);

}  // namespace varnholt
