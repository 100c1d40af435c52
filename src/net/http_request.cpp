/*
 * Builds the WinHTTP steps of a GET and turns every failure into an HttpResult. A request goes
 * through CrackHttpUrl, OpenHttpSession, WinHttpConnect and SendHttpGet in that order, then
 * QueryHttpStatus or CheckHttpStatus, and only then is its body read piece by piece through
 * HttpBodyReader. HttpOpenGet chains the first steps with default timeouts, no extra headers and
 * no caching. Error messages join a short phrase to the system's text for the code, and the
 * transient flag marks failures that may pass by themselves.
 */
#include "net/http_request.h"

#include <cstdlib>

namespace varnholt {
namespace {

constexpr wchar_t kUserAgent[] = L"VarnholtLauncher/1.0";
// Sent with every request not marked cacheable, so that caches on the way ask the server instead
// of answering from a stored copy.
constexpr wchar_t kNoCacheHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";

// Certificate and TLS failures do not pass by waiting; a retry only repeats them.
bool IsSecureChannelFailure(DWORD code) {
    return code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
           (code >= ERROR_WINHTTP_SECURE_CERT_DATE_INVALID && code <= ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE) ||
           code == ERROR_WINHTTP_SECURE_INVALID_CA || code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
}

}  // namespace

// The text is looked up in winhttp.dll's message table as well as the system's, since WinHTTP
// codes are defined in that module. Status stays 0 and transient false; the Make*Error variants
// below adjust those.
HttpResult MakeHttpError(const wchar_t* phrase, DWORD code) {
    HttpResult result;
    result.message = phrase;
    result.message += L": ";
    result.code = code;
    std::wstring text;
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE |
            FORMAT_MESSAGE_FROM_SYSTEM,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FormatMessageW allocated the buffer itself; owner takes it so it is released on every path
    // out.
    unique_hlocal owner(buffer);
    if (length != 0 && buffer) {
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    }
    // A code with no known text still gives a readable message, e.g. phrase "bad URL" and code
    // 87654 give "bad URL: error 87654".
    if (text.empty()) text = L"error " + std::to_wstring(code);
    result.message += text;
    return result;
}

HttpResult MakeTransientError(const wchar_t* phrase, DWORD code) {
    HttpResult result = MakeHttpError(phrase, code);
    result.transient = true;
    return result;
}

// Carries no system code. A 503 reads "the server answered 503" and is transient, like 429 and
// every other 5xx; a 403 is not.
HttpResult MakeStatusError(std::uint32_t status) {
    HttpResult result;
    result.status = status;
    result.message = status == 404 ? L"the server does not have that file (404)"
                                   : L"the server answered " + std::to_wstring(status);
    result.transient = status >= 500 || status == 429;
    return result;
}

bool CrackHttpUrl(const std::wstring& url, HttpUrlParts& parts, HttpResult& error) {
    URL_COMPONENTS cracked{};
    cracked.dwStructSize = sizeof cracked;
    cracked.dwSchemeLength = static_cast<DWORD>(-1);
    cracked.dwHostNameLength = static_cast<DWORD>(-1);
    cracked.dwUrlPathLength = static_cast<DWORD>(-1);
    cracked.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &cracked)) {
        error = MakeHttpError(L"bad URL", ::GetLastError());
        return false;
    }
    parts.host.assign(cracked.lpszHostName, cracked.dwHostNameLength);
    parts.path.assign(cracked.lpszUrlPath, cracked.dwUrlPathLength);
    if (cracked.dwExtraInfoLength != 0) parts.path.append(cracked.lpszExtraInfo, cracked.dwExtraInfoLength);
    parts.port = cracked.nPort;
    parts.secure = cracked.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

// On failure the returned handle is empty and error is filled; callers test the handle, not error.
unique_hinternet OpenHttpSession(const HttpTimeouts& timeouts, HttpResult& error) {
    unique_hinternet session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        error = MakeHttpError(L"could not start HTTP", ::GetLastError());
        return session;
    }
    ::WinHttpSetTimeouts(session.get(), timeouts.resolveMs, timeouts.connectMs, timeouts.sendMs, timeouts.receiveMs);
    // The receive timeout does not cover the wait for the response head
    // everywhere (Wine's does not); this one does.
    DWORD headWait = static_cast<DWORD>(timeouts.receiveResponseMs);
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headWait, sizeof headWait);
    return session;
}

// Replaces request even on failure, closing any handle it held. Returns only once the response
// head has arrived, so status and headers can be queried next.
bool SendHttpGet(HINTERNET connection, const HttpUrlParts& parts, const std::wstring& extraHeaders, bool cacheable,
                 const HttpTimeouts& timeouts, unique_hinternet& request, HttpResult& error) {
    request.reset(::WinHttpOpenRequest(connection, L"GET", parts.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        error = MakeHttpError(L"could not build the request", ::GetLastError());
        return false;
    }
    DWORD headWait = static_cast<DWORD>(timeouts.receiveResponseMs);
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headWait, sizeof headWait);
    // kNoCacheHeaders ends in CRLF, so the caller's headers, such as a Range line for a resumed
    // download, can follow it directly.
    const std::wstring headers = (cacheable ? L"" : kNoCacheHeaders) + extraHeaders;
    if (!headers.empty())
        ::WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        // WinHttpConnect only makes a handle; the name lookup and the TCP
        // connect happen here, and those failures mean the server is out of reach.
        const DWORD code = ::GetLastError();
        const bool unreachable = code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED;
        error = MakeTransientError(unreachable ? L"could not reach the server" : L"could not send the request", code);
        // Overrides the flag MakeTransientError set: any send failure may be retried except a
        // certificate or TLS one, whichever phrase it got.
        error.transient = !IsSecureChannelFailure(code);
        return false;
    }
    // The request went out; a failure now is a dropped connection or the head timeout, both
    // transient.
    if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
        error = MakeTransientError(L"no response from the server", ::GetLastError());
        return false;
    }
    return true;
}

// The handles stay in connection for the caller to read status and body; on failure the ones made
// so far stay there too.
bool HttpOpenGet(const std::wstring& url, HttpConnection& connection, HttpResult& error) {
    HttpUrlParts parts;
    if (!CrackHttpUrl(url, parts, error)) return false;
    const HttpTimeouts timeouts;
    connection.session = OpenHttpSession(timeouts, error);
    if (!connection.session) return false;
    // Marked transient and phrased like an unreachable server, as in SendHttpGet.
    connection.connection.reset(::WinHttpConnect(connection.session.get(), parts.host.c_str(), parts.port, 0));
    if (!connection.connection) {
        error = MakeTransientError(L"could not reach the server", ::GetLastError());
        return false;
    }
    return SendHttpGet(connection.connection.get(), parts, L"", false, timeouts, connection.request, error);
}

// On failure status is left as it was and the error is transient.
bool QueryHttpStatus(HINTERNET request, DWORD& status, HttpResult& error) {
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        error = MakeTransientError(L"could not read the response status", ::GetLastError());
        return false;
    }
    return true;
}

// Only 200 passes; any other status, 206 included, becomes MakeStatusError's result.
bool CheckHttpStatus(const HttpConnection& connection, HttpResult& error) {
    DWORD status = 0;
    if (!QueryHttpStatus(connection.request.get(), status, error)) return false;
    if (status != 200) {
        error = MakeStatusError(status);
        return false;
    }
    return true;
}

// The size passed is one character short of the buffer, so the zeroed last character always ends
// the text. An absent header, or one too long for 127 characters, gives empty text.
std::wstring QueryHttpHeader(HINTERNET request, DWORD infoLevel) {
    wchar_t text[128] = {};
    DWORD size = sizeof text - sizeof text[0];
    if (!::WinHttpQueryHeaders(request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX))
        return {};
    return text;
}

std::int64_t QueryContentLength(HINTERNET request) {
    const std::wstring text = QueryHttpHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
    // An absent header gives -1, as DownloadProgressSink expects; text that is not a number
    // converts to 0.
    return text.empty() ? -1 : _wtoi64(text.c_str());
}

// The stall window opens at construction, so the wait before the first piece counts against
// stallMs.
HttpBodyReader::HttpBodyReader(HINTERNET request, const HttpTimeouts& timeouts, const ReadGate& gate)
    : request_(request),
      gate_(gate),
      stallMs_(timeouts.stallMs),
      stallBytes_(timeouts.stallBytes),
      windowStart_(::GetTickCount()) {}

// Asks for what has arrived first, then reads no more than that: a read of a
// larger size may wait for the rest, and the stall check would never run.
HttpBodyReader::Piece HttpBodyReader::Read(char* buffer, DWORD capacity, DWORD& read) {
    read = 0;
    if (gate_.Stopped()) {
        code_ = ERROR_WINHTTP_OPERATION_CANCELLED;
        return Piece::Failed;
    }
    // With a limit in the gate, the piece is capped to the size that limit allows.
    if (gate_.limit) capacity = gate_.limit->ReadSize(capacity);
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request_, &available)) {
        code_ = ::GetLastError();
        return Piece::Failed;
    }
    // Nothing left to read means the body is complete.
    if (available == 0) return Piece::End;
    if (!::WinHttpReadData(request_, buffer, available < capacity ? available : capacity, &read)) {
        code_ = ::GetLastError();
        return Piece::Failed;
    }
    if (read == 0) return Piece::End;
    // Bytes read before a stop still count; the stop shows at the next piece.
    if (gate_.limit) gate_.limit->Spend(read, [this] { return gate_.Stopped(); });
    windowBytes_ += read;
    const DWORD now = ::GetTickCount();
    // Every stallBytes received restart the window. With the defaults, pieces of 300, 300 and 300
    // bytes, the last one 61 s after the window opened, total 900 < 1024 and fail with the timeout
    // code. The unsigned subtraction stays right across GetTickCount's wrap.
    if (windowBytes_ >= stallBytes_) {
        windowStart_ = now;
        windowBytes_ = 0;
    } else if (now - windowStart_ >= stallMs_) {
        code_ = ERROR_WINHTTP_TIMEOUT;
        return Piece::Failed;
    }
    return Piece::Data;
}

}  // namespace varnholt
