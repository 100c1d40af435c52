#pragma once
// The chunk lists the launcher keeps for the files it installed, under its
// own protected folder "launcher.chunks": one file per list, named by the
// SHA-256 of the file it describes, holding the list's plain bytes. A list
// fetched once serves the check's offer, the apply and every later patch of
// that file; a list is written whole through a ".part" and checked against
// its digest first, so the folder only ever holds lists that arrived whole.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "release/chunk_list.h"
#include "release/manifest.h"
#include "util/digest.h"
#include "util/handles.h"

namespace varnholt {

// launcher.chunks\<file sha256> in the caches' folder (util/cache_folder.h):
// the launcher folder once it is an installation.
std::wstring CachedListPath(const std::string& fileSha256);

bool HasCachedList(const std::string& fileSha256);

// Reads a file from its start, or a range of it, for a chunk list or a seed.
// Others may read, rename or delete the file meanwhile.
class FileByteSource final : public ByteSource {
public:
    bool Open(const std::wstring& path);
    bool is_open() const { return static_cast<bool>(file_); }
    std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;
    // Exactly `size` bytes at `offset`; false when they cannot all be read.
    bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t size);
    std::int64_t size() const { return size_; }

private:
    unique_hfile file_;
    std::int64_t size_ = -1;
};

// Writes one list as it arrives: to its ".part", hashed; Commit moves it into
// place when the digest matches. Anything not committed is deleted.
class CachedListWriter {
public:
    CachedListWriter() = default;
    CachedListWriter(const CachedListWriter&) = delete;
    CachedListWriter& operator=(const CachedListWriter&) = delete;
    ~CachedListWriter();

    bool Open(const std::string& fileSha256);
    bool Write(const void* data, std::uint32_t size);
    // True when the bytes written are the list with this SHA-256 and now lie in place.
    bool Commit(const std::string& listSha256);
    void Abandon();

private:
    std::wstring path_;
    unique_hfile file_;
    Sha256Stream hash_;
    bool failed_ = false;
};

// Deletes every kept list that describes none of `files` (the installed release's).
void PruneCachedLists(const std::vector<ManifestEntry>& files);

// The lower-case hexadecimal of a digest and back; false for any other text.
std::string DigestHex(const std::uint8_t* digest, std::size_t size);
bool DigestFromHex(const std::string& hex, Digest& digest);

}  // namespace varnholt
