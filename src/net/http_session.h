#pragma once
// One WinHTTP session for a run of requests: it opens one connection handle
// per server and sends every request of the run on it, so that they share the
// session's pooled keep-alive connections instead of paying a TCP and a TLS
// handshake each. Any number of threads may send requests at the same time.
// Every body read of the session passes its gate: the download limit shared
// by all its transfers, and the stop that ends those in flight.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "net/http.h"
#include "net/http_request.h"
#include "net/rate_limit.h"
#include "util/handles.h"

namespace varnholt {

class HttpSession {
public:
    // `limit` (may be null: no limit) must outlive the session.
    explicit HttpSession(const HttpTimeouts& timeouts = HttpTimeouts{}, RateLimit* limit = nullptr)
        : timeouts_(timeouts), limit_(limit) {}
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Fetches a small document (status 200 only); refuses a body over `cap`
    // bytes. On failure `body` may hold part of the body, which callers ignore.
    HttpResult GetToMemory(const std::wstring& url, std::string& body, std::uint32_t cap = kHttpMemoryCap);

    // Streams a body into `download.path` (see FileDownload). On failure the
    // file is deleted, or with `keepPartial` left as far as it was written.
    HttpResult GetToFile(const std::wstring& url, const FileDownload& download);

    // The bytes [first, end) of what `url` names, which never changes (caches
    // may answer), handed to `sink` as they arrive; false from it stops the
    // transfer ("cancelled"). The answer must be a 206 of exactly those bytes,
    // or of fewer from `first` on (the caller asks again for the rest); a 200
    // with the whole file, another range, or a body longer than announced is
    // refused without reading on.
    using RangeSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    HttpResult GetRange(const std::wstring& url, std::uint64_t first, std::uint64_t end, const RangeSink& sink);

    // WinHttpConnect calls made so far: one per server used.
    std::uint32_t connectionsOpened();

    // Response heads received so far, whatever their status: none means that
    // no server has answered a request of this session yet.
    std::uint32_t responsesReceived() const { return responses_.load(); }

    // Any thread: every transfer in flight ends at its next piece (or its
    // next wait for the limit) with "cancelled", keeping what it wrote, and
    // new requests are refused with "cancelled" until CloseConnections. A
    // request still waiting for a server that sends nothing ends with its
    // receive or stall timeout: WinHTTP cannot interrupt that wait.
    void StopTransfers() { stopped_.store(true); }
    bool transfersStopped() const { return stopped_.load(); }

    // Once no request is in flight: closes the connections and the WinHTTP
    // session, so that nothing stays open to the server, and takes requests
    // again (on new connections) from then on.
    void CloseConnections();

private:
    struct Connection {
        std::wstring host;
        INTERNET_PORT port;
        unique_hinternet handle;
    };
    // Sends a GET and waits for its head.
    bool Send(const std::wstring& url, const std::wstring& extraHeaders, bool cacheable, unique_hinternet& request,
              HttpResult& error);
    HINTERNET ConnectionFor(const HttpUrlParts& parts, HttpResult& error);
    ReadGate Gate() const { return ReadGate{limit_, &stopped_}; }

    const HttpTimeouts timeouts_;
    RateLimit* const limit_;
    std::atomic<bool> stopped_{false};
    CriticalSection lock_;
    unique_hinternet session_;          // guarded by lock_ until opened
    std::list<Connection> connections_;  // guarded by lock_; handles live as long as the session
    std::atomic<std::uint32_t> responses_{0};
};

}  // namespace varnholt
