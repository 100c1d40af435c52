#pragma once
// The lower half of a transfer: open a GET over WinHTTP, check its status,
// read its body without ever waiting for good, and turn failures into phrases.
// Used by the net subsystem and its tests only.
//
// Only <winhttp.h> is included: <wininet.h> declares the same names and the
// two clash under mingw-w64.

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "net/http.h"
#include "net/rate_limit.h"
#include "util/handles.h"

namespace varnholt {

struct WinHttpHandleTraits {
    using Type = HINTERNET;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::WinHttpCloseHandle(h); }
};
using unique_hinternet = UniqueResource<WinHttpHandleTraits>;

// The handles of one request. Members are destroyed in reverse order, so the
// request closes first, then the connection, then the session; handles made
// before a failed opening step are closed all the same.
struct HttpConnection {
    unique_hinternet session;
    unique_hinternet connection;
    unique_hinternet request;
};

struct HttpUrlParts {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query
    bool secure = false;
};

// Cracks an absolute http or https URL; false with "bad URL" in `error`.
bool CrackHttpUrl(const std::wstring& url, HttpUrlParts& parts, HttpResult& error);

// A synchronous WinHTTP session with the user agent and `timeouts` set;
// empty with "could not start HTTP" in `error`.
unique_hinternet OpenHttpSession(const HttpTimeouts& timeouts, HttpResult& error);

// Sends a GET for `parts.path` on `connection` with `extraHeaders` (CR LF
// separated, may be empty), and waits for the head. Unless the address names
// something that never changes (`cacheable`), the no-cache headers go with it
// so that caches on the way ask the server again.
bool SendHttpGet(HINTERNET connection, const HttpUrlParts& parts, const std::wstring& extraHeaders, bool cacheable,
                 const HttpTimeouts& timeouts, unique_hinternet& request, HttpResult& error);

// A GET for `url` on a session and connection of its own, with the default
// timeouts. On false, `error` holds the failure and `connection` whatever
// handles were opened.
bool HttpOpenGet(const std::wstring& url, HttpConnection& connection, HttpResult& error);

// The response status; false with "could not read the response status".
bool QueryHttpStatus(HINTERNET request, DWORD& status, HttpResult& error);

// True for status 200; otherwise `error` is the status error, or the failed
// status query.
bool CheckHttpStatus(const HttpConnection& connection, HttpResult& error);

// A response header as text; empty when the response has none.
std::wstring QueryHttpHeader(HINTERNET request, DWORD infoLevel);

// Announced Content-Length, or -1 when the response has none.
std::int64_t QueryContentLength(HINTERNET request);

// What every read of a session passes: its download limit (none when null)
// and its stop, which ends the transfers in flight (never set when null).
struct ReadGate {
    RateLimit* limit = nullptr;
    const std::atomic<bool>* stopped = nullptr;

    bool Stopped() const { return stopped && stopped->load(); }
};

// Reads a response body piece by piece. Each piece waits at most the receive
// timeout, and a body that brings less than `stallBytes` in `stallMs` ends as
// failed with ERROR_WINHTTP_TIMEOUT, so no read waits for good. Through the
// gate, pieces shrink and wait while a limit is on, and a stop ends the body
// as failed with ERROR_WINHTTP_OPERATION_CANCELLED at the next piece.
class HttpBodyReader {
public:
    enum class Piece { Data, End, Failed };

    HttpBodyReader(HINTERNET request, const HttpTimeouts& timeouts, const ReadGate& gate);
    // Reads at most `capacity` bytes of what has arrived.
    Piece Read(char* buffer, DWORD capacity, DWORD& read);
    DWORD code() const { return code_; }
    // The body ended because the gate's stop was set.
    bool stopped() const { return code_ == ERROR_WINHTTP_OPERATION_CANCELLED; }

private:
    HINTERNET request_;
    ReadGate gate_;
    std::uint32_t stallMs_;
    std::uint32_t stallBytes_;
    DWORD windowStart_;
    std::uint64_t windowBytes_ = 0;
    DWORD code_ = 0;
};

// phrase + ": " + the system text of `code` (or "error N" when there is none).
HttpResult MakeHttpError(const wchar_t* phrase, DWORD code);

// MakeHttpError of a failure that may pass by itself (see HttpResult::transient).
HttpResult MakeTransientError(const wchar_t* phrase, DWORD code);

HttpResult MakeStatusError(std::uint32_t status);

}  // namespace varnholt
