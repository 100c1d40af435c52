/*
 * Fetches a document and, when a public key is given, its ".sig" companion on the same session,
 * both through GetDocumentWithRetries; a signature that arrives but fails verification turns the
 * result into a failure.
 */
#include "net/signed_document.h"

#include "util/log.h"
#include "util/signature.h"

namespace varnholt {

HttpResult GetSignedDocument(HttpSession& session, const RetryPolicy& retries, const std::wstring& url,
                             const std::wstring& name, const std::string& publicKey, const wchar_t* notSignedText,
                             std::string& body) {
    HttpResult result = GetDocumentWithRetries(session, retries, url, name, body);
    if (result.ok && !publicKey.empty()) {
        std::string signature;
        result = GetDocumentWithRetries(session, retries, url + L".sig", name + L".sig", signature);
        if (result.ok && !VerifyDocumentSignature(body, signature, publicKey)) {
            // A short or foreign signature and a changed document read the same.
            LogFormat(L"%ls: its signature arrived but does not verify with the publisher's key", name.c_str());
            // Status 200 tells this apart from transfer failures, which keep their own result and
            // message.
            result = HttpResult{false, 200, notSignedText};
        }
    }
    // Covers every failure, including a failed signature fetch after the body arrived.
    if (!result.ok) body.clear();
    return result;
}

}  // namespace varnholt
