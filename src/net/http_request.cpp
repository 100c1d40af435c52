#include "net/http_request.h"

namespace varnholt {
namespace {

constexpr wchar_t kUserAgent[] = L"VarnholtLauncher/1.0";
constexpr wchar_t kNoCacheHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr int kResolveTimeoutMs = 20000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 60000;

}  // namespace

HttpResult MakeHttpError(const wchar_t* phrase, DWORD code) {
    HttpResult result;
    result.message = phrase;
    result.message += L": ";
    std::wstring text;
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE |
            FORMAT_MESSAGE_FROM_SYSTEM,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    unique_hlocal owner(buffer);
    if (length != 0 && buffer) {
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    }
    if (text.empty()) text = L"error " + std::to_wstring(code);
    result.message += text;
    return result;
}

HttpResult MakeStatusError(std::uint32_t status) {
    HttpResult result;
    result.status = status;
    result.message = status == 404 ? L"the server does not have that file (404)"
                                   : L"the server answered " + std::to_wstring(status);
    return result;
}

bool HttpOpenGet(const std::wstring& url, HttpConnection& connection, HttpResult& error) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
        error = MakeHttpError(L"bad URL", ::GetLastError());
        return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.dwExtraInfoLength != 0) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    connection.session.reset(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
    if (!connection.session) {
        error = MakeHttpError(L"could not start HTTP", ::GetLastError());
        return false;
    }
    ::WinHttpSetTimeouts(connection.session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs,
                         kReceiveTimeoutMs);

    connection.connection.reset(::WinHttpConnect(connection.session.get(), host.c_str(), parts.nPort, 0));
    if (!connection.connection) {
        error = MakeHttpError(L"could not reach the server", ::GetLastError());
        return false;
    }
    connection.request.reset(::WinHttpOpenRequest(connection.connection.get(), L"GET", path.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  secure ? WINHTTP_FLAG_SECURE : 0));
    if (!connection.request) {
        error = MakeHttpError(L"could not build the request", ::GetLastError());
        return false;
    }
    ::WinHttpAddRequestHeaders(connection.request.get(), kNoCacheHeaders, static_cast<DWORD>(-1),
                               WINHTTP_ADDREQ_FLAG_ADD);
    if (!::WinHttpSendRequest(connection.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              0, 0)) {
        // WinHttpConnect only makes a handle; the name lookup and the TCP
        // connect happen here, and those failures mean the server is out of reach.
        const DWORD code = ::GetLastError();
        const bool unreachable = code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED;
        error = MakeHttpError(unreachable ? L"could not reach the server" : L"could not send the request", code);
        return false;
    }
    if (!::WinHttpReceiveResponse(connection.request.get(), nullptr)) {
        error = MakeHttpError(L"no response from the server", ::GetLastError());
        return false;
    }
    return true;
}

bool CheckHttpStatus(const HttpConnection& connection, HttpResult& error) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(connection.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        error = MakeHttpError(L"could not read the response status", ::GetLastError());
        return false;
    }
    if (status != 200) {
        error = MakeStatusError(status);
        return false;
    }
    return true;
}

}  // namespace varnholt
