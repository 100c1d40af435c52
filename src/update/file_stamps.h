#pragma once
// launcher.files.json: the size and last-write time of each file of the
// installed release, taken when its install finished. A check may then take
// the recorded digest of a file whose size and time are still those, instead
// of reading it: anything that writes or moves the file gives it a new time.
// The record names the state file it was taken with, so a state file written
// without it (a crash in between, an older launcher) leaves it unused.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "release/manifest.h"
#include "update/installed_listing.h"
#include "util/paths.h"

namespace varnholt {

// What the record vouches for of one path: the recorded release's digest
// while the file has this size and time.
struct StampedFile {
    std::int64_t size = 0;
    std::uint64_t writeTime = 0;
    std::string sha256;
};

class StampedFiles {
public:
    // The recorded digest of `path` while `listing` shows it unchanged; null
    // when the record does not list it or it changed.
    const std::string* Unchanged(std::wstring_view path, const InstalledListing& listing) const;
    bool empty() const { return files_.empty(); }

    void Add(std::wstring path, StampedFile file) { files_[std::move(path)] = std::move(file); }

private:
    std::map<std::wstring, StampedFile, PathLessIgnoringCase> files_;
};

// The launcher folder's record for the state file `stateBytes`, which holds
// `release`: only the paths that release lists, with its sizes. Empty when
// the record is missing, cannot be read, or was taken with other state bytes.
StampedFiles ReadFileStamps(const Manifest& release, std::string_view stateBytes);

// Records `release` as installed: the stamps go first, then the state file
// is written from `stateBytes`, then the stamps of its files as they are now.
// False when the state file could not be written; stamps that cannot be
// written only mean a full check next time.
bool RecordInstalledRelease(const Manifest& release, std::string_view stateBytes);

// True when the launcher folder holds no record any more.
bool DeleteFileStamps();

}  // namespace varnholt
