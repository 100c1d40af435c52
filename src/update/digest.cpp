/*
 * Computes the SHA-256 of a file through CNG, using one process-wide algorithm handle, a hash
 * object in a buffer sized by the provider, and a 1 MiB read block borrowed from a single shared
 * spare. Sha256File feeds each block to the hash and reports the running count to an optional sink
 * that can abandon the work. It then turns the finished digest into lower-case hex. Any failure
 * along the way yields an empty string.
 */
#include "update/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <atomic>
#include <vector>

#include "util/handles.h"

namespace varnholt {
namespace {

constexpr DWORD kBlockSize = 1048576;

// One provider for the whole process, opened on first use (thread-safe); null
// when CNG refuses it, and then every digest is empty.
BCRYPT_ALG_HANDLE Provider() {
    static const unique_bcrypt_algorithm provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        // A status of 0 is success; on any other status the handle is dropped, so the wrapper
        // holds null.
        const bool opened = ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0;
        return unique_bcrypt_algorithm(opened ? handle : nullptr);
    }();
    return provider.get();
}

bool GetDwordProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* name, DWORD& value) {
    ULONG written = 0;
    return ::BCryptGetProperty(algorithm, name, reinterpret_cast<PUCHAR>(&value), sizeof value, &written, 0) == 0;
}

// The read buffer of one call. A deep check hashes thousands of small files,
// and a fresh 1 MiB allocation for each costs more than hashing them, so one
// spare buffer is kept between calls (any thread may take it).
class BlockBuffer {
public:
    // Taking the spare leaves null behind, so a second call running at the same time allocates its
    // own block instead of sharing this one.
    BlockBuffer() : block_(spare_.exchange(nullptr)) {
        if (!block_) block_ = new UCHAR[kBlockSize];
    }
    ~BlockBuffer() {
        UCHAR* empty = nullptr;
        // The block goes back only if the spare slot is still empty; if another call already
        // returned one, this block is freed, so at most one spare is ever kept.
        if (!spare_.compare_exchange_strong(empty, block_)) delete[] block_;
    }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    UCHAR* get() const { return block_; }

private:
    static inline std::atomic<UCHAR*> spare_{nullptr};
    UCHAR* block_;
};

std::string ToLowerHex(const std::vector<UCHAR>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (UCHAR byte : bytes) {
        // High nibble first, then low: byte 0xA7 gives "a" then "7".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace

std::string Sha256File(const std::wstring& path, HashProgressSink* sink) {
    BCRYPT_ALG_HANDLE algorithm = Provider();
    if (!algorithm) return {};
    DWORD objectLength = 0;
    DWORD digestLength = 0;
    if (!GetDwordProperty(algorithm, BCRYPT_OBJECT_LENGTH, objectLength) ||
        !GetDwordProperty(algorithm, BCRYPT_HASH_LENGTH, digestLength)) {
        return {};
    }

    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    // When the size cannot be read, -1 is what the sink sees; hashing goes on regardless.
    const std::int64_t fileSize = ::GetFileSizeEx(file.get(), &size) ? size.QuadPart : -1;

    std::vector<UCHAR> hashObject(objectLength, 0);
    // Declared after hashObject, so it is destroyed first, while the object buffer it was created
    // in still exists.
    unique_bcrypt_hash hash;
    if (::BCryptCreateHash(algorithm, hash.put(), hashObject.data(), objectLength, nullptr, 0, 0) != 0) return {};

    BlockBuffer buffer;
    UCHAR* const block = buffer.get();
    std::uint64_t hashed = 0;
    DWORD read = 0;
    bool failed = !::ReadFile(file.get(), block, kBlockSize, &read, nullptr);
    // A successful read of 0 bytes means end of file and ends the loop; a failed read marks the
    // digest as failed.
    while (!failed && read > 0) {
        if (::BCryptHashData(hash.get(), block, read, 0) != 0) {
            failed = true;
            break;
        }
        hashed += read;
        if (sink && !sink->OnHashed(hashed, fileSize)) {
            failed = true;
            break;
        }
        failed = !::ReadFile(file.get(), block, kBlockSize, &read, nullptr);
    }
    file.reset();
    if (failed) return {};

    std::vector<UCHAR> digest(digestLength, 0);
    if (::BCryptFinishHash(hash.get(), digest.data(), digestLength, 0) != 0) return {};
    return ToLowerHex(digest);
}

}  // namespace varnholt
