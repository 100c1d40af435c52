#pragma once
// The manifest as the release publisher signed it. With the publisher's key
// built in, "manifest.json.sig" is fetched beside "manifest.json", on the same
// session, and checked before any byte of the manifest is parsed: a download
// host that was taken over cannot make the launcher install what the
// publisher never signed.

#include <string>

#include "net/http_session.h"

namespace varnholt {

// The manifest's exact bytes. False with the transfer's phrase, or "the update
// manifest is not signed by the publisher", in `error`.
bool DownloadSignedManifest(HttpSession& session, std::string& body, std::wstring& error);

}  // namespace varnholt
