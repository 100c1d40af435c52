/*
 * Checks ECDSA P-256 signatures over a document's SHA-256 digest with the Windows CNG (BCrypt)
 * calls, and turns a hexadecimal public key into its raw bytes. VerifyDocumentSignature opens the
 * provider, puts a BCRYPT_ECCKEY_BLOB header in front of the 64 key bytes, imports that blob as a
 * key, hashes the document through Sha256Stream, then passes the digest and the raw r-then-s
 * signature to BCryptVerifySignature. Provider and key are held in UniqueResource wrappers, so
 * every early return releases them.
 */
#include "util/signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "util/digest.h"
#include "util/handles.h"

namespace varnholt {
namespace {

struct BcryptKeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::BCryptDestroyKey(h); }
};
using unique_bcrypt_key = UniqueResource<BcryptKeyTraits>;

// Returns -1 for any character that is not a hex digit, and ParsePublicKeyHex rejects the whole
// key for it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unique_bcrypt_algorithm OpenProvider(const wchar_t* algorithm) {
    unique_bcrypt_algorithm provider;
    // Any nonzero NTSTATUS is a failure; the handle is reset so that the caller sees an empty one.
    if (::BCryptOpenAlgorithmProvider(provider.put(), algorithm, nullptr, 0) != 0) provider.reset();
    return provider;
}

// SHA-256 of `bytes`; empty on any failure.
std::vector<UCHAR> Sha256Of(std::string_view bytes) {
    Sha256Stream hash;
    // Hashed in pieces: the stream takes at most 4 GiB at a time.
    for (std::size_t offset = 0; offset < bytes.size();) {
        // Each piece holds at most 2^30 bytes, so a 3 GiB document is added in three pieces.
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        hash.Add(bytes.data() + offset, piece);
        offset += piece;
    }
    return hash.FinishBytes();
}

}  // namespace

bool ParsePublicKeyHex(std::string_view hex, std::string& key) {
    if (hex.size() != kPublicKeyBytes * 2) return false;
    std::string bytes(kPublicKeyBytes, '\0');
    for (std::size_t i = 0; i < kPublicKeyBytes; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high nibble: "3f" gives 3 << 4 | 15 = 63.
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    // The key is assigned only after every digit has been checked.
    key = std::move(bytes);
    return true;
}

bool VerifyDocumentSignature(std::string_view document, std::string_view signature, std::string_view publicKey) {
    if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes) return false;
    const unique_bcrypt_algorithm algorithm = OpenProvider(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;

    // The public blob: its header, then X and Y.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + kPublicKeyBytes);
    // The header's key length is the size of one coordinate: 64 / 2 = 32 bytes.
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kPublicKeyBytes / 2)};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, publicKey.data(), kPublicKeyBytes);
    unique_bcrypt_key key;
    if (::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(), blob.data(),
                              static_cast<ULONG>(blob.size()), 0) != 0)
        return false;

    std::vector<UCHAR> digest = Sha256Of(document);
    if (digest.empty()) return false;
    // The signature is copied because BCryptVerifySignature takes a non-const buffer.
    std::vector<UCHAR> raw(signature.begin(), signature.end());
    return ::BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), raw.data(),
                                   static_cast<ULONG>(raw.size()), 0) == 0;
}

}  // namespace varnholt
