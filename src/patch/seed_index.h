#pragma once
// Chunks that the installation already holds and a download can copy instead
// of fetching: first the chunks wanted (those of the files to download), then
// the local chunks offered (from the installed files' lists, or cut from a
// file on the spot); only offers of wanted chunks are kept, so the index
// grows with the download, not with the installation. Pure code.

#include <cstdint>
#include <string>
#include <vector>

namespace varnholt {

// Where a wanted chunk lies in a local file.
struct SeedChunk {
    std::uint64_t key = 0;  // the first 8 bytes of the chunk's SHA-256
    std::uint32_t size = 0;
    std::uint32_t file = 0;  // index into the index's files
    std::uint64_t offset = 0;
};

class SeedIndex {
public:
    // The first 8 bytes of a chunk's SHA-256 as a number: every list keeps at least those.
    static std::uint64_t KeyOf(const std::uint8_t* id);

    void Want(const std::uint8_t* id) { wanted_.push_back(KeyOf(id)); }
    // Ends the wanting: sorted for the offers that follow.
    void SealWanted();
    bool wantsAny() const { return !wanted_.empty(); }

    // A local file that offers chunks; its index.
    std::uint32_t AddFile(const std::wstring& path);
    const std::wstring& FilePath(std::uint32_t file) const { return files_[file]; }

    bool Wants(const std::uint8_t* id) const { return IsWanted(KeyOf(id)); }
    // Keeps the first offer of each wanted chunk.
    void Offer(std::uint32_t file, std::uint64_t offset, std::uint32_t size, const std::uint8_t* id);
    // Ends the offers: sorted for lookups.
    void SealOffers();

    // A local copy of the chunk, or null. Its bytes still need their check.
    const SeedChunk* Find(const std::uint8_t* id, std::uint32_t size) const;

    std::size_t wantedCount() const { return wanted_.size(); }
    std::size_t foundCount() const { return found_.size(); }

private:
    bool IsWanted(std::uint64_t key) const;

    std::vector<std::uint64_t> wanted_;
    std::vector<std::wstring> files_;
    std::vector<SeedChunk> found_;
    bool sorted_ = false;
};

}  // namespace varnholt
