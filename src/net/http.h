#pragma once
// One GET per call over WinHTTP, into memory (capped) or into a file (streamed,
// with progress and cancellation). Every outcome is an HttpResult.

#include <cstdint>
#include <string>

namespace varnholt {

struct HttpResult {
    bool ok = false;
    std::uint32_t status = 0;  // 0 before a status was read; 200 for outcomes after a 200
    std::wstring message;      // empty on success, else a lower-case phrase (with system text)
};

class DownloadProgressSink {
public:
    // Bytes written so far for this file and the announced Content-Length (-1
    // when absent). Returning false cancels the transfer.
    virtual bool OnBytes(std::uint64_t received, std::int64_t contentLength) = 0;

protected:
    ~DownloadProgressSink() = default;
};

constexpr std::uint32_t kHttpMemoryCap = 4194304;

// Fetches a small document; refuses a body over 4 MiB.
HttpResult HttpGetToMemory(const std::wstring& url, std::string& body);

// Streams a body to `targetPath`; on any failure no file is left there.
HttpResult HttpGetToFile(const std::wstring& url, const std::wstring& targetPath, DownloadProgressSink& sink);

}  // namespace varnholt
