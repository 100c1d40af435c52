#pragma once
// Named moments of an update at which a test ends the process abruptly, as a
// crash or a killed process would, to prove that the next start converges.
// Each program links exactly one definition: the launcher's does nothing
// (no_crash_points.cpp); the tests' and the end-to-end launcher's end the
// process at the point named by the VARNHOLT_CRASH_AT environment variable
// (tests/support/crash_points.cpp).

#include <cstdint>

namespace varnholt {

void CrashPoint(const char* name);

// "downloading" is reached once a file's download has written this much.
inline constexpr std::uint64_t kCrashPointDownloadBytes = 1048576;

}  // namespace varnholt
