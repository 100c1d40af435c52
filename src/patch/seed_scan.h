#pragma once
// Finds the chunks of a download that the installation already holds, for
// the seed index: the chunks wanted are those of the files to download; the
// chunks offered come from the file each download replaces (through its kept
// list, or cut on the spot) and from the files that stay (their kept lists,
// and each as one whole chunk, for a small file moved or copied).

#include <functional>
#include <vector>

#include "patch/seed_index.h"
#include "release/manifest.h"

namespace varnholt {

// `release` is the manifest being installed and `needed` its entries to
// download; `installed` the release installed before, or null. Stops early
// (with what it has) once `stopped` says so.
void BuildSeedIndex(SeedIndex& index, const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                    const Manifest* installed, const std::function<bool()>& stopped);

}  // namespace varnholt
