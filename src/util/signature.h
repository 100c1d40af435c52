#pragma once
// Checking that a document holds exactly the bytes the release publisher
// signed: ECDSA over the P-256 curve and SHA-256, with the publisher's public
// key built into the launcher. Whoever controls the download host can then
// withhold or replay releases, but cannot make the launcher accept bytes the
// publisher never signed.

#include <cstddef>
#include <string>
#include <string_view>

namespace varnholt {

constexpr std::size_t kPublicKeyBytes = 64;  // X then Y, 32 bytes each, big-endian
constexpr std::size_t kSignatureBytes = 64;  // r then s, 32 bytes each, big-endian

// 128 hexadecimal digits (either case) into the 64 key bytes; false, leaving
// `key` untouched, for anything else.
bool ParsePublicKeyHex(std::string_view hex, std::string& key);

// True only when `signature` is a valid signature of exactly `document` under
// `publicKey`; a key or signature of the wrong size, a key that is not a point
// of the curve, or a failing provider all give false.
bool VerifyDocumentSignature(std::string_view document, std::string_view signature, std::string_view publicKey);

}  // namespace varnholt
