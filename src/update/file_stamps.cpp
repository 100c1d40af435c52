/*
 * Keeps launcher.files.json in step with the state file. On a finished install the old record is
 * deleted, the state is stored, and then the size and write time of each installed file are
 * written under the SHA-256 of the state bytes. On reading, the record is used only when it parses
 * and names that same state digest, and only for paths the release lists with the same size and a
 * 64-character digest. StampedFiles then returns that digest while the listing still shows the
 * recorded size and time.
 */
#include "update/file_stamps.h"

#include <windows.h>

#include "release/launcher_state.h"
#include "release/protected_paths.h"
#include "update/file_stamps_document.h"
#include "util/digest.h"
#include "util/log.h"
#include "util/names.h"
#include "util/text.h"

namespace varnholt {
namespace {

// Lower-case hex of the state bytes' SHA-256; empty when it cannot be had.
std::string StateDigest(std::string_view stateBytes) {
    // Anything over the manifest cap gives no digest, and so can match no record; this also keeps
    // the length within the 32-bit count passed to Sha256Bytes.
    if (stateBytes.size() > kManifestCap) return {};
    std::uint8_t digest[32];
    if (!Sha256Bytes(stateBytes.data(), static_cast<std::uint32_t>(stateBytes.size()), digest)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

bool WriteFileStamps(const Manifest& release, const std::string& state) {
    FileStampsDocument document;
    document.state = state;
    const InstalledListing listing(release.files);
    for (const ManifestEntry& entry : release.files) {
        // A file not as the release lists it (a protected one, one in use
        // when the install ended) is better hashed.
        if (IsProtectedPath(entry.path) || listing.FileSize(entry.path) != entry.size) continue;
        document.files.push_back(FileStampLine{Utf16ToUtf8(entry.path), entry.size, listing.WriteTime(entry.path)});
    }
    return WriteWholeFile(MakeLauncherPath(kFileStampsName), FormatFileStamps(document));
}

}  // namespace

const std::string* StampedFiles::Unchanged(std::wstring_view path, const InstalledListing& listing) const {
    const auto found = files_.find(path);
    if (found == files_.end()) return nullptr;
    const StampedFile& file = found->second;
    // Size and write time must both still match the record; if either differs, the file may have
    // been rewritten, and null sends the caller to hash it.
    if (listing.FileSize(path) != file.size || listing.WriteTime(path) != file.writeTime) return nullptr;
    return &file.sha256;
}

StampedFiles ReadFileStamps(const Manifest& release, std::string_view stateBytes) {
    StampedFiles stamps;
    std::string bytes;
    FileStampsDocument document;
    if (!ReadWholeFile(MakeLauncherPath(kFileStampsName), bytes, kManifestCap)) return stamps;
    if (!ParseFileStamps(bytes, document)) {
        LogLine(L"launcher.files.json cannot be read: every file is hashed");
        return stamps;
    }
    const std::string state = StateDigest(stateBytes);
    // An empty digest never counts as a match, even against a record whose state is empty.
    if (state.empty() || document.state != state) {
        LogLine(L"launcher.files.json was taken with another state file: every file is hashed");
        return stamps;
    }
    // Lookup ignores case, so a recorded path that differs only in case still finds its entry.
    std::map<std::wstring_view, const ManifestEntry*, PathLessIgnoringCase> listed;
    for (const ManifestEntry& entry : release.files) listed.emplace(entry.path, &entry);
    for (const FileStampLine& line : document.files) {
        std::wstring path = Utf8ToUtf16(line.path);
        const auto found = listed.find(path);
        // A line is dropped when the release no longer lists its path, when its size differs, or
        // when the entry lacks a full 64-character digest. The digest kept is the manifest's,
        // never one read from the record.
        if (found == listed.end() || found->second->size != line.size || found->second->sha256.size() != 64) continue;
        stamps.Add(std::move(path), StampedFile{line.size, line.writeTime, found->second->sha256});
    }
    return stamps;
}

bool RecordInstalledRelease(const Manifest& release, std::string_view stateBytes) {
    // Never a record beside a state file it was not taken with.
    DeleteFileStamps();
    // The old stamps are already gone, so if the state file cannot be stored, the release is not
    // recorded and no stamps are left to match it.
    if (!StoreLauncherState(stateBytes)) return false;
    const std::string state = StateDigest(stateBytes);
    // This failure only loses the shortcut: the result stays true, and the next check hashes every
    // file.
    if (state.empty() || !WriteFileStamps(release, state))
        LogLine(L"launcher.files.json could not be written: the next check hashes every file");
    return true;
}

bool DeleteFileStamps() {
    const std::wstring path = MakeLauncherPath(kFileStampsName);
    ClearReadOnly(path);
    // The read-only flag is cleared first so the delete can succeed, and a file that is already
    // missing counts as deleted.
    return ::DeleteFileW(ExtendedLengthPath(path).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace varnholt
