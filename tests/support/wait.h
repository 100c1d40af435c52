#pragma once
// Waiting on a condition that another thread or process brings about.

#include <windows.h>

namespace varnholt::testing {

// Checks `done` until it holds or `timeoutMs` have passed; whether it held.
// The deadline is a bound for a loaded machine, not a measure of speed.
template <typename Condition>
bool WaitUntil(Condition done, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() >= deadline) return done();
        ::Sleep(5);
    }
    return true;
}

}  // namespace varnholt::testing
