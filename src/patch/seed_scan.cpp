#include "patch/seed_scan.h"

#include <map>
#include <set>

#include "patch/chunk_list_cache.h"
#include "release/chunk_list.h"
#include "release/chunker.h"
#include "release/protected_paths.h"
#include "util/digest.h"
#include "util/paths.h"

namespace varnholt {
namespace {

constexpr std::uint32_t kReadBlock = 1048576;

// A manifest entry's digest as bytes; false for a digest that is not lower-case hex.
bool EntryDigest(const ManifestEntry& entry, Digest& digest) { return DigestFromHex(entry.sha256, digest); }

// Offers chunks of one file, which joins the index's files only when it holds
// a wanted chunk: an installation of many files costs no more than a download.
class FileOffers {
public:
    FileOffers(SeedIndex& index, std::wstring path) : index_(index), path_(std::move(path)) {}
    void operator()(std::uint64_t offset, std::uint32_t size, const std::uint8_t* id) {
        if (!index_.Wants(id)) return;
        if (file_ == UINT32_MAX) file_ = index_.AddFile(path_);
        index_.Offer(file_, offset, size, id);
    }

private:
    SeedIndex& index_;
    const std::wstring path_;
    std::uint32_t file_ = UINT32_MAX;
};

// Reads a kept list and hands each chunk to `each`; false when there is no
// usable list (the chunks handed out so far stay valid: they are checked when read).
template <typename Each>
bool ForEachListedChunk(const std::string& fileSha256, ChunkListHeader& header, Each each) {
    FileByteSource source;
    if (!source.Open(CachedListPath(fileSha256))) return false;
    ChunkListReader reader(source);
    if (!reader.ReadHeader(header)) return false;
    for (ChunkEntry entry; reader.Next(entry);) each(entry);
    return reader.complete();
}

void WantListed(SeedIndex& index, const ManifestEntry& entry, ChunkerParams* params) {
    ChunkListHeader header;
    ForEachListedChunk(entry.sha256, header, [&](const ChunkEntry& chunk) { index.Want(chunk.id); });
    if (params) *params = header.params;
}

// Cuts a local file as the publisher would have and offers each chunk.
void CutAndOffer(SeedIndex& index, const std::wstring& path, const ChunkerParams& params,
                 const std::function<bool()>& stopped) {
    FileByteSource source;
    if (!source.Open(path) || source.size() <= 0) return;
    FileOffers offer(index, path);
    std::vector<std::uint8_t> block(kReadBlock);
    Chunker chunker(params);
    Sha256Stream hash;
    std::uint64_t offset = 0;  // where the current chunk began
    const bool whole = IsSingleChunkFile(static_cast<std::uint64_t>(source.size()), params);
    for (;;) {
        if (stopped()) return;
        const std::size_t read = source.Read(block.data(), block.size());
        if (read == 0) break;
        for (std::size_t at = 0; at < read;) {
            bool cut = false;
            const std::uint32_t before = chunker.length();
            const std::size_t taken = whole ? read - at : chunker.Scan(block.data() + at, read - at, cut);
            hash.Add(block.data() + at, static_cast<std::uint32_t>(taken));
            at += taken;
            if (!cut) continue;
            const std::vector<unsigned char> digest = hash.FinishBytes();
            const std::uint32_t size = before + static_cast<std::uint32_t>(taken);
            if (digest.size() == kDigestBytes) offer(offset, size, digest.data());
            offset += size;
            hash.Restart();
        }
    }
    const std::uint64_t rest = static_cast<std::uint64_t>(source.size()) - offset;
    const std::vector<unsigned char> digest = hash.FinishBytes();
    if (rest != 0 && digest.size() == kDigestBytes) offer(offset, static_cast<std::uint32_t>(rest), digest.data());
}

}  // namespace

void BuildSeedIndex(SeedIndex& index, const Manifest& release, const std::vector<const ManifestEntry*>& needed,
                    const Manifest* installed, const std::function<bool()>& stopped) {
    // Wanted: every chunk of a file to download; the sizes its list was cut with.
    std::map<const ManifestEntry*, ChunkerParams> cutWith;
    for (const ManifestEntry* entry : needed) {
        Digest digest;
        if (entry->chunks.kind == ChunkKind::Single && EntryDigest(*entry, digest)) index.Want(digest.data());
        if (entry->chunks.kind == ChunkKind::List && HasCachedList(entry->sha256)) {
            ChunkerParams params{};
            WantListed(index, *entry, &params);
            if (IsValidChunkerParams(params)) cutWith[entry] = params;
        }
    }
    index.SealWanted();
    if (!index.wantsAny()) return;

    // Offered first: the file each download replaces, which holds most of it.
    std::map<std::wstring, const ManifestEntry*, PathLessIgnoringCase> before;
    if (installed) {
        for (const ManifestEntry& entry : installed->files) before.emplace(entry.path, &entry);
    }
    for (const auto& [entry, params] : cutWith) {
        if (stopped()) break;
        const std::wstring path = MakeLauncherPath(entry->path);
        const std::int64_t size = QueryFileSize(path);
        if (size <= 0) continue;
        const auto old = before.find(entry->path);
        ChunkListHeader header;
        FileOffers offer(index, path);
        // A file needed although its record names this very content is
        // damaged (a repair): its list tells nothing of what it holds.
        if (old != before.end() && old->second->size == size && old->second->sha256 != entry->sha256 &&
            HasCachedList(old->second->sha256) &&
            ForEachListedChunk(old->second->sha256, header,
                               [&](const ChunkEntry& chunk) { offer(chunk.fileOffset, chunk.size, chunk.id); }))
            continue;
        CutAndOffer(index, path, params, stopped);
    }

    // Then the files that stay as they are.
    const std::set<const ManifestEntry*> downloading(needed.begin(), needed.end());
    for (const ManifestEntry& entry : release.files) {
        if (stopped()) break;
        if (downloading.count(&entry) || IsProtectedPath(entry.path) || entry.size <= 0) continue;
        FileOffers offer(index, MakeLauncherPath(entry.path));
        Digest digest;
        if (entry.size <= static_cast<std::int64_t>(kMaxChunkLimit) && EntryDigest(entry, digest))
            offer(0, static_cast<std::uint32_t>(entry.size), digest.data());
        if (entry.chunks.kind == ChunkKind::List && HasCachedList(entry.sha256)) {
            ChunkListHeader header;
            ForEachListedChunk(entry.sha256, header,
                               [&](const ChunkEntry& chunk) { offer(chunk.fileOffset, chunk.size, chunk.id); });
        }
    }
    index.SealOffers();
}

}  // namespace varnholt
