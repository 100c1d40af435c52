#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/signature.h"

using namespace varnholt;

namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Made once with openssl for these tests (the private key was thrown away):
// a document, its signature by one key, and another key.
const std::string kKeyHex =
    "b45d2e08390850cf47a02d51d48f1cbd1de2bd23255ce6ebb1b026f66553f77e"
    "93d7ddcfb3d532b09ac63fe60d5989a4f28fa548f8fd8a229f1deff99e55c468";
const std::string kOtherKeyHex =
    "fba6bf48b0681ef550fa4347a2b184c26d38edc9e5076b294a619f37032c9193"
    "5996d662ad47ead6e8fffec8fc384c557f06d5e3d320ea96d594a20fd6537c8b";
const std::string kDocument = "{\"version\":\"1.0.8\",\"files\":[]}\n";
const std::string kSignature = FromHex(
    "e856046517813b2c1e8f113df41624f0b495a1318ab0098f14e4aed0b0d76c60"
    "7811d93c939173fcc2daa87b4f41ca48d07bd1b0a8f193ed1a8b80861da89e2d");

}  // namespace

TEST(PublicKeyHex, ParsesExactly128HexDigits) {
    std::string key;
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
    const std::string bad[] = {"", kKeyHex.substr(1), longer, badDigit, space};
    for (const std::string& text : bad) {
        std::string untouched = "kept";
        EXPECT_FALSE(ParsePublicKeyHex(text, untouched)) << text;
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
    for (const Case& c : refused) EXPECT_FALSE(VerifyDocumentSignature(c.document, c.signature, c.key)) << c.what;
}
