#pragma once
// What the installation holds where manifests put their files, read with one
// listing per folder instead of one lookup per name. Under Wine, looking up a
// name that does not exist reads its whole folder (to find the name in another
// letter case), so asking for thousands of mostly missing names ("x.part") in
// one folder of thousands of files takes minutes; listing the folder takes
// milliseconds. A snapshot: what an update changes afterwards is not in it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest.h"
#include "util/paths.h"

namespace varnholt {

class InstalledListing {
public:
    enum class Kind : char { Missing, File, Folder };
    struct Item {
        Kind kind = Kind::Missing;
        std::int64_t size = -1;       // a file's size
        std::uint64_t writeTime = 0;  // a file's last-write time, 100 ns units
    };

    InstalledListing() = default;
    // Lists the launcher folder and every existing folder above a path of
    // `files` and of `more` (when given).
    explicit InstalledListing(const std::vector<ManifestEntry>& files,
                              const std::vector<ManifestEntry>* more = nullptr);
    // The same for the installation in `folder` (the uninstaller's, which does
    // not run from there).
    InstalledListing(const std::wstring& folder, const std::vector<ManifestEntry>& files);

    // What stands at a "/"-separated path whose folder was listed (any path
    // of the lists, a ".part" beside one, or a folder above one), matched as
    // the file system matches names.
    Item Find(std::wstring_view relative) const;
    // The file's size; -1 when there is none (missing, or a folder).
    std::int64_t FileSize(std::wstring_view relative) const;
    // The file's last-write time; 0 when there is no file.
    std::uint64_t WriteTime(std::wstring_view relative) const;

private:
    void ListFolders(const std::vector<ManifestEntry>& files, const std::vector<ManifestEntry>* more);
    void ListFolder(const std::wstring& folder);

    std::wstring root_;
    std::map<std::wstring, Item, PathLessIgnoringCase> items_;
};

}  // namespace varnholt
