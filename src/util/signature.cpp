#include "util/signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "util/handles.h"

namespace varnholt {
namespace {

struct BcryptKeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::BCryptDestroyKey(h); }
};
using unique_bcrypt_key = UniqueResource<BcryptKeyTraits>;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unique_bcrypt_algorithm OpenProvider(const wchar_t* algorithm) {
    unique_bcrypt_algorithm provider;
    if (::BCryptOpenAlgorithmProvider(provider.put(), algorithm, nullptr, 0) != 0) provider.reset();
    return provider;
}

// SHA-256 of `bytes`; empty on any failure.
std::vector<UCHAR> Sha256Of(std::string_view bytes) {
    const unique_bcrypt_algorithm algorithm = OpenProvider(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm) return {};
    DWORD objectLength = 0, digestLength = 0;
    ULONG written = 0;
    if (::BCryptGetProperty(algorithm.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                            sizeof objectLength, &written, 0) != 0 ||
        ::BCryptGetProperty(algorithm.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&digestLength),
                            sizeof digestLength, &written, 0) != 0)
        return {};
    std::vector<UCHAR> object(objectLength);
    unique_bcrypt_hash hash;
    if (::BCryptCreateHash(algorithm.get(), hash.put(), object.data(), objectLength, nullptr, 0, 0) != 0) return {};
    // Hashed in pieces: a ULONG counts at most 4 GiB at a time.
    for (std::size_t offset = 0; offset < bytes.size();) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        if (::BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset)), piece,
                             0) != 0)
            return {};
        offset += piece;
    }
    std::vector<UCHAR> digest(digestLength);
    if (::BCryptFinishHash(hash.get(), digest.data(), digestLength, 0) != 0) return {};
    return digest;
}

}  // namespace

bool ParsePublicKeyHex(std::string_view hex, std::string& key) {
    if (hex.size() != kPublicKeyBytes * 2) return false;
    std::string bytes(kPublicKeyBytes, '\0');
    for (std::size_t i = 0; i < kPublicKeyBytes; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    key = std::move(bytes);
    return true;
}

bool VerifyDocumentSignature(std::string_view document, std::string_view signature, std::string_view publicKey) {
    if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes) return false;
    const unique_bcrypt_algorithm algorithm = OpenProvider(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;

    // The public blob: its header, then X and Y.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + kPublicKeyBytes);
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kPublicKeyBytes / 2)};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, publicKey.data(), kPublicKeyBytes);
    unique_bcrypt_key key;
    if (::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(), blob.data(),
                              static_cast<ULONG>(blob.size()), 0) != 0)
        return false;

    std::vector<UCHAR> digest = Sha256Of(document);
    if (digest.empty()) return false;
    std::vector<UCHAR> raw(signature.begin(), signature.end());
    return ::BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), raw.data(),
                                   static_cast<ULONG>(raw.size()), 0) == 0;
}

}  // namespace varnholt
