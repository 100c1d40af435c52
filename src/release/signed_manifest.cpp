/*
 * Fetches manifest.json and its signature through GetSignedDocument, checked against the built-in
 * release key and capped at kManifestCap.
 */
#include "release/signed_manifest.h"

#include "net/endpoints.h"
#include "net/signed_document.h"
#include "release/manifest.h"

namespace varnholt {

bool DownloadSignedManifest(HttpSession& session, const RetryPolicy& retries, std::string& body,
                            std::wstring& error) {
    const HttpResult result =
        GetSignedDocument(session, retries, ManifestUrl(), L"manifest.json", GetEndpoints().releasePublicKey,
                          L"the update manifest is not signed by the publisher", body, kManifestCap);
    // `error` is set only on failure and keeps its old value on success.
    if (!result.ok) error = result.message;
    return result.ok;
}

}  // namespace varnholt
