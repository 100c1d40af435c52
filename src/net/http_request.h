#pragma once
// The lower half of a transfer: open one GET over WinHTTP, check its status and
// turn failures into phrases. Used by http.cpp and the tests only.
//
// Only <winhttp.h> is included: <wininet.h> declares the same names and the
// two clash under mingw-w64.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <string>

#include "net/http.h"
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

// Sends a GET for `url` and waits for the response head. On false, `error`
// holds the failure and `connection` whatever handles were opened.
bool HttpOpenGet(const std::wstring& url, HttpConnection& connection, HttpResult& error);

// True for status 200; otherwise `error` is the status error, or the failed
// status query.
bool CheckHttpStatus(const HttpConnection& connection, HttpResult& error);

// phrase + ": " + the system text of `code` (or "error N" when there is none).
HttpResult MakeHttpError(const wchar_t* phrase, DWORD code);

HttpResult MakeStatusError(std::uint32_t status);

}  // namespace varnholt
