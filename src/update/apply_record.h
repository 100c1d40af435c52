#pragma once
// launcher.apply.json: the record of an apply that has begun and not finished.
// It is written (whole, or not at all) before the apply changes its first
// file, and deleted once the state file records a release again. While it is
// there, the state file does not vouch for the paths it names: a check hashes
// them whatever the versions, and the uninstaller removes them, and their
// ".part" files, as the installation's. It names the release being applied
// and every path that the installed release and that one list differently,
// together with the paths of any unfinished apply before it.

#include <string>
#include <vector>

#include "release/manifest.h"

namespace varnholt {

struct ApplyRecord {
    std::wstring version;             // the release the last apply began to install
    std::vector<std::wstring> paths;  // manifest paths, "/" separated, no two alike in any letter case
};

enum class ApplyRecordRead {
    kNone,        // no apply is unfinished
    kRead,
    kUnreadable,  // one is, but what it may have changed is unknown
};

// The record of the installation in `folder`. A document that does not parse
// or names a path no manifest could list is unreadable.
ApplyRecordRead ReadApplyRecord(const std::wstring& folder, ApplyRecord& out);

// Replaces the launcher folder's record; false when it could not be written.
bool WriteApplyRecord(const ApplyRecord& record);

// True when the launcher folder holds no record any more.
bool DeleteApplyRecord();

// Every path that `installed` (null: no release recorded) and `applying` list
// differently: with another size or digest, or in one of them only. Paths
// match as the file system matches names.
std::vector<std::wstring> PathsListedDifferently(const Manifest* installed, const Manifest& applying);

// Adds the paths that `record` does not name yet; true when it named them all.
bool AddRecordedPaths(ApplyRecord& record, const std::vector<std::wstring>& paths);

}  // namespace varnholt
