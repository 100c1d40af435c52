#include <windows.h>

#include <cstring>

#include "util/crash_point.h"

namespace varnholt {

// Exit code of a process ended at its crash point.
constexpr UINT kCrashExitCode = 99;

void CrashPoint(const char* name) {
    char wanted[64] = {};
    const DWORD length = ::GetEnvironmentVariableA("VARNHOLT_CRASH_AT", wanted, sizeof wanted);
    if (length == 0 || length >= sizeof wanted || std::strcmp(wanted, name) != 0) return;
    // No unwinding, no flushing, no clean-up: as abrupt as a kill.
    ::TerminateProcess(::GetCurrentProcess(), kCrashExitCode);
}

}  // namespace varnholt
