#pragma once
// SHA-256 over CNG: of a whole file read in 1 MiB blocks, or of bytes as they
// stream past (a download hashed while it is written).

#include <cstdint>
#include <string>
#include <vector>

#include "util/handles.h"

namespace varnholt {

class HashProgressSink {
public:
    // Called once per block with the bytes hashed so far and the file size (-1
    // when unknown); returning false abandons the digest.
    virtual bool OnHashed(std::uint64_t bytesHashed, std::int64_t fileSize) = 0;

protected:
    ~HashProgressSink() = default;
};

// The 32-byte digest of a few bytes in memory; false when the provider fails.
bool Sha256Bytes(const void* data, std::uint32_t size, std::uint8_t* digest);

// 64 lower-case hexadecimal characters, or empty when there is no digest (the
// file could not be read whole, the provider failed, or the callback stopped).
std::string Sha256File(const std::wstring& path, HashProgressSink* sink = nullptr);

// A digest fed piece by piece. Any failure of the provider makes Finish empty.
class Sha256Stream {
public:
    Sha256Stream() { Restart(); }
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    // Forgets everything hashed so far.
    void Restart();
    void Add(const void* data, std::uint32_t size);
    // Adds the first `size` bytes of a file; false (the digest spoilt) when
    // they cannot all be read.
    bool AddFilePrefix(const std::wstring& path, std::uint64_t size);
    // The digest as in Sha256File; the stream is spent afterwards.
    std::string Finish();
    // The same digest as its 32 bytes; empty on failure.
    std::vector<unsigned char> FinishBytes();

private:
    std::vector<unsigned char> object_;
    unique_bcrypt_hash hash_;
    bool failed_ = false;
};

}  // namespace varnholt
