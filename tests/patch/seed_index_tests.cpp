// The seed index: only wanted chunks are kept, the first offer of each wins,
// and a lookup needs the size to match too.
#include <gtest/gtest.h>

#include <array>

#include "patch/seed_index.h"

using namespace varnholt;

namespace {

std::array<std::uint8_t, 32> Id(std::uint8_t first, std::uint8_t last = 0) {
    std::array<std::uint8_t, 32> id{};
    id[0] = first;
    id[7] = last;
    id[31] = 0xEE;  // beyond the key: not compared here, checked when the bytes are read
    return id;
}

TEST(SeedIndex, KeepsTheFirstOfferOfEachWantedChunk) {
    SeedIndex index;
    index.Want(Id(1).data());
    index.Want(Id(2).data());
    index.Want(Id(2).data());
    index.Want(Id(3, 9).data());
    index.SealWanted();
    EXPECT_EQ(index.wantedCount(), 3u);
    const std::uint32_t old = index.AddFile(L"old.pak");
    const std::uint32_t other = index.AddFile(L"other.pak");
    EXPECT_EQ(index.FilePath(other), L"other.pak");
    index.Offer(old, 100, 500, Id(2).data());
    index.Offer(other, 0, 500, Id(2).data());    // the second offer of the same chunk
    index.Offer(other, 700, 64, Id(9).data());   // nobody wants it
    index.Offer(other, 900, 64, Id(3, 9).data());
    index.Offer(old, 50, 10, Id(3, 8).data());   // differs within the key
    index.SealOffers();
    EXPECT_EQ(index.foundCount(), 2u);

    const SeedChunk* two = index.Find(Id(2).data(), 500);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->file, old);
    EXPECT_EQ(two->offset, 100u);
    EXPECT_EQ(index.Find(Id(2).data(), 499), nullptr) << "another size is another chunk";
    EXPECT_EQ(index.Find(Id(1).data(), 10), nullptr) << "wanted but offered by no file";
    const SeedChunk* three = index.Find(Id(3, 9).data(), 64);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->offset, 900u);
}

TEST(SeedIndex, FindsNothingBeforeTheOffersAreSealed) {
    SeedIndex index;
    index.Want(Id(4).data());
    index.SealWanted();
    index.Offer(index.AddFile(L"a"), 0, 1, Id(4).data());
    EXPECT_EQ(index.Find(Id(4).data(), 1), nullptr);
    index.SealOffers();
    EXPECT_NE(index.Find(Id(4).data(), 1), nullptr);
}

}  // namespace
