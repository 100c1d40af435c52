/*
 * Keeps chunk lists as files in the cache folder, reads files for lists and seeds, and turns
 * digests to and from lower-case hex. A list is written by CachedListWriter in a fixed order: Open
 * creates the ".part", Write appends and hashes, and Commit closes it, compares the digest and
 * renames it into place; Abandon, also run by the destructor, deletes whatever was not committed.
 * PruneCachedLists deletes every file whose name is not a given SHA-256. All deletions go through
 * a ConfinedRemoval of the cache folder.
 */
#include "patch/chunk_list_cache.h"

#include <set>

#include "util/cache_folder.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

// A cached list, or its ".part", where the caches lie now: never through a link out of that folder.
Removal RemoveCacheFile(const std::wstring& path) { return ConfinedRemoval(GetCacheDir()).RemoveFile(path); }

}  // namespace

std::wstring CachedListPath(const std::string& fileSha256) {
    // Each char is widened as it stands, which holds for the ASCII hex of a digest.
    return MakeCachePath(std::wstring(kChunkCacheFolderName) + L"\\" + std::wstring(fileSha256.begin(), fileSha256.end()));
}

// A list file of zero bytes counts as not kept, so it is fetched again.
bool HasCachedList(const std::string& fileSha256) { return QueryFileSize(CachedListPath(fileSha256)) > 0; }

bool FileByteSource::Open(const std::wstring& path) {
    file_.reset(::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    // When the open or the size query fails, size_ is -1 and the handle is closed, so is_open() is
    // false.
    size_ = file_ && ::GetFileSizeEx(file_.get(), &size) ? size.QuadPart : -1;
    if (size_ < 0) file_.reset();
    return static_cast<bool>(file_);
}

std::size_t FileByteSource::Read(std::uint8_t* buffer, std::size_t capacity) {
    if (!file_) return 0;
    DWORD read = 0;
    // ReadFile takes a DWORD count, so one call asks for at most 1 GiB and may return fewer bytes
    // than asked; a failed read returns 0, the same as the end of the file.
    const DWORD asked = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    if (!::ReadFile(file_.get(), buffer, asked, &read, nullptr)) return 0;
    return read;
}

bool FileByteSource::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t size) {
    if (!file_) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    // The 64-bit offset is split into two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // A short read, such as a range that runs past the end of the file, counts as a failure.
    return ::ReadFile(file_.get(), buffer, size, &read, &at) && read == size;
}

CachedListWriter::~CachedListWriter() { Abandon(); }

bool CachedListWriter::Open(const std::string& fileSha256) {
    // Any earlier unfinished ".part" of this writer is deleted before a new one starts.
    Abandon();
    path_ = CachedListPath(fileSha256);
    const std::wstring part = path_ + kPartSuffix;
    const auto create = [&] {
        // CREATE_ALWAYS empties a leftover ".part" of the same list, and share mode 0 keeps other
        // handles off it while it is written.
        file_.reset(::CreateFileW(ExtendedLengthPath(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    create();
    // The first create fails when the folder does not exist yet; it is tried once more after the
    // parent folders are made.
    if (!file_ && CreateParentDirs(part)) create();
    hash_.Restart();
    // failed_ sticks: after one failed write, every later Write and the Commit fail.
    failed_ = !file_;
    return !failed_;
}

bool CachedListWriter::Write(const void* data, std::uint32_t size) {
    if (failed_ || !file_) return false;
    DWORD written = 0;
    if (!::WriteFile(file_.get(), data, size, &written, nullptr) || written != size) {
        failed_ = true;
        return false;
    }
    // Only bytes written in full are hashed, so the digest matches the file's contents.
    hash_.Add(data, size);
    return true;
}

bool CachedListWriter::Commit(const std::string& listSha256) {
    if (failed_ || !file_) {
        Abandon();
        return false;
    }
    // Closed before the move, so the writer's own unshared handle cannot block the rename.
    file_.reset();
    const std::wstring part = path_ + kPartSuffix;
    if (hash_.Finish() != listSha256 ||
        !::MoveFileExW(ExtendedLengthPath(part).c_str(), ExtendedLengthPath(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // On a mismatch or a failed move the ".part" is deleted; MOVEFILE_REPLACE_EXISTING lets a
        // list replace an older file of the same name.
        RemoveCacheFile(part);
        path_.clear();
        return false;
    }
    path_.clear();
    return true;
}

void CachedListWriter::Abandon() {
    // An empty path means nothing is open: never opened, already committed or already abandoned.
    if (path_.empty()) return;
    file_.reset();
    RemoveCacheFile(path_ + kPartSuffix);
    path_.clear();
    failed_ = false;
}

void PruneCachedLists(const std::vector<ManifestEntry>& files) {
    std::set<std::wstring> kept;
    for (const ManifestEntry& entry : files) kept.insert(std::wstring(entry.sha256.begin(), entry.sha256.end()));
    const std::wstring folder = MakeCachePath(kChunkCacheFolderName);
    WIN32_FIND_DATAW found{};
    const unique_hfind search(::FindFirstFileW(ExtendedLengthPath(folder + L"\\*").c_str(), &found));
    if (!search) return;
    std::vector<std::wstring> doomed;
    do {
        // Subfolders (among them "." and "..") are skipped; a leftover ".part" never equals a
        // digest, so it is deleted too.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The match is case-sensitive, and deletions wait until the search has ended so the folder
        // is not changed while it is being listed.
        if (kept.count(found.cFileName) == 0) doomed.push_back(folder + L"\\" + found.cFileName);
    } while (::FindNextFileW(search.get(), &found));
    const ConfinedRemoval removal(GetCacheDir());
    for (const std::wstring& path : doomed) removal.RemoveFile(path);
}

std::string DigestHex(const std::uint8_t* digest, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte gives two characters, high nibble first: 0x3A gives "3a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

bool DigestFromHex(const std::string& hex, Digest& digest) {
    // A 32-byte digest needs exactly 64 characters.
    if (hex.size() != 2 * digest.size()) return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        // Upper-case letters are rejected, so only the text DigestHex writes is accepted.
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // "3a" gives 0x3A; on a bad character the digest may be left partly written.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace varnholt
