#pragma once
// A small document and, when the build knows the release publisher's key,
// the signature the publisher put beside it (the document's address followed
// by ".sig"), fetched on one session, each with the transfer retries. Only a
// signature that arrived and does not verify makes the document "not signed";
// one that could not be fetched keeps the transfer's phrase, and the support
// log says which happened.

#include <string>

#include "net/http_session.h"
#include "net/retry.h"

namespace varnholt {

// `name` labels the document in the support log; `notSignedText` is the
// failure's phrase when the signature does not verify (status 200). An empty
// `publicKey` fetches the document alone. On failure `body` is emptied.
HttpResult GetSignedDocument(HttpSession& session, const RetryPolicy& retries, const std::wstring& url,
                             const std::wstring& name, const std::string& publicKey, const wchar_t* notSignedText,
                             std::string& body);

}  // namespace varnholt
