#pragma once
// One WinHTTP session for a run of requests: it opens one connection handle
// per server and sends every request of the run on it, so that they share the
// session's pooled keep-alive connections instead of paying a TCP and a TLS
// handshake each. Any number of threads may send requests at the same time.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "net/http.h"
#include "net/http_request.h"
#include "util/handles.h"

namespace varnholt {

class HttpSession {
public:
    explicit HttpSession(const HttpTimeouts& timeouts = HttpTimeouts{}) : timeouts_(timeouts) {}
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Fetches a small document (status 200 only); refuses a body over 4 MiB.
    // On failure `body` may hold part of the body, which callers ignore.
    HttpResult GetToMemory(const std::wstring& url, std::string& body);

    // Streams a body into `download.path` (see FileDownload). On failure the
    // file is deleted, or with `keepPartial` left as far as it was written.
    HttpResult GetToFile(const std::wstring& url, const FileDownload& download);

    // WinHttpConnect calls made so far: one per server used.
    std::uint32_t connectionsOpened();

    // Response heads received so far, whatever their status: none means that
    // no server has answered a request of this session yet.
    std::uint32_t responsesReceived() const { return responses_.load(); }

private:
    struct Connection {
        std::wstring host;
        INTERNET_PORT port;
        unique_hinternet handle;
    };
    // Sends a GET and waits for its head.
    bool Send(const std::wstring& url, const std::wstring& extraHeaders, unique_hinternet& request,
              HttpResult& error);
    HINTERNET ConnectionFor(const HttpUrlParts& parts, HttpResult& error);

    const HttpTimeouts timeouts_;
    CriticalSection lock_;
    unique_hinternet session_;          // guarded by lock_ until opened
    std::list<Connection> connections_;  // guarded by lock_; handles live as long as the session
    std::atomic<std::uint32_t> responses_{0};
};

}  // namespace varnholt
