/*
 * Reads, writes and deletes the record of an unfinished apply, and gathers the paths it must name.
 * ReadApplyRecord takes the document from a given folder and turns each path to UTF-16, while
 * WriteApplyRecord and DeleteApplyRecord act on the launcher folder; PathsListedDifferently and
 * AddRecordedPaths match names with PathLessIgnoringCase, so no path enters twice in another
 * letter case.
 */
#include "update/apply_record.h"

#include <windows.h>

#include <map>
#include <set>

#include "update/apply_record_document.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {

ApplyRecordRead ReadApplyRecord(const std::wstring& folder, ApplyRecord& out) {
    const std::wstring path = MakePathIn(folder, kApplyRecordName);
    // Attributes that cannot be read count as no record at all, not as an unreadable one.
    if (::GetFileAttributesW(ExtendedLengthPath(path).c_str()) == INVALID_FILE_ATTRIBUTES)
        return ApplyRecordRead::kNone;
    std::string bytes;
    ApplyRecordDocument document;
    if (!ReadWholeFile(path, bytes, kManifestCap) || !ParseApplyRecord(bytes, document))
        return ApplyRecordRead::kUnreadable;
    ApplyRecord record;
    record.version = Utf8ToUtf16(document.version);
    std::vector<std::wstring> paths;
    for (const std::string& utf8 : document.paths) {
        std::wstring relative = Utf8ToUtf16(utf8);
        // One path that fails the manifest check makes the whole record unreadable; `out` is
        // assigned only on kRead.
        if (!IsSafeManifestPath(relative)) return ApplyRecordRead::kUnreadable;
        paths.push_back(std::move(relative));
    }
    AddRecordedPaths(record, paths);
    out = std::move(record);
    return ApplyRecordRead::kRead;
}

bool WriteApplyRecord(const ApplyRecord& record) {
    ApplyRecordDocument document;
    document.version = Utf16ToUtf8(record.version);
    for (const std::wstring& path : record.paths) document.paths.push_back(Utf16ToUtf8(path));
    return WriteWholeFile(MakeLauncherPath(kApplyRecordName), FormatApplyRecord(document));
}

bool DeleteApplyRecord() {
    const std::wstring path = MakeLauncherPath(kApplyRecordName);
    ClearReadOnly(path);
    return ::DeleteFileW(ExtendedLengthPath(path).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::vector<std::wstring> PathsListedDifferently(const Manifest* installed, const Manifest& applying) {
    std::map<std::wstring_view, const ManifestEntry*, PathLessIgnoringCase> recorded;
    if (installed) {
        for (const ManifestEntry& entry : installed->files) recorded.emplace(entry.path, &entry);
    }
    std::vector<std::wstring> paths;
    for (const ManifestEntry& entry : applying.files) {
        const auto found = recorded.find(entry.path);
        if (found == recorded.end()) {
            paths.push_back(entry.path);
            continue;
        }
        if (found->second->size != entry.size || found->second->sha256 != entry.sha256) paths.push_back(entry.path);
        // Erasing each match leaves in `recorded` only the paths `applying` does not list, which
        // then follow in PathLessIgnoringCase order. Example: installed a.pak and b.pak, applying
        // A.PAK alike in size and digest plus c.pak, gives c.pak, b.pak.
        recorded.erase(found);
    }
    for (const auto& [path, entry] : recorded) paths.emplace_back(path);
    return paths;
}

bool AddRecordedPaths(ApplyRecord& record, const std::vector<std::wstring>& paths) {
    std::set<std::wstring_view, PathLessIgnoringCase> named(record.paths.begin(), record.paths.end());
    std::vector<std::wstring> added;
    for (const std::wstring& path : paths) {
        // New paths wait in `added` because growing record.paths here could move its strings and
        // leave the views in `named` dangling; a path repeated within `paths` is added once.
        if (named.insert(path).second) added.push_back(path);
    }
    record.paths.insert(record.paths.end(), added.begin(), added.end());
    return added.empty();
}

}  // namespace varnholt
