#pragma once
// The tests' definition of GetEndpoints: addresses a test sets itself, so that
// they can name the local test server's ports, which are known only at run time.

#include "net/endpoints.h"

namespace varnholt {

// Replaces the addresses for the rest of the process. Call before any worker
// thread starts.
void OverrideEndpointsForTesting(Endpoints endpoints);

}  // namespace varnholt
