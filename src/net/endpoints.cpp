#include "net/endpoints.h"

#include "varnholt_config.h"

namespace varnholt {
namespace {
Endpoints& Current() {
    static Endpoints endpoints{VARNHOLT_DOWNLOAD_BASE_URL, VARNHOLT_NEWS_FEED_URL, VARNHOLT_NEWS_PAGE_URL};
    return endpoints;
}
}  // namespace

const Endpoints& GetEndpoints() { return Current(); }

void OverrideEndpointsForTesting(Endpoints endpoints) { Current() = std::move(endpoints); }

}  // namespace varnholt
