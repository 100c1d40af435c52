/*
 * Implements the session's GET requests: a shared WinHTTP session opened on first use, one
 * connection handle per host and port, and three ways to take a body. Every request goes through
 * Send, which refuses work after a stop, cracks the URL, picks or makes the connection and waits
 * for the response head. Bodies are read through an HttpBodyReader built on the session's gate, so
 * the shared limit and stop apply to each one. Each body is kept in memory, streamed to a file
 * through a PartWriter (resuming with a Range header when bytes are kept), or handed in pieces to
 * a sink. Announced lengths and Content-Range headers are checked against the bytes actually
 * counted.
 */
#include "net/http_session.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "net/part_writer.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

constexpr DWORD kMemoryChunk = 32768;

HttpResult TooLarge(std::uint32_t status) {
    HttpResult result{false, status, L"the response was larger than expected"};
    return result;
}

// A body that ends before its announced length was cut off. Wine's WinHTTP
// reports a connection closed early as a normal end of the body; counting the
// bytes makes that a failure everywhere instead of a short "success".
bool EndedEarly(std::uint64_t received, std::int64_t contentLength) {
    // With 1000 bytes announced and 600 received this is true; with no announced length (-1) it is
    // always false.
    return contentLength >= 0 && received < static_cast<std::uint64_t>(contentLength);
}

// Reads an unsigned decimal number at `text`, moving past it; false when none.
bool ReadNumber(const wchar_t*& text, std::uint64_t& value) {
    // Only digits are taken, with no sign or spaces; reading stops at the first non-digit and
    // leaves `text` on it.
    if (!std::iswdigit(*text)) return false;
    value = 0;
    for (; std::iswdigit(*text); ++text) value = value * 10 + static_cast<std::uint64_t>(*text - L'0');
    return true;
}

// "bytes FIRST-LAST/TOTAL" naming the rest of the file from `offset`: the
// only partial answer whose bytes can be appended to the kept ones.
bool RangeContinuesAt(const std::wstring& contentRange, std::uint64_t offset, std::int64_t expectedSize) {
    // With offset 500 and expected size 1000, "bytes 500-999/1000" passes, but "bytes
    // 500-799/1000" fails because 799 + 1 is not 1000. A total of "*" passes only when no size is
    // expected.
    const wchar_t* text = contentRange.c_str();
    if (std::wcsncmp(text, L"bytes ", 6) != 0) return false;
    text += 6;
    std::uint64_t first = 0, last = 0, total = 0;
    if (!ReadNumber(text, first) || *text++ != L'-' || !ReadNumber(text, last) || *text++ != L'/') return false;
    if (first != offset || last < first) return false;
    if (*text == L'*') return expectedSize < 0;
    if (!ReadNumber(text, total) || *text != L'\0') return false;
    return last + 1 == total && (expectedSize < 0 || total == static_cast<std::uint64_t>(expectedSize));
}

// Host names are compared without regard to case, so "Example.com" and "example.com" on the same
// port share one connection.
bool SameHost(const std::wstring& a, const std::wstring& b) { return ::_wcsicmp(a.c_str(), b.c_str()) == 0; }

// "bytes FIRST-LAST/TOTAL" (or "/*") starting at `first` and ending at `last`
// at most: the range asked for, or a shorter one from its start.
bool RangeStartsAt(const std::wstring& contentRange, std::uint64_t first, std::uint64_t last, std::uint64_t& got) {
    // Asking for 0 to 1023, "bytes 0-511/4096" passes with `got` 511. "bytes 0-2047/4096" fails
    // because it ends past 1023, and "bytes 0-511/500" fails because its end lies outside the
    // total.
    const wchar_t* text = contentRange.c_str();
    if (std::wcsncmp(text, L"bytes ", 6) != 0) return false;
    text += 6;
    std::uint64_t from = 0, to = 0, total = 0;
    if (!ReadNumber(text, from) || *text++ != L'-' || !ReadNumber(text, to) || *text++ != L'/') return false;
    if (from != first || to < from || to > last) return false;
    if (*text != L'*' && (!ReadNumber(text, total) || *text != L'\0' || to >= total)) return false;
    got = to;
    return true;
}

HttpResult Refused(std::uint32_t status, const wchar_t* message) {
    HttpResult result{false, status, message};
    return result;
}

HttpResult Cancelled(std::uint32_t status) { return HttpResult{false, status, L"cancelled"}; }

}  // namespace

HINTERNET HttpSession::ConnectionFor(const HttpUrlParts& parts, HttpResult& error) {
    // The lock covers opening the session and the connect as well, so two threads asking for a new
    // host make only one connection. The session opens on first use and again after
    // CloseConnections.
    CsLock lock(lock_);
    if (!session_) {
        session_ = OpenHttpSession(timeouts_, error);
        if (!session_) return nullptr;
    }
    for (const Connection& connection : connections_) {
        if (connection.port == parts.port && SameHost(connection.host, parts.host)) return connection.handle.get();
    }
    unique_hinternet handle(::WinHttpConnect(session_.get(), parts.host.c_str(), parts.port, 0));
    if (!handle) {
        error = MakeTransientError(L"could not reach the server", ::GetLastError());
        return nullptr;
    }
    connections_.push_back(Connection{parts.host, parts.port, std::move(handle)});
    // Elements of a std::list keep their address when others are added, so the returned handle
    // stays valid until CloseConnections clears the list.
    return connections_.back().handle.get();
}

void HttpSession::CloseConnections() {
    CsLock lock(lock_);
    // Connections before the session they were made on.
    connections_.clear();
    session_.reset();
    // Clearing the stop here is what lets the session take requests again.
    stopped_.store(false);
}

std::uint32_t HttpSession::connectionsOpened() {
    CsLock lock(lock_);
    return static_cast<std::uint32_t>(connections_.size());
}

bool HttpSession::Send(const std::wstring& url, const std::wstring& extraHeaders, bool cacheable,
                       unique_hinternet& request, HttpResult& error) {
    // The stop is checked before anything is opened, so a stopped session makes no new connection.
    if (transfersStopped()) {
        error = Cancelled(0);
        return false;
    }
    HttpUrlParts parts;
    if (!CrackHttpUrl(url, parts, error)) return false;
    const HINTERNET connection = ConnectionFor(parts, error);
    if (!connection || !SendHttpGet(connection, parts, extraHeaders, cacheable, timeouts_, request, error))
        return false;
    // Counted as soon as a head arrives, whatever its status.
    ++responses_;
    return true;
}

HttpResult HttpSession::GetToMemory(const std::wstring& url, std::string& body, std::uint32_t cap) {
    unique_hinternet request;
    HttpResult result;
    DWORD status = 0;
    if (!Send(url, L"", false, request, result) || !QueryHttpStatus(request.get(), status, result)) return result;
    if (status != 200) return MakeStatusError(status);

    const std::int64_t contentLength = QueryContentLength(request.get());
    body.clear();
    std::vector<char> chunk(kMemoryChunk);
    HttpBodyReader reader(request.get(), timeouts_, Gate());
    for (;;) {
        DWORD read = 0;
        const HttpBodyReader::Piece piece = reader.Read(chunk.data(), kMemoryChunk, read);
        if (piece == HttpBodyReader::Piece::End) break;
        // A stop is also reported as Failed, so it is told apart from a dropped connection first.
        if (piece == HttpBodyReader::Piece::Failed && reader.stopped()) return Cancelled(200);
        if (piece == HttpBodyReader::Piece::Failed) return MakeTransientError(L"the connection dropped", reader.code());
        // The cap is checked before appending: with a cap of 100, a body of 90 and a piece of 20,
        // the document is refused.
        if (body.size() + read > cap) return TooLarge(200);
        body.append(chunk.data(), read);
    }
    if (EndedEarly(body.size(), contentLength))
        return MakeTransientError(L"the connection dropped", ERROR_WINHTTP_CONNECTION_ERROR);
    return HttpResult{true, 200, {}};
}

HttpResult HttpSession::GetToFile(const std::wstring& url, const FileDownload& download) {
    unique_hinternet request;
    HttpResult result;
    DWORD status = 0;
    const std::uint64_t offset = download.resumeFrom;
    // An offset of 500 sends "Range: bytes=500-\r\n"; with no bytes kept, no Range is sent.
    const std::wstring range = offset != 0 ? L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n" : L"";
    if (!Send(url, range, download.cacheable, request, result) || !QueryHttpStatus(request.get(), status, result))
        return result;
    bool resumed = false;
    if (offset != 0) {
        // Only a 206 whose Content-Range continues exactly at the offset counts as a resumption. A
        // 200 carries on as a full download from byte zero.
        resumed = status == 206 && RangeContinuesAt(QueryHttpHeader(request.get(), WINHTTP_QUERY_CONTENT_RANGE),
                                                    offset, download.expectedSize);
        if (!resumed && (status == 206 || status == 416)) {
            // The kept bytes cannot be continued from this answer: start over.
            request.reset();
            if (!Send(url, L"", download.cacheable, request, result) || !QueryHttpStatus(request.get(), status, result))
                return result;
        }
    }
    // After a restart or a 200 the status must be 200. Any other status, including a second 206 or
    // 416, is an error.
    if (status != (resumed ? 206u : 200u)) return MakeStatusError(status);
    const std::uint64_t keep = resumed ? offset : 0;

    const std::int64_t contentLength = QueryContentLength(request.get());
    // Body bytes the file can still take; -1: no limit known.
    const std::int64_t room = download.expectedSize >= 0 ? download.expectedSize - static_cast<std::int64_t>(keep) : -1;
    if (room >= 0 && contentLength > room) return TooLarge(status);

    PartWriter writer(download.observer);
    // Open cuts the file to `keep` bytes, or creates it anew when nothing is kept.
    if (!writer.Open(download.path, keep)) return MakeHttpError(L"could not write the file", writer.code());

    result = HttpResult{true, status, {}};
    HttpBodyReader reader(request.get(), timeouts_, Gate());
    PartWriter::Buffer buffer = writer.TakeBuffer();
    std::uint32_t filled = 0;
    std::uint64_t received = 0;
    for (;;) {
        DWORD read = 0;
        // Each read fills the buffer from `filled` on, so a buffer goes to the writer only when it
        // is full, or at the end.
        const HttpBodyReader::Piece piece = reader.Read(buffer.get() + filled, kWriterBufferSize - filled, read);
        if (piece == HttpBodyReader::Piece::End) break;
        if (piece == HttpBodyReader::Piece::Failed && reader.stopped()) {
            result = Cancelled(status);
            break;
        }
        if (piece == HttpBodyReader::Piece::Failed) {
            result = MakeTransientError(L"the download stopped early", reader.code());
            break;
        }
        received += read;
        // The count is checked before `filled` grows, so bytes past the room or the announced
        // length never reach the file.
        if ((room >= 0 && received > static_cast<std::uint64_t>(room)) ||
            (contentLength >= 0 && received > static_cast<std::uint64_t>(contentLength))) {
            result = TooLarge(status);
            filled = 0;  // nothing more reaches the file, which is refused anyway
            break;
        }
        filled += read;
        if (filled == kWriterBufferSize) {
            writer.Write(std::move(buffer), filled, false);
            buffer = writer.TakeBuffer();
            filled = 0;
        }
        // After a failed write the result is still ok here; Finish then returns false and turns it
        // into the disk error.
        if (writer.failed()) break;
        // Progress counts the kept bytes too, so a resumed file reports its full size so far.
        if (download.progress && !download.progress->OnBytes(keep + received, contentLength)) {
            result = Cancelled(status);
            break;
        }
    }
    // What arrived before a stop is written too: a resumption continues after it.
    writer.Write(std::move(buffer), filled, true);
    // The flush is asked for only when the transfer succeeded.
    if (!writer.Finish(result.ok && download.flush)) {
        result = MakeHttpError(L"could not write to disk (is it full?)", writer.code());
    } else if (result.ok && (EndedEarly(received, contentLength) ||
                             (contentLength < 0 && room >= 0 && received < static_cast<std::uint64_t>(room)))) {
        result = MakeTransientError(L"the download stopped early", ERROR_WINHTTP_CONNECTION_ERROR);
    }
    if (!result.ok && !download.keepPartial) RemoveFileInItsFolder(download.path);
    // The answer's status is set again after the error builders, whatever status they put in the
    // result.
    result.status = status;
    return result;
}

HttpResult HttpSession::GetRange(const std::wstring& url, std::uint64_t first, std::uint64_t end,
                                 const RangeSink& sink) {
    unique_hinternet request;
    HttpResult result;
    DWORD status = 0;
    // `end` is exclusive: first 0 and end 1024 ask for "bytes=0-1023".
    const std::wstring range = L"Range: bytes=" + std::to_wstring(first) + L"-" + std::to_wstring(end - 1) + L"\r\n";
    if (!Send(url, range, true, request, result) || !QueryHttpStatus(request.get(), status, result)) return result;
    // A 200 is refused before any body is read; the caller wanted only a part.
    if (status == 200) return Refused(200, L"the server sent the whole file instead of the part asked for");
    if (status != 206) return MakeStatusError(status);
    std::uint64_t last = 0;
    if (!RangeStartsAt(QueryHttpHeader(request.get(), WINHTTP_QUERY_CONTENT_RANGE), first, end - 1, last))
        return Refused(206, L"the server sent another part than the one asked for");
    // Content-Range 1000-1499 gives 500 expected bytes, and may be fewer than asked for.
    const std::uint64_t expected = last + 1 - first;
    const std::int64_t contentLength = QueryContentLength(request.get());
    // An announced length that differs from the range is refused before reading.
    if (contentLength >= 0 && static_cast<std::uint64_t>(contentLength) != expected) return TooLarge(206);

    std::vector<char> chunk(kWriterBufferSize);
    HttpBodyReader reader(request.get(), timeouts_, Gate());
    std::uint64_t received = 0;
    result = HttpResult{true, 206, {}};
    for (;;) {
        DWORD read = 0;
        const HttpBodyReader::Piece piece = reader.Read(chunk.data(), kWriterBufferSize, read);
        if (piece == HttpBodyReader::Piece::End) break;
        if (piece == HttpBodyReader::Piece::Failed && reader.stopped()) return Cancelled(206);
        if (piece == HttpBodyReader::Piece::Failed) {
            result = MakeTransientError(L"the download stopped early", reader.code());
            break;
        }
        received += read;
        // Returns at once, so bytes past the range never reach the sink.
        if (received > expected) return TooLarge(206);
        if (!sink(reinterpret_cast<const std::uint8_t*>(chunk.data()), read)) return Refused(206, L"cancelled");
    }
    // A body shorter than its Content-Range is a transient failure, so the caller may ask again.
    if (result.ok && received < expected)
        result = MakeTransientError(L"the download stopped early", ERROR_WINHTTP_CONNECTION_ERROR);
    result.status = 206;
    return result;
}

}  // namespace varnholt
