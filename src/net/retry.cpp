/*
 * Runs a transfer attempt again after growing waits while its failure is transient, and writes the
 * support log's lines for retries and final failures. WithRetries drives the loop and takes each
 * wait from the policy's delaysMs. WaitUnlessStopped ends a wait early once the policy is stopped.
 * GetDocumentWithRetries wraps one in-memory fetch in that loop.
 */
#include "net/retry.h"

#include <winhttp.h>

#include "util/log.h"

namespace varnholt {

RetryPolicy MakeRetryPolicy(const std::uint32_t (&delaysMs)[kMaxRetries], std::function<bool()> stopped) {
    RetryPolicy policy;
    for (int i = 0; i < kMaxRetries; ++i) policy.delaysMs[i] = delaysMs[i];
    policy.stopped = std::move(stopped);
    return policy;
}

bool WaitUnlessStopped(const RetryPolicy& policy, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (policy.Stopped()) return false;
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps between
        // the two reads.
        const DWORD waited = ::GetTickCount() - start;
        if (waited >= milliseconds) return true;
        // Steps of at most 100 ms let a stop be seen quickly; a 250 ms wait sleeps 100, 100, then
        // 50.
        const DWORD rest = milliseconds - waited;
        ::Sleep(rest < 100 ? rest : 100);
    }
}

HttpResult WithRetries(const RetryPolicy& policy, const std::function<HttpResult()>& attempt,
                       const RetryNotice& notice) {
    for (int retries = 0;; ++retries) {
        HttpResult result = attempt();
        // retries counts the retries already made, so with kMaxRetries 3 at most four attempts
        // run, and delaysMs[retries] below is indexed only with 0 to 2 because retries == 3
        // returns first.
        if (result.ok || !result.transient || retries == kMaxRetries || policy.Stopped()) return result;
        const DWORD delay = policy.delaysMs[retries];
        if (notice) notice(result, retries + 1, delay);
        // A stop during the wait returns the failure just seen, with no further attempt.
        if (!WaitUnlessStopped(policy, delay)) return result;
    }
}

void LogRetry(const std::wstring& name, const HttpResult& failure, int retry) {
    LogFormat(L"%ls: %ls (system error %u, status %u) - retry %d of %d", name.c_str(), failure.message.c_str(),
              failure.code, failure.status, retry, kMaxRetries);
}

void LogTransferFailure(const std::wstring& name, const HttpResult& failure) {
    LogFormat(L"%ls: %ls (system error %u, status %u)", name.c_str(), failure.message.c_str(), failure.code,
              failure.status);
}

// Wine's WinHTTP reports a response that never came with the socket's own
// code instead of its own timeout code.
bool HostLooksDown(const HttpResult& failure, const HttpSession& session) {
    const bool timedOut = failure.code == ERROR_WINHTTP_TIMEOUT || failure.code == WSAETIMEDOUT;
    return !failure.ok && failure.status == 0 && timedOut && session.responsesReceived() == 0;
}

HttpResult GetDocumentWithRetries(HttpSession& session, const RetryPolicy& policy, const std::wstring& url,
                                  const std::wstring& name, std::string& body, std::uint32_t cap) {
    const HttpResult result = WithRetries(
        policy,
        [&] {
            HttpResult result = session.GetToMemory(url, body, cap);
            // Clearing transient makes WithRetries return this failure at once instead of waiting
            // through more timeouts.
            if (HostLooksDown(result, session)) result.transient = false;
            return result;
        },
        [&](const HttpResult& failure, int retry, DWORD) { LogRetry(name, failure, retry); });
    if (!result.ok) LogTransferFailure(name, result);
    return result;
}

}  // namespace varnholt
