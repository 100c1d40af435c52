#pragma once
// Removing the files that a new release no longer lists.

#include <string>
#include <vector>

#include "release/manifest.h"

namespace varnholt {

// Deletes every unprotected file of `previous` that `current` no longer lists
// (ignoring letter case, as the file system does) and prunes the folders that
// became empty. Nothing outside `previous` is ever a candidate, and a file
// whose long name is protected stays (installed_files.h). A dropped file that
// a link leads elsewhere stays too; returns what kept them, as
// ConfinedRemoval::KeptAs names it, each once.
std::vector<std::wstring> RemoveObsoleteFiles(const std::vector<ManifestEntry>& previous,
                                              const std::vector<ManifestEntry>& current);
// The same for the installation in `folder`.
std::vector<std::wstring> RemoveObsoleteFiles(const std::wstring& folder, const std::vector<ManifestEntry>& previous,
                                              const std::vector<ManifestEntry>& current);

}  // namespace varnholt
