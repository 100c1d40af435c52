#pragma once
// The manifest as the release publisher signed it. With the publisher's key
// built in, "manifest.json.sig" is fetched beside "manifest.json", on the same
// session, and checked before any byte of the manifest is parsed: a download
// host that was taken over cannot make the launcher install what the
// publisher never signed.

#include <string>

#include "net/http_session.h"
#include "net/retry.h"

namespace varnholt {

// The manifest's exact bytes. Each of the two documents is retried as a file
// is (`retries`). False with `error` holding the transfer's phrase when either
// could not be fetched, or "the update manifest is not signed by the
// publisher" when the signature arrived and does not verify; the support log
// says which.
bool DownloadSignedManifest(HttpSession& session, const RetryPolicy& retries, std::string& body,
                            std::wstring& error);

}  // namespace varnholt
