/*
 * Downloads the manifest and, when a publisher key is built in, its detached signature. The body
 * is accepted only if that signature verifies.
 */
#include "update/signed_manifest.h"

#include "net/endpoints.h"
#include "update/manifest.h"
#include "util/signature.h"

namespace varnholt {

bool DownloadSignedManifest(HttpSession& session, std::string& body, std::wstring& error) {
    const HttpResult result = session.GetToMemory(ManifestUrl(), body);
    if (!result.ok) {
        error = result.message;
        return false;
    }
    const std::string& key = GetEndpoints().releasePublicKey;
    // An empty key skips verification, and the body is accepted as downloaded.
    if (key.empty()) return true;
    // A missing, short or foreign signature all read the same to the player.
    std::string signature;
    if (session.GetToMemory(ManifestUrl() + L".sig", signature).ok && VerifyDocumentSignature(body, signature, key))
        return true;
    // Cleared so the caller holds no unverified bytes.
    body.clear();
    error = L"the update manifest is not signed by the publisher";
    return false;
}

}  // namespace varnholt
