#include "net/endpoints.h"

#include "util/signature.h"
#include "varnholt_config.h"

namespace varnholt {

const Endpoints& GetEndpoints() {
    static const Endpoints endpoints = [] {
        Endpoints configured{VARNHOLT_DOWNLOAD_BASE_URL, VARNHOLT_NEWS_FEED_URL, VARNHOLT_NEWS_PAGE_URL, {}};
        // The build refuses a malformed key, so this fails only for none.
        ParsePublicKeyHex(VARNHOLT_RELEASE_PUBLIC_KEY, configured.releasePublicKey);
        return configured;
    }();
    return endpoints;
}

}  // namespace varnholt
