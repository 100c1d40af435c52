#pragma once
// What the launcher stand-in (launcher_stand_in.exe) and the tests that start
// it agree on: its exit codes, and the environment that a copy started with
// the launcher's own command line reads its part from.

namespace varnholt::testing {

constexpr unsigned kStandInRan = 10;             // it owned the mutex
constexpr unsigned kStandInBroughtForward = 11;  // it found a launcher window
constexpr unsigned kStandInGaveUp = 12;
constexpr unsigned kStandInTookOver = 13;  // the copy owned the mutex and showed its window

constexpr const wchar_t* kStandInMutexVariable = L"VARNHOLT_STAND_IN_MUTEX";
constexpr const wchar_t* kStandInClassVariable = L"VARNHOLT_STAND_IN_CLASS";
constexpr const wchar_t* kStandInGoVariable = L"VARNHOLT_STAND_IN_GO";      // event: take the mutex over now
constexpr const wchar_t* kStandInStopVariable = L"VARNHOLT_STAND_IN_STOP";  // event: close the window and end

}  // namespace varnholt::testing
