#pragma once
// A delta reads the base, and the result already written, in many short runs
// close to each other: a read of the disk for each would cost more than the
// bytes. Short reads are served from one window of bytes read ahead; the
// bytes it holds must never change (the base is the installed file, the
// result only grows).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace varnholt {

class ReadAhead {
public:
    static constexpr std::size_t kWindow = 256 * 1024;

    // Exactly `size` bytes at `offset` of what `fill(offset, buffer, size)`
    // reads, of which there are `available` bytes from 0; false when they
    // cannot all be read.
    template <typename Fill>
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size, std::uint64_t available, Fill fill) {
        if (offset > available || size > available - offset) return false;
        if (size >= kWindow / 2) return fill(offset, buffer, size);
        if (offset < start_ || offset - start_ > filled_ || size > filled_ - (offset - start_)) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, available - offset));
            window_.resize(kWindow);
            filled_ = 0;
            if (!fill(offset, window_.data(), want)) return false;
            start_ = offset;
            filled_ = want;
        }
        std::memcpy(buffer, window_.data() + (offset - start_), size);
        return true;
    }

private:
    std::vector<std::uint8_t> window_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace varnholt
