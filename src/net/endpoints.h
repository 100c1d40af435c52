#pragma once
// The server addresses. Each program links exactly one definition of
// GetEndpoints: the launcher's compiles in the configured addresses
// (endpoints.cpp), the end-to-end build compiles in its local server's, and
// the tests' can be pointed at the local test server (tests/support).

#include <string>

namespace varnholt {

struct Endpoints {
    std::wstring downloadBaseUrl;  // path "/client", no trailing slash
    std::wstring newsFeedUrl;      // path "/release-notes.json"
    std::wstring newsPageUrl;      // path "/release-notes"
};

const Endpoints& GetEndpoints();

}  // namespace varnholt
