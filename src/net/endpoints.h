#pragma once
// The server addresses, and the key that signs what they serve. Each program
// links exactly one definition of GetEndpoints: the launcher's compiles in the
// configured values (endpoints.cpp), the end-to-end build compiles in its
// local server's, and the tests' can be pointed at the local test server
// (tests/support).

#include <string>

namespace varnholt {

struct Endpoints {
    std::wstring downloadBaseUrl;  // path "/client", no trailing slash
    std::wstring newsFeedUrl;      // path "/release-notes.json"
    std::wstring newsPageUrl;      // path "/release-notes"
    // The release publisher's public key, X then Y of P-256 (64 bytes); empty
    // only in a build configured to accept unsigned releases.
    std::string releasePublicKey;
};

const Endpoints& GetEndpoints();

}  // namespace varnholt
