#include "support/test_endpoints.h"

namespace varnholt {
namespace {
// Nothing answers on port 1: a test that forgot to choose fails fast. No key:
// releases are unsigned unless a test sets one.
Endpoints& Current() {
    static Endpoints endpoints{L"http://127.0.0.1:1/client", L"http://127.0.0.1:1/release-notes.json",
                               L"http://127.0.0.1:1/release-notes", {}};
    return endpoints;
}
}  // namespace

const Endpoints& GetEndpoints() { return Current(); }

void OverrideEndpointsForTesting(Endpoints endpoints) { Current() = std::move(endpoints); }

}  // namespace varnholt
