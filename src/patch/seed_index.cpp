/*
 * Keeps the wanted chunk keys sorted and unique, and the offers of them sorted by key and size.
 * Want and then SealWanted must come before Offer, and SealOffers after the last Offer, before
 * Find answers.
 */
#include "patch/seed_index.h"

#include <algorithm>

namespace varnholt {

std::uint64_t SeedIndex::KeyOf(const std::uint8_t* id) {
    std::uint64_t key = 0;
    // Big-endian: the bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708.
    for (int i = 0; i < 8; ++i) key = key << 8 | id[i];
    return key;
}

void SeedIndex::SealWanted() {
    std::sort(wanted_.begin(), wanted_.end());
    // Chunks shared by several files collapse to one key, and the order lets IsWanted
    // binary-search.
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
    wanted_.shrink_to_fit();
}

std::uint32_t SeedIndex::AddFile(const std::wstring& path) {
    files_.push_back(path);
    return static_cast<std::uint32_t>(files_.size() - 1);
}

bool SeedIndex::IsWanted(std::uint64_t key) const { return std::binary_search(wanted_.begin(), wanted_.end(), key); }

void SeedIndex::Offer(std::uint32_t file, std::uint64_t offset, std::uint32_t size, const std::uint8_t* id) {
    const std::uint64_t key = KeyOf(id);
    if (!IsWanted(key)) return;
    found_.push_back(SeedChunk{key, size, file, offset});
    // Find returns null until SealOffers sorts again.
    sorted_ = false;
}

void SeedIndex::SealOffers() {
    // The first offer of a chunk stays: offers come from the best seeds first.
    std::stable_sort(found_.begin(), found_.end(), [](const SeedChunk& a, const SeedChunk& b) {
        return a.key != b.key ? a.key < b.key : a.size < b.size;
    });
    // After the stable sort, offers of equal key and size sit together in offer order, so unique
    // keeps the first.
    found_.erase(std::unique(found_.begin(), found_.end(),
                             [](const SeedChunk& a, const SeedChunk& b) { return a.key == b.key && a.size == b.size; }),
                 found_.end());
    found_.shrink_to_fit();
    sorted_ = true;
}

const SeedChunk* SeedIndex::Find(const std::uint8_t* id, std::uint32_t size) const {
    if (!sorted_) return nullptr;
    const std::uint64_t key = KeyOf(id);
    // The same order as SealOffers, so lower_bound lands on the only chunk of this key and size,
    // if there is one.
    const auto found = std::lower_bound(found_.begin(), found_.end(), std::make_pair(key, size),
                                        [](const SeedChunk& chunk, const std::pair<std::uint64_t, std::uint32_t>& want) {
                                            return chunk.key != want.first ? chunk.key < want.first
                                                                           : chunk.size < want.second;
                                        });
    return found != found_.end() && found->key == key && found->size == size ? &*found : nullptr;
}

}  // namespace varnholt
