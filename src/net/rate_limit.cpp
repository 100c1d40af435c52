#include "net/rate_limit.h"

#include <algorithm>

namespace varnholt {
namespace {

// Reads of less than this cost more in calls than they smooth.
constexpr DWORD kSmallestLimitedRead = 4096;
constexpr DWORD kLongestSleepMs = 10;

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / frequency;
}

}  // namespace

void RateLimit::Set(std::uint32_t bytesPerSecond) { rate_.store(bytesPerSecond, std::memory_order_relaxed); }

DWORD RateLimit::ReadSize(DWORD capacity) const {
    const std::uint32_t rate = Get();
    if (rate == 0) return capacity;
    return std::min(capacity, std::max<DWORD>(rate / 20, kSmallestLimitedRead));
}

double RateLimit::Reserve(double nowMs, std::uint64_t bytes) {
    const std::uint32_t rate = Get();
    CsLock lock(lock_);
    if (rate == 0) {
        next_ = -1.0;
        return 0.0;
    }
    // A new rate starts from now: slots planned at the old one do not carry over.
    if (rate != pacedRate_ || next_ < 0.0) {
        pacedRate_ = rate;
        next_ = nowMs;
    }
    const double start = std::max(next_, nowMs - kCatchUpMs);
    next_ = start + static_cast<double>(bytes) * 1000.0 / rate;
    return start > nowMs ? start - nowMs : 0.0;
}

bool RateLimit::Spend(std::uint64_t bytes, const std::function<bool()>& stopped) {
    const double start = NowMs();
    const double wait = Reserve(start, bytes);
    for (;;) {
        if (stopped && stopped()) return false;
        const double left = wait - (NowMs() - start);
        // The rate may have been lifted or changed meanwhile: a limit taken
        // away ends the wait, a new one applies from the next read.
        if (left <= 0.0 || Get() == 0) return true;
        ::Sleep(std::min<DWORD>(kLongestSleepMs, static_cast<DWORD>(left) + 1));
    }
}

}  // namespace varnholt
