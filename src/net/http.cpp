#include "net/http.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "net/http_request.h"
#include "util/paths.h"

namespace varnholt {
namespace {

constexpr DWORD kMemoryChunk = 32768;
constexpr DWORD kFileChunk = 262144;

HttpResult Success() { return HttpResult{true, 200, {}}; }

// Announced Content-Length, or -1 when the response has none.
std::int64_t QueryContentLength(HINTERNET request) {
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                               WINHTTP_NO_HEADER_INDEX))
        return -1;
    return _wtoi64(text);
}

// A body that ends before its announced length was cut off. Wine's WinHTTP
// reports a connection closed early as a normal end of the body; counting the
// bytes makes that a failure everywhere instead of a short "success".
bool EndedEarly(std::uint64_t received, std::int64_t contentLength) {
    return contentLength >= 0 && received < static_cast<std::uint64_t>(contentLength);
}

enum class BodyEnd { Complete, ReadFailed, Stopped };

// Reads the response body in pieces of at most `chunkSize` bytes and hands
// each to `consume` (data, size) -> bool until the body ends or `consume`
// returns false. On ReadFailed, `code` holds the WinHTTP error.
template <typename Consume>
BodyEnd ReadBody(HINTERNET request, DWORD chunkSize, DWORD& code, Consume consume) {
    std::vector<char> chunk(chunkSize);
    for (;;) {
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request, &available)) {
            code = ::GetLastError();
            return BodyEnd::ReadFailed;
        }
        if (available == 0) return BodyEnd::Complete;
        DWORD read = 0;
        if (!::WinHttpReadData(request, chunk.data(), std::min(available, chunkSize), &read)) {
            code = ::GetLastError();
            return BodyEnd::ReadFailed;
        }
        if (read == 0) return BodyEnd::Complete;
        if (!consume(chunk.data(), read)) return BodyEnd::Stopped;
    }
}

}  // namespace

HttpResult HttpGetToMemory(const std::wstring& url, std::string& body) {
    HttpConnection connection;
    HttpResult result;
    if (!HttpOpenGet(url, connection, result) || !CheckHttpStatus(connection, result)) return result;

    const std::int64_t contentLength = QueryContentLength(connection.request.get());
    body.clear();
    DWORD code = 0;
    const BodyEnd end = ReadBody(connection.request.get(), kMemoryChunk, code, [&](const char* data, DWORD size) {
        if (body.size() + size > kHttpMemoryCap) return false;
        body.append(data, size);
        return true;
    });
    if (end == BodyEnd::ReadFailed) return MakeHttpError(L"the connection dropped", code);
    if (end == BodyEnd::Stopped) return HttpResult{false, 200, L"the response was larger than expected"};
    if (EndedEarly(body.size(), contentLength))
        return MakeHttpError(L"the connection dropped", ERROR_WINHTTP_CONNECTION_ERROR);
    return Success();
}

HttpResult HttpGetToFile(const std::wstring& url, const std::wstring& targetPath, DownloadProgressSink& sink) {
    HttpConnection connection;
    HttpResult result;
    if (!HttpOpenGet(url, connection, result) || !CheckHttpStatus(connection, result)) return result;
    const std::int64_t contentLength = QueryContentLength(connection.request.get());

    CreateParentDirs(targetPath);
    unique_hfile file(::CreateFileW(targetPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return MakeHttpError(L"could not write the file", ::GetLastError());

    result = Success();
    std::uint64_t received = 0;
    DWORD code = 0;
    const BodyEnd end = ReadBody(connection.request.get(), kFileChunk, code, [&](const char* data, DWORD size) {
        DWORD written = 0;
        if (!::WriteFile(file.get(), data, size, &written, nullptr) || written != size) {
            result = MakeHttpError(L"could not write to disk (is it full?)", ::GetLastError());
            return false;
        }
        received += size;
        if (!sink.OnBytes(received, contentLength)) {
            result = HttpResult{false, 200, L"cancelled"};
            return false;
        }
        return true;
    });
    if (end == BodyEnd::ReadFailed) result = MakeHttpError(L"the download stopped early", code);
    if (result.ok && EndedEarly(received, contentLength))
        result = MakeHttpError(L"the download stopped early", ERROR_WINHTTP_CONNECTION_ERROR);
    file.reset();
    if (!result.ok) ::DeleteFileW(targetPath.c_str());
    result.status = 200;
    return result;
}

}  // namespace varnholt
