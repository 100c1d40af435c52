#pragma once
// The short-lived token the game client expects after "--launcher": a hash of
// a salt shared with the client and the current five-minute period.

#include <cstdint>
#include <string>

namespace varnholt {

constexpr std::int64_t kLaunchPeriodSeconds = 300;

// Low 32 bits of the whole periods since 1970-01-01 00:00 UTC.
std::uint32_t LaunchPeriod(std::int64_t unixSeconds);

// 16 lower-case hexadecimal digits, most significant nibble first.
std::string MakeLaunchToken(std::uint32_t period);

}  // namespace varnholt
