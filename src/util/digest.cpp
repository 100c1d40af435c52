/*
 * Computes SHA-256 digests through one shared CNG algorithm provider. Each Sha256Stream owns a
 * hash object sized from the provider's object length; Add, AddFilePrefix and the finish calls
 * stop at the first failure, which failed_ keeps so that finishing returns an empty result.
 * Sha256File and AddFilePrefix read in 1 MiB blocks borrowed from a small pool of spare buffers
 * held in atomic slots. Finishing marks the stream failed, so it must be restarted before reuse.
 */
#include "util/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "util/handles.h"
#include "util/paths.h"

namespace varnholt {
namespace {

constexpr DWORD kBlockSize = 1048576;

// One provider for the whole process, opened on first use (thread-safe); null
// when CNG refuses it, and then every digest is empty.
BCRYPT_ALG_HANDLE Provider() {
    static const unique_bcrypt_algorithm provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        const bool opened = ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0;
        return unique_bcrypt_algorithm(opened ? handle : nullptr);
    }();
    return provider.get();
}

bool GetDwordProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* name, DWORD& value) {
    ULONG written = 0;
    return ::BCryptGetProperty(algorithm, name, reinterpret_cast<PUCHAR>(&value), sizeof value, &written, 0) == 0;
}

// The read buffer of one call. A deep check hashes thousands of small files
// on several threads, and a fresh 1 MiB allocation for each costs more than
// hashing them, so a few spare buffers are kept between calls.
class BlockBuffer {
public:
    BlockBuffer() : block_(nullptr) {
        for (std::atomic<UCHAR*>& slot : spare_) {
            // Takes the first spare buffer found; the atomic exchange means two threads never take
            // the same one.
            block_ = slot.exchange(nullptr);
            if (block_) return;
        }
        block_ = new UCHAR[kBlockSize];
    }
    ~BlockBuffer() {
        for (std::atomic<UCHAR*>& slot : spare_) {
            UCHAR* empty = nullptr;
            // Parks the buffer in the first empty slot; with all four slots full it is freed
            // instead.
            if (slot.compare_exchange_strong(empty, block_)) return;
        }
        delete[] block_;
    }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    UCHAR* get() const { return block_; }

private:
    static inline std::atomic<UCHAR*> spare_[4] = {};
    UCHAR* block_;
};

std::string ToLowerHex(const std::vector<UCHAR>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (UCHAR byte : bytes) {
        // High nibble first: byte 0xA7 gives 'a' then '7'.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace

void Sha256Stream::Restart() {
    hash_.reset();
    // Set before any step, so a missing provider or a failed hash creation leaves the stream
    // failed.
    failed_ = true;
    BCRYPT_ALG_HANDLE algorithm = Provider();
    DWORD objectLength = 0;
    if (!algorithm || !GetDwordProperty(algorithm, BCRYPT_OBJECT_LENGTH, objectLength)) return;
    object_.assign(objectLength, 0);
    failed_ = ::BCryptCreateHash(algorithm, hash_.put(), object_.data(), objectLength, nullptr, 0, 0) != 0;
}

void Sha256Stream::Add(const void* data, std::uint32_t size) {
    if (failed_ || size == 0) return;
    failed_ = ::BCryptHashData(hash_.get(), static_cast<PUCHAR>(const_cast<void*>(data)), size, 0) != 0;
}

bool Sha256Stream::AddFilePrefix(const std::wstring& path, std::uint64_t size) {
    unique_hfile file(::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // A file that cannot be opened spoils the digest, and the loop then never runs.
    if (!file) failed_ = true;
    BlockBuffer buffer;
    while (!failed_ && size > 0) {
        const DWORD want = size < kBlockSize ? static_cast<DWORD>(size) : kBlockSize;
        DWORD read = 0;
        // A short read means the file holds fewer than size bytes: size 3 MiB on a 2.5 MiB file
        // reads two full blocks, then wants 1 MiB and gets 0.5 MiB, and fails.
        if (!::ReadFile(file.get(), buffer.get(), want, &read, nullptr) || read != want) {
            failed_ = true;
            break;
        }
        Add(buffer.get(), read);
        size -= read;
    }
    return !failed_;
}

std::vector<unsigned char> Sha256Stream::FinishBytes() {
    DWORD digestLength = 0;
    if (failed_ || !GetDwordProperty(Provider(), BCRYPT_HASH_LENGTH, digestLength)) return {};
    // Marked spent before finishing, so later Add and finish calls yield nothing until Restart.
    failed_ = true;
    std::vector<UCHAR> digest(digestLength, 0);
    if (::BCryptFinishHash(hash_.get(), digest.data(), digestLength, 0) != 0) return {};
    return digest;
}

std::string Sha256Stream::Finish() {
    const std::vector<UCHAR> digest = FinishBytes();
    return digest.empty() ? std::string() : ToLowerHex(digest);
}

bool Sha256Bytes(const void* data, std::uint32_t size, std::uint8_t* digest) {
    Sha256Stream stream;
    stream.Add(data, size);
    const std::vector<unsigned char> bytes = stream.FinishBytes();
    // A SHA-256 digest is 32 bytes; anything else, including the empty failure result, returns
    // false.
    if (bytes.size() != 32) return false;
    std::copy(bytes.begin(), bytes.end(), digest);
    return true;
}

std::string Sha256File(const std::wstring& path, HashProgressSink* sink) {
    Sha256Stream stream;
    unique_hfile file(::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    // -1 when the size cannot be read; it is passed to the sink as is.
    const std::int64_t fileSize = ::GetFileSizeEx(file.get(), &size) ? size.QuadPart : -1;

    BlockBuffer buffer;
    UCHAR* const block = buffer.get();
    std::uint64_t hashed = 0;
    DWORD read = 0;
    // ReadFile reports zero bytes at end of file, which ends the loop; an empty file thus gets the
    // digest of no bytes.
    bool failed = !::ReadFile(file.get(), block, kBlockSize, &read, nullptr);
    while (!failed && read > 0) {
        stream.Add(block, read);
        hashed += read;
        // A sink returning false abandons the digest mid-file; the result is empty, as for a read
        // error.
        if (sink && !sink->OnHashed(hashed, fileSize)) {
            failed = true;
            break;
        }
        failed = !::ReadFile(file.get(), block, kBlockSize, &read, nullptr);
    }
    file.reset();
    if (failed) return {};
    return stream.Finish();
}

}  // namespace varnholt
