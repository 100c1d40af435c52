/*
 * Tests the launch token, where LaunchPeriod turns Unix seconds into a 32-bit count of whole
 * five-minute periods and MakeLaunchToken turns a period into sixteen lower-case hex digits. Fixed
 * periods, the extremes of the 32-bit range included, must give known tokens. A last test checks
 * that a token holds for a full 300 seconds and changes exactly at each multiple of 300.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "install/launch_token.h"

namespace varnholt {
namespace {

// Expected tokens were computed independently from the salt, FNV-1a 64 and
// the MurmurHash3 finaliser.
TEST(LaunchTokenTest, MatchesTheClientForFixedPeriods) {
    struct Case {
        std::uint32_t period;
        const char* token;
    };
    const Case cases[] = {
        {0, "91a47eac620e775b"},
        {1, "363fff5a48d967ff"},
        {10021, "00010f2fe202485c"},  // leading zero nibbles stay
        {5899247, "195af1db26ca1c65"},
        {0x80000000u, "207d35520069b149"},
        {0xFFFFFFFFu, "8b2fe3be80105811"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeLaunchToken(c.period), c.token) << c.period;
}

TEST(LaunchTokenTest, PeriodIsWholeFiveMinutesSinceTheEpoch) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t period;
    };
    const Case cases[] = {
        {0, 0},
        {299, 0},
        {300, 1},
        {1769774099, 5899246},
        {1769774100, 5899247},
        {300LL * 0xFFFFFFFFLL + 299, 0xFFFFFFFFu},
        {300LL * 0x100000000LL, 0},  // low 32 bits only
        {-1, 0xFFFFFFFFu},           // a clock before 1970 rounds down, not towards zero
    };
    for (const Case& c : cases) EXPECT_EQ(LaunchPeriod(c.seconds), c.period) << c.seconds;
}

TEST(LaunchTokenTest, ChangesExactlyAtAMultipleOfThreeHundredSeconds) {
    const std::int64_t boundary = 1769774100;  // 300 * 5899247
    const std::string before = MakeLaunchToken(LaunchPeriod(boundary - 1));
    const std::string at = MakeLaunchToken(LaunchPeriod(boundary));
    EXPECT_NE(before, at);
    // boundary - 300 is the start of the previous period, so boundary - 299 falls inside it and
    // must give the same token as boundary - 1.
    EXPECT_EQ(MakeLaunchToken(LaunchPeriod(boundary - 299)), before);
    EXPECT_EQ(MakeLaunchToken(LaunchPeriod(boundary + 299)), at);
    EXPECT_NE(MakeLaunchToken(LaunchPeriod(boundary + 300)), at);
}

}  // namespace
}  // namespace varnholt
