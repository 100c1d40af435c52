// The read-ahead window of delta assembly: every read gives the source's own
// bytes, short runs close together cost one read of the source, and nothing
// past what the source holds is served.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "patch/read_ahead.h"

using namespace varnholt;

namespace {

constexpr std::size_t kWindow = ReadAhead::kWindow;

// A source whose byte at i is a function of i, that counts the reads it is
// asked for and can be told to fail them.
struct Source {
    std::uint64_t available = 3 * kWindow + 100;
    int fills = 0;
    bool failing = false;

    static std::uint8_t At(std::uint64_t i) { return static_cast<std::uint8_t>((i * 131) ^ (i >> 9)); }

    bool Read(ReadAhead& ahead, std::uint64_t offset, std::size_t size) {
        std::vector<std::uint8_t> got(size);
        const bool ok = ahead.Read(offset, got.data(), size, available,
                                   [&](std::uint64_t at, std::uint8_t* into, std::size_t bytes) {
                                       ++fills;
                                       if (failing || at + bytes > available) return false;
                                       for (std::size_t i = 0; i < bytes; ++i) into[i] = At(at + i);
                                       return true;
                                   });
        for (std::size_t i = 0; ok && i < size; ++i)
            if (got[i] != At(offset + i)) {
                ADD_FAILURE() << "byte " << offset + i << " differs";
                return false;
            }
        return ok;
    }
};

}  // namespace

TEST(ReadAhead, ShortRunsNearbyCostOneReadOfTheSource) {
    ReadAhead ahead;
    Source source;
    // Runs of a copy in order, and one a little back, all within one window.
    for (std::uint64_t at = 1000; at < 1000 + kWindow - 200; at += 4000) ASSERT_TRUE(source.Read(ahead, at, 200));
    ASSERT_TRUE(source.Read(ahead, 5000, 64));
    EXPECT_EQ(source.fills, 1);
    // Across the window's end: read again from there, once.
    ASSERT_TRUE(source.Read(ahead, 1000 + kWindow - 100, 300));
    ASSERT_TRUE(source.Read(ahead, 1000 + kWindow + 300, 300));
    EXPECT_EQ(source.fills, 2);
    // A run before the window, and one long enough to be read on its own.
    ASSERT_TRUE(source.Read(ahead, 10, 10));
    ASSERT_TRUE(source.Read(ahead, 20, kWindow));
    EXPECT_EQ(source.fills, 4);
}

TEST(ReadAhead, NothingPastTheSourceAndNoStaleWindow) {
    ReadAhead ahead;
    Source source;
    const std::uint64_t end = source.available;
    // The last bytes: the window is cut at the end, not read past it.
    EXPECT_TRUE(source.Read(ahead, end - 50, 50));
    EXPECT_FALSE(source.Read(ahead, end - 50, 51));
    EXPECT_FALSE(source.Read(ahead, end + 1, 0));
    EXPECT_EQ(source.fills, 1);
    // A source that grows (the result being written): bytes beyond the
    // window's fill are read again, not taken from the window.
    source.available += 1000;
    EXPECT_TRUE(source.Read(ahead, end - 10, 400));
    EXPECT_EQ(source.fills, 2);
    // A failed read leaves no window behind: the next read asks again.
    source.failing = true;
    EXPECT_FALSE(source.Read(ahead, 0, 10));
    source.failing = false;
    EXPECT_TRUE(source.Read(ahead, 0, 10));
    EXPECT_EQ(source.fills, 4);
}
