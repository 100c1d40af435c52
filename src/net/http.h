#pragma once
// GET requests over WinHTTP, into memory (capped) or into a file (streamed,
// with progress, cancellation and resumption). Every outcome is an HttpResult.
// A run that makes many requests to one server keeps one HttpSession for all
// of them, so that they share its connections (http_session.h).

#include <cstdint>
#include <string>

namespace varnholt {

struct HttpResult {
    bool ok = false;
    std::uint32_t status = 0;  // 0 before a status was read; the status for outcomes after a 200 or 206
    std::wstring message;      // empty on success, else a lower-case phrase (with system text)
    std::uint32_t code = 0;    // the system error behind `message`, 0 when there is none
    // A failure that may pass by itself: the connection could not be made,
    // dropped, stalled or timed out, or the server was busy (5xx, 429).
    bool transient = false;
};

// How long a request may wait at each step. Every wait ends, whatever the
// server does: a head that never comes ends with the response timeout, and a
// body that trickles (less than `stallBytes` in `stallMs`) counts as dropped.
struct HttpTimeouts {
    int resolveMs = 20000;
    int connectMs = 30000;
    int sendMs = 30000;
    int receiveMs = 60000;
    int receiveResponseMs = 60000;
    std::uint32_t stallMs = 60000;
    std::uint32_t stallBytes = 1024;
};

class DownloadProgressSink {
public:
    // Bytes of the file so far (kept bytes of a resumed download included)
    // and the announced Content-Length (-1 when absent). Called after every
    // piece read, on the downloading thread. Returning false cancels.
    virtual bool OnBytes(std::uint64_t received, std::int64_t contentLength) = 0;

protected:
    ~DownloadProgressSink() = default;
};

// Sees every byte of a downloaded file in order, as it is written: on the
// writer's observer thread for a large body, on the downloading thread for a
// small one; never on two threads at once.
class WrittenBytesObserver {
public:
    // Before the first byte: the file keeps its first `offset` bytes (a
    // resumed download), or starts empty (0).
    virtual void OnStart(std::uint64_t offset) = 0;
    virtual void OnWritten(const char* data, std::uint32_t size) = 0;

protected:
    ~WrittenBytesObserver() = default;
};

// One file download of HttpSession::GetToFile.
struct FileDownload {
    std::wstring path;
    // Bytes already in `path` to keep: the rest is asked for with a Range
    // request. A server that ignores the range, or answers a range other than
    // the one asked for, gets asked for the whole file instead.
    std::uint64_t resumeFrom = 0;
    // The whole file's size, when known: a body that would make the file
    // larger stops at once; one that ends short of it without a
    // Content-Length counts as cut off. -1: unknown.
    std::int64_t expectedSize = -1;
    // On failure, leave what was written for a later resumption instead of
    // deleting the file.
    bool keepPartial = false;
    // On success, flush the file to disk before returning (an install that
    // moves it into place next needs it whole after a crash).
    bool flush = false;
    // The address names content that never changes under it ("?v=" and the
    // digest): caches may answer without asking the server.
    bool cacheable = false;
    DownloadProgressSink* progress = nullptr;
    WrittenBytesObserver* observer = nullptr;
};

constexpr std::uint32_t kHttpMemoryCap = 4194304;

// One request on a session of its own (for the occasional document of
// another host, like the news feed). Refuses a body over 4 MiB.
HttpResult HttpGetToMemory(const std::wstring& url, std::string& body);

// One file on a session of its own; on any failure no file is left there.
HttpResult HttpGetToFile(const std::wstring& url, const std::wstring& targetPath, DownloadProgressSink& sink);

}  // namespace varnholt
