/*
 * Tests hex parsing of the public key and signature checks against fixture data: a fixture key, a
 * document signed under it, that signature, and another key. ParsePublicKeyHex must take exactly
 * 128 hex digits in either case and leave its output untouched when it refuses.
 * VerifyDocumentSignature must accept only the exact document with the exact signature under the
 * signing key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/signature_fixtures.h"
#include "util/signature.h"

using namespace varnholt;

using varnholt::testing::FromHex;
using varnholt::testing::kFixtureKeyHex;
using varnholt::testing::kOtherKeyHex;

namespace {
const std::string& kKeyHex = kFixtureKeyHex;
const std::string& kDocument = varnholt::testing::kSignedDocument;
const std::string& kSignature = varnholt::testing::kSignedDocumentSignature;
}  // namespace

TEST(PublicKeyHex, ParsesExactly128HexDigits) {
    std::string key;
    // 128 hex digits decode to the same 64 bytes FromHex gives.
    ASSERT_TRUE(ParsePublicKeyHex(kKeyHex, key));
    EXPECT_EQ(key, FromHex(kKeyHex));
    std::string upper = kKeyHex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string again;
    ASSERT_TRUE(ParsePublicKeyHex(upper, again));
    EXPECT_EQ(again, key);

    std::string longer = kKeyHex;
    longer.push_back('0');
    std::string badDigit = kKeyHex;
    badDigit[0] = 'g';
    std::string space = kKeyHex;
    space.back() = ' ';
    // Each must be refused: empty, 127 digits, 129 digits, a non-hex first digit, and a space in
    // place of the last digit.
    const std::string bad[] = {"", kKeyHex.substr(1), longer, badDigit, space};
    for (const std::string& text : bad) {
        std::string untouched = "kept";
        EXPECT_FALSE(ParsePublicKeyHex(text, untouched)) << text;
        // The output still holds "kept" after each refusal, so parsing writes only on success.
        EXPECT_EQ(untouched, "kept");
    }
}

TEST(DocumentSignature, OnlyTheSignedBytesUnderTheSigningKeyVerify) {
    const std::string key = FromHex(kKeyHex);
    EXPECT_TRUE(VerifyDocumentSignature(kDocument, kSignature, key));

    std::string changed = kDocument;
    changed[12] = '9';  // one byte of the document
    std::string longer = kDocument;
    longer.push_back(' ');
    std::string longSignature = kSignature;
    longSignature.push_back('\0');
    std::string flipped = kSignature;
    flipped[40] ^= 0x01;  // one bit of s
    std::string zeroKey(kPublicKeyBytes, '\0');  // not a point of the curve
    struct Case {
        const char* what;
        std::string document, signature, key;
    };
    // Each row changes exactly one input from the good triple. The 63-byte cuts leave the
    // signature and the key one byte short.
    const Case refused[] = {
        {"a changed document", changed, kSignature, key},
        {"a document with a byte added", longer, kSignature, key},
        {"a changed signature", kDocument, flipped, key},
        {"a truncated signature", kDocument, kSignature.substr(0, 63), key},
        {"a signature too long", kDocument, longSignature, key},
        {"no signature", kDocument, "", key},
        {"another key", kDocument, kSignature, FromHex(kOtherKeyHex)},
        {"a key that is no point", kDocument, kSignature, zeroKey},
        {"a short key", kDocument, kSignature, key.substr(0, 63)},
        {"an empty key", kDocument, kSignature, ""},
    };
    // Every row must fail, whether the document, the signature or the key is the input that was
    // changed.
    for (const Case& c : refused) EXPECT_FALSE(VerifyDocumentSignature(c.document, c.signature, c.key)) << c.what;
}
