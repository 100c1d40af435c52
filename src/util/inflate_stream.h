#pragma once
// zlib's inflate state, owned: initialised by the constructor and ended by
// the destructor, never by a bare pair of calls. Pure code (zlib is linked
// statically into the launcher), so it is tested natively too.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace varnholt {

class InflateStream {
public:
    enum class Result { More, End, Bad };

    InflateStream();
    ~InflateStream();
    InflateStream(InflateStream&& other) noexcept;
    InflateStream& operator=(InflateStream&& other) noexcept;
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // False when zlib could not set up its state (no memory): every call then fails.
    bool ok() const { return state_ != nullptr; }

    // Starts a new zlib stream, keeping the memory of the last.
    void Reset();

    // Inflates from `in` into `out`: `consumed` and `produced` say how much of
    // each was used. More: the stream goes on (more input, or more room);
    // End: the stream ended, its checksum matched; Bad: not a zlib stream, or
    // damaged.
    Result Inflate(const std::uint8_t* in, std::size_t inSize, std::size_t& consumed, std::uint8_t* out,
                   std::size_t outSize, std::size_t& produced);

    // Inflates one whole stream that must give exactly `size` bytes and use
    // up every input byte; false otherwise.
    bool InflateExactly(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace varnholt
