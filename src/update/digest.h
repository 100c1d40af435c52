#pragma once
// SHA-256 of a whole file over CNG, read in 1 MiB blocks.

#include <cstdint>
#include <string>

namespace varnholt {

class HashProgressSink {
public:
    // Called once per block with the bytes hashed so far and the file size (-1
    // when unknown); returning false abandons the digest.
    virtual bool OnHashed(std::uint64_t bytesHashed, std::int64_t fileSize) = 0;

protected:
    ~HashProgressSink() = default;
};

// 64 lower-case hexadecimal characters, or empty when there is no digest (the
// file could not be read whole, the provider failed, or the callback stopped).
std::string Sha256File(const std::wstring& path, HashProgressSink* sink = nullptr);

}  // namespace varnholt
