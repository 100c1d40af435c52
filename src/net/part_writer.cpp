#include "net/part_writer.h"

#include "util/paths.h"
#include "util/worker_thread.h"

namespace varnholt {

PartWriter::~PartWriter() { Finish(false); }

bool PartWriter::Open(const std::wstring& path, std::uint64_t keep, bool readable) {
    const DWORD access = readable ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    const auto open = [&] {
        file_.reset(::CreateFileW(ExtendedLengthPath(path).c_str(), access, 0, nullptr,
                                  keep == 0 ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    open();
    // Folders are made only when missing: an update of thousands of files in
    // a few folders would otherwise ask for every folder of every path each time.
    if (!file_ && keep == 0 && ::GetLastError() == ERROR_PATH_NOT_FOUND && CreateParentDirs(path)) open();
    bool opened = static_cast<bool>(file_);
    if (opened && keep != 0) {
        LARGE_INTEGER position{};
        position.QuadPart = static_cast<LONGLONG>(keep);
        opened = ::SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file_.get());
    }
    if (!opened) {
        CsLock lock(lock_);
        failed_ = true;
        code_ = ::GetLastError();
        file_.reset();
        return false;
    }
    if (observer_) observer_->OnStart(keep);
    return true;
}

PartWriter::Buffer PartWriter::TakeBuffer() {
    CsLock lock(lock_);
    for (;;) {
        if (!spare_.empty()) {
            Buffer buffer = std::move(spare_.front());
            spare_.pop_front();
            return buffer;
        }
        if (buffersMade_ < kWriterBuffers || !thread_) {
            ++buffersMade_;
            return Buffer(new char[kWriterBufferSize]);
        }
        changed_.Wait(lock_);
    }
}

bool PartWriter::WriteNow(const char* data, std::uint32_t size) {
    DWORD written = 0;
    if (!::WriteFile(file_.get(), data, size, &written, nullptr) || written != size) {
        const DWORD code = ::GetLastError();
        CsLock lock(lock_);
        failed_ = true;
        code_ = code == 0 ? ERROR_DISK_FULL : code;  // a short write sets no error
        return false;
    }
    return true;
}

void PartWriter::Recycle(Buffer buffer) {
    // Back to the spares: TakeBuffer waits for one while all are out.
    CsLock lock(lock_);
    spare_.push_back(std::move(buffer));
    changed_.WakeAll();
}

void PartWriter::Write(Buffer buffer, std::uint32_t size, bool last) {
    if (size == 0 || failed()) return Recycle(std::move(buffer));
    if (!thread_ && (last || !StartThreads())) {
        // The whole body in one buffer: threads would cost more than they save.
        if (WriteNow(buffer.get(), size) && observer_) observer_->OnWritten(buffer.get(), size);
        return Recycle(std::move(buffer));
    }
    CsLock lock(lock_);
    queue_.push_back(Pending{std::move(buffer), size});
    ++pending_;
    changed_.WakeAll();
}

bool PartWriter::StartThreads() {
    // The observer's thread comes first, so that the writer knows whether to hand it the buffers.
    if (observer_) observerThread_ = StartThread([this] { ObserverLoop(); });
    thread_ = StartThread([this] { WriterLoop(); });
    if (!thread_ && observerThread_) {
        {
            CsLock lock(lock_);
            writerDone_ = true;
            changed_.WakeAll();
        }
        ::WaitForSingleObject(observerThread_.get(), INFINITE);
        observerThread_.reset();
        CsLock lock(lock_);
        writerDone_ = false;
    }
    return static_cast<bool>(thread_);
}

void PartWriter::WriterLoop() {
    const bool handOn = observer_ && observerThread_;
    for (;;) {
        Pending next;
        {
            CsLock lock(lock_);
            while (queue_.empty() && !closing_) changed_.Wait(lock_);
            if (queue_.empty()) {
                writerDone_ = true;
                changed_.WakeAll();
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool wrote = !failed() && WriteNow(next.buffer.get(), next.size);
        if (wrote && observer_ && !handOn) observer_->OnWritten(next.buffer.get(), next.size);
        CsLock lock(lock_);
        --pending_;
        if (wrote && handOn) {
            written_.push_back(std::move(next));
        } else {
            spare_.push_back(std::move(next.buffer));
        }
        changed_.WakeAll();
    }
}

void PartWriter::ObserverLoop() {
    for (;;) {
        Pending next;
        {
            CsLock lock(lock_);
            while (written_.empty() && !writerDone_) changed_.Wait(lock_);
            if (written_.empty()) return;
            next = std::move(written_.front());
            written_.pop_front();
        }
        // After a failed write the file is given up, and its digest with it.
        if (!failed()) observer_->OnWritten(next.buffer.get(), next.size);
        Recycle(std::move(next.buffer));
    }
}

bool PartWriter::ReadWritten(std::uint64_t offset, void* buffer, std::uint32_t size) {
    {
        CsLock lock(lock_);
        while (pending_ != 0) changed_.Wait(lock_);
        if (failed_ || !file_) return false;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const bool ok = ::ReadFile(file_.get(), buffer, size, &read, &at) && read == size;
    // On a synchronous handle the read moves the position: back to the end for the next write.
    const LARGE_INTEGER none{};
    return ::SetFilePointerEx(file_.get(), none, nullptr, FILE_END) && ok;
}

bool PartWriter::Finish(bool flush) {
    if (thread_) {
        {
            CsLock lock(lock_);
            closing_ = true;
            changed_.WakeAll();
        }
        ::WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
    if (observerThread_) {
        // The writer has ended and said so: the observer sees what is left, then ends.
        ::WaitForSingleObject(observerThread_.get(), INFINITE);
        observerThread_.reset();
    }
    {
        CsLock lock(lock_);
        closing_ = false;
        writerDone_ = false;
    }
    if (!file_) return !failed();
    if (flush && !failed() && !::FlushFileBuffers(file_.get())) {
        CsLock lock(lock_);
        failed_ = true;
        code_ = ::GetLastError();
    }
    file_.reset();
    return !failed();
}

bool PartWriter::failed() {
    CsLock lock(lock_);
    return failed_;
}

DWORD PartWriter::code() {
    CsLock lock(lock_);
    return code_;
}

}  // namespace varnholt
