#pragma once
// A ".part" written in order from bytes made on the spot (chunks put
// together, a delta applied), through the part writer's buffers: one of the
// writer's threads writes them while the other feeds the file's digest, so
// that neither the disk nor the hash holds up whoever makes the bytes, nor
// each other.

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http.h"
#include "net/part_writer.h"
#include "util/digest.h"

namespace varnholt {

class PartOutput final : public WrittenBytesObserver {
public:
    explicit PartOutput(Sha256Stream& whole) : whole_(whole), writer_(this) {}

    // Creates the file, or keeps its first `keep` bytes (already in `whole`);
    // `readBack` when ReadBack will be asked.
    bool Open(const std::wstring& path, std::uint64_t keep, bool readBack = false);
    void Append(const std::uint8_t* data, std::size_t size);
    // Bytes of the file already appended (or kept), wherever they are now:
    // on disk, or still in the buffer being filled.
    bool ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size);
    // Writes what is left; flushed to disk when `flush`. False when a write failed.
    bool Finish(bool flush);
    bool failed() { return writer_.failed(); }

    void OnStart(std::uint64_t) override {}
    void OnWritten(const char* data, std::uint32_t size) override { whole_.Add(data, size); }

private:
    Sha256Stream& whole_;
    PartWriter writer_;
    PartWriter::Buffer buffer_;
    std::uint32_t filled_ = 0;
    std::uint64_t appended_ = 0;
    std::uint64_t kept_ = 0;
};

}  // namespace varnholt
