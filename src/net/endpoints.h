#pragma once
// The server addresses compiled into the launcher. Tests point them at the
// local test server; the product never changes them.

#include <string>

namespace varnholt {

struct Endpoints {
    std::wstring downloadBaseUrl;  // path "/client", no trailing slash
    std::wstring newsFeedUrl;      // path "/release-notes.json"
    std::wstring newsPageUrl;      // path "/release-notes"
};

const Endpoints& GetEndpoints();

// Test builds only: replaces the addresses for the rest of the process. Call
// before any worker thread starts.
void OverrideEndpointsForTesting(Endpoints endpoints);

}  // namespace varnholt
