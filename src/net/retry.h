#pragma once
// Trying a transfer again when its failure may pass by itself (a dropped or
// refused connection, a stalled body, a busy server): after each of a few
// growing waits, for as long as whoever asked still wants the result. Every
// transfer of the launcher, file or document, is retried by this one rule.

#include <windows.h>

#include <cstdint>
#include <functional>

#include "net/http.h"
#include "net/http_session.h"

namespace varnholt {

inline constexpr int kMaxRetries = 3;

struct RetryPolicy {
    // The waits before the first, second and third retry.
    std::uint32_t delaysMs[kMaxRetries] = {1000, 2000, 4000};
    // True once the result is no longer wanted (a closing window, a run that
    // failed elsewhere): no further attempt, and a wait ends within 100 ms.
    std::function<bool()> stopped;

    bool Stopped() const { return stopped && stopped(); }
};

RetryPolicy MakeRetryPolicy(const std::uint32_t (&delaysMs)[kMaxRetries], std::function<bool()> stopped);

// Told before each retry's wait: the failure, the retry's number (1 to
// kMaxRetries) and the wait in milliseconds.
using RetryNotice = std::function<void(const HttpResult& failure, int retry, DWORD delayMs)>;

// Calls `attempt` until it succeeds, fails in a way that waiting cannot mend
// (not HttpResult::transient), has failed 1 + kMaxRetries times, or the
// policy is stopped; returns the last attempt's result.
HttpResult WithRetries(const RetryPolicy& policy, const std::function<HttpResult()>& attempt,
                       const RetryNotice& notice = {});

// A request that waited out its whole timeout on a session whose server has
// answered nothing yet: the host is down, not busy, and three more such waits
// would only keep the player waiting minutes for the same end. Not retried.
bool HostLooksDown(const HttpResult& failure, const HttpSession& session);

// A small document (HttpSession::GetToMemory, at most `cap` bytes) with its
// retries. Each retry, and a failure at the end, goes to the support log
// under `name`.
HttpResult GetDocumentWithRetries(HttpSession& session, const RetryPolicy& policy, const std::wstring& url,
                                  const std::wstring& name, std::string& body, std::uint32_t cap = kHttpMemoryCap);

// The support log's lines for a transfer of `name` (a path, a document):
// a failure that is retried, and the failure it ended with.
void LogRetry(const std::wstring& name, const HttpResult& failure, int retry);
void LogTransferFailure(const std::wstring& name, const HttpResult& failure);

// Sleeps in short steps; false as soon as the policy is stopped.
bool WaitUnlessStopped(const RetryPolicy& policy, DWORD milliseconds);

}  // namespace varnholt
