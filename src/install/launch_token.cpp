#include "install/launch_token.h"

#include <string_view>

namespace varnholt {

namespace {

// Shared with the game client; both sides must change it together.
constexpr std::string_view kLaunchTokenSalt = "Qm7Tz2Kw/launch/2031-03-v4";

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::uint64_t FnvStep(std::uint64_t h, unsigned char byte) { return (h ^ byte) * kFnvPrime; }

}  // namespace

std::uint32_t LaunchPeriod(std::int64_t unixSeconds) {
    // Floor division, so a clock before 1970 cannot round towards the epoch.
    std::int64_t period = unixSeconds / kLaunchPeriodSeconds;
    if (unixSeconds % kLaunchPeriodSeconds < 0) --period;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(period));
}

std::string MakeLaunchToken(std::uint32_t period) {
    std::uint64_t h = kFnvOffsetBasis;
    for (char c : kLaunchTokenSalt) h = FnvStep(h, static_cast<unsigned char>(c));
    for (int shift = 0; shift < 32; shift += 8) h = FnvStep(h, static_cast<unsigned char>(period >> shift));
    // MurmurHash3's 64-bit finaliser spreads every input bit over the whole hash.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string token(16, '0');
    for (int i = 0; i < 16; ++i) token[static_cast<std::size_t>(i)] = kDigits[(h >> (60 - 4 * i)) & 15];
    return token;
}

}  // namespace varnholt
