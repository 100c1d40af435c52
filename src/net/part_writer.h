#pragma once
// Writes a downloaded body to its file while the next bytes arrive. A body
// that fits in one buffer is written on the downloading thread; a larger one
// goes through two threads of its own: one writes each buffer, the other then
// feeds it to the observer (the digest). The disk and the hash work side by
// side, and neither stalls the receive. At most kWriterBuffers buffers exist
// per file, whatever its size.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/http.h"
#include "util/handles.h"

namespace varnholt {

constexpr std::uint32_t kWriterBufferSize = 262144;
constexpr std::uint32_t kWriterBuffers = 4;

class PartWriter {
public:
    using Buffer = std::unique_ptr<char[]>;

    explicit PartWriter(WrittenBytesObserver* observer) : observer_(observer) {}
    ~PartWriter();
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // Creates the file (keep 0) and any missing folder above it, or opens it
    // and cuts it to its first `keep` bytes, writing after them; tells the
    // observer where the file starts. `readable`: ReadWritten may read it.
    // False with the system error in code().
    bool Open(const std::wstring& path, std::uint64_t keep, bool readable = false);

    // An empty buffer of kWriterBufferSize bytes to fill; waits while every
    // buffer is still queued for writing.
    Buffer TakeBuffer();

    // Queues the first `size` bytes of `buffer` for writing; `last` when
    // nothing follows. After a failed write the bytes are dropped.
    void Write(Buffer buffer, std::uint32_t size, bool last);

    // Bytes the file already holds: waits until everything queued is written,
    // then reads them. False when they cannot all be read, or a write failed.
    bool ReadWritten(std::uint64_t offset, void* buffer, std::uint32_t size);

    // Waits until everything queued is written, flushes the file to disk when
    // `flush`, and closes it. False when a write or the flush failed.
    bool Finish(bool flush);

    bool failed();
    DWORD code();

private:
    struct Pending {
        Buffer buffer;
        std::uint32_t size;
    };
    bool WriteNow(const char* data, std::uint32_t size);
    bool StartThreads();
    void WriterLoop();
    void ObserverLoop();
    void Recycle(Buffer buffer);

    WrittenBytesObserver* observer_;
    unique_hfile file_;
    CriticalSection lock_;
    ConditionVariable changed_;
    std::deque<Pending> queue_;     // guarded by lock_: buffers to write
    std::deque<Pending> written_;   // guarded by lock_: written, for the observer to see
    std::deque<Buffer> spare_;      // guarded by lock_
    std::uint32_t buffersMade_ = 0;  // guarded by lock_
    std::uint32_t pending_ = 0;     // guarded by lock_: buffers queued and not yet written
    bool closing_ = false;          // guarded by lock_
    bool writerDone_ = false;       // guarded by lock_: nothing more comes to written_
    bool failed_ = false;           // guarded by lock_
    DWORD code_ = 0;                // guarded by lock_
    unique_handle observerThread_;  // started before thread_, ended after it
    unique_handle thread_;
};

}  // namespace varnholt
