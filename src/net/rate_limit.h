#pragma once
// The download limit: one budget of bytes per second that every transfer of
// a session draws from as it reads, so parallel connections share it instead
// of each taking the whole. The rate is an atomic value that any thread may
// change (the window, when the player picks another limit); the next read of
// every transfer follows it.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "util/handles.h"

namespace varnholt {

class RateLimit {
public:
    // Bytes per second for all transfers together; 0: no limit.
    void Set(std::uint32_t bytesPerSecond);
    std::uint32_t Get() const { return rate_.load(std::memory_order_relaxed); }

    // The most a read may ask for now: while limited, a twentieth of a
    // second's budget, so that the rate stays smooth instead of arriving in
    // bursts of `capacity`.
    DWORD ReadSize(DWORD capacity) const;

    // Counts `bytes` just read against the budget and waits until they fit
    // it. False when `stopped` turned true meanwhile (asked every few ms).
    bool Spend(std::uint64_t bytes, const std::function<bool()>& stopped);

    // The pacing itself, on a clock in milliseconds: reserves the slot of
    // `bytes` and returns how long to wait before it begins. A reader that
    // fell behind may catch up for kCatchUpMs, no more, so the average stays
    // at the rate. Public for tests.
    double Reserve(double nowMs, std::uint64_t bytes);

    static constexpr double kCatchUpMs = 50.0;

private:
    std::atomic<std::uint32_t> rate_{0};
    CriticalSection lock_;
    double next_ = -1.0;            // guarded by lock_: where the next slot begins; < 0: none yet
    std::uint32_t pacedRate_ = 0;   // guarded by lock_: the rate next_ was planned with
};

}  // namespace varnholt
