#pragma once
// Room for a release that turns a file into a folder ("data" becomes
// "data/world.pak") or a folder into a file. Such a release can only be
// applied when what stands in the way goes before the downloads, not with the
// dropped files at the end.

#include <string>
#include <vector>

#include "release/manifest.h"
#include "update/installed_listing.h"

namespace varnholt {

// For every needed entry: a file where one of its folders must go, or a
// folder where it or its download (its ".part") must go, is removed when it
// belongs to the previous release and the new one drops it (a folder: when
// every file in it does, or is the ".part" of such a file). Anything else in
// the way stays, and the answer is false with `error` naming the entry and
// what is in the way. `previous` is null when the previous release is
// unknown: then nothing is removed. What stands where is taken from `listing`
// (it covers the folders of both releases), not asked per name.
bool ClearTheWay(const InstalledListing& listing, const std::vector<const ManifestEntry*>& needed,
                 const std::vector<ManifestEntry>* previous, const std::vector<ManifestEntry>& current,
                 std::wstring& error);

}  // namespace varnholt
