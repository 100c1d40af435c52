#pragma once
// Replacing the launcher's own executable while it runs, and removing the
// files that a new release no longer lists.

#include <string>
#include <vector>

#include "update/manifest.h"

namespace varnholt {

// Moves `executable` to its ".old" name (Windows allows this for a running
// image within its volume), replacing a leftover from an earlier update.
bool MoveLauncherAside(const std::wstring& executable);

// Undoes MoveLauncherAside after the new executable failed to install.
void PutLauncherBack(const std::wstring& executable);

// Deletes every unprotected file of `previous` that `current` no longer lists
// (ignoring letter case, as the file system does) and prunes the folders that
// became empty. Nothing outside `previous` is ever a candidate.
void RemoveObsoleteFiles(const std::vector<ManifestEntry>& previous, const std::vector<ManifestEntry>& current);

}  // namespace varnholt
