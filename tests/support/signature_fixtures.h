#pragma once
// Documents signed once with openssl for the signature tests. The private key
// was thrown away; only its public half and the signatures are kept.

#include <string>

namespace varnholt::testing {

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

inline const std::string kFixtureKeyHex =
    "b45d2e08390850cf47a02d51d48f1cbd1de2bd23255ce6ebb1b026f66553f77e"
    "93d7ddcfb3d532b09ac63fe60d5989a4f28fa548f8fd8a229f1deff99e55c468";
// A key that signed none of them.
inline const std::string kOtherKeyHex =
    "fba6bf48b0681ef550fa4347a2b184c26d38edc9e5076b294a619f37032c9193"
    "5996d662ad47ead6e8fffec8fc384c557f06d5e3d320ea96d594a20fd6537c8b";

inline const std::string kSignedDocument = "{\"version\":\"1.0.8\",\"files\":[]}\n";
inline const std::string kSignedDocumentSignature = FromHex(
    "e856046517813b2c1e8f113df41624f0b495a1318ab0098f14e4aed0b0d76c60"
    "7811d93c939173fcc2daa87b4f41ca48d07bd1b0a8f193ed1a8b80861da89e2d");

inline const std::string kSignedFeed =
    "{\"releases\":[{\"version\":\"1.0.8\",\"title\":\"Signed notes\",\"blocks\":[{\"type\":\"paragraph\","
    "\"text\":\"Signed by the publisher.\"}]}]}";
inline const std::string kSignedFeedSignature = FromHex(
    "9a984b81fb7729edb3f8370fa0dd6fbe8b2a5716669cc30c57c546c888d0632a"
    "88dfc0f3da8f36f55c8a8a4fef9d0cb5318f58d045a0daacf4fe9c1584e8630a");

inline const std::string kOtherFeed = "{\"releases\":[{\"title\":\"Other notes\"}]}";
inline const std::string kOtherFeedSignature = FromHex(
    "9eb4e7f1e19feb0e037b4813d1cb759adc6dd6483f4bee1331ba776aff889f71"
    "12c34c53f9d9ad9e394e14277538bd6b27f80c823434ffde1491d9b854fd51bb");

}  // namespace varnholt::testing
