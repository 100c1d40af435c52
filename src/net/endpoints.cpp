#include "net/endpoints.h"

#include "varnholt_config.h"

namespace varnholt {

const Endpoints& GetEndpoints() {
    static const Endpoints endpoints{VARNHOLT_DOWNLOAD_BASE_URL, VARNHOLT_NEWS_FEED_URL, VARNHOLT_NEWS_PAGE_URL};
    return endpoints;
}

}  // namespace varnholt
