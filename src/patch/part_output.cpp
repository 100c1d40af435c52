/*
 * Appends bytes made on the spot to a ".part" through PartWriter buffers: Append hands each full
 * buffer to the writer, Finish hands over the partly filled last one, and ReadBack serves bytes
 * already appended, from the file or from the buffer still filling. Open must come first, since it
 * takes the first buffer.
 */
#include "patch/part_output.h"

#include <algorithm>
#include <cstring>

#include "util/crash_point.h"

namespace varnholt {

bool PartOutput::Open(const std::wstring& path, std::uint64_t keep, bool readBack) {
    if (!writer_.Open(path, keep, readBack)) return false;
    buffer_ = writer_.TakeBuffer();
    kept_ = keep;
    return true;
}

bool PartOutput::ReadBack(std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    const std::uint64_t buffered = kept_ + appended_ - filled_;  // where the buffer being filled begins
    if (size > kept_ + appended_ || offset > kept_ + appended_ - size) return false;
    // Example: kept 10, appended 30 and filled 5 put the buffer at 35; a read of 4 bytes at 33
    // takes 2 from the file and 2 from the buffer's start.
    if (offset < buffered) {
        const std::size_t fromFile = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffered - offset));
        if (!writer_.ReadWritten(offset, data, static_cast<std::uint32_t>(fromFile))) return false;
        offset += fromFile;
        data += fromFile;
        size -= fromFile;
    }
    if (size != 0) std::memcpy(data, buffer_.get() + (offset - buffered), size);
    return true;
}

void PartOutput::Append(const std::uint8_t* data, std::size_t size) {
    appended_ += size;
    if (appended_ > kCrashPointDownloadBytes) CrashPoint("downloading");
    while (size != 0) {
        const std::size_t room = kWriterBufferSize - filled_;
        const std::size_t take = size < room ? size : room;
        std::memcpy(buffer_.get() + filled_, data, take);
        filled_ += static_cast<std::uint32_t>(take);
        data += take;
        size -= take;
        // A full buffer goes to the writer and a fresh one is taken, so filled_ never reaches the
        // buffer size between calls.
        if (filled_ == kWriterBufferSize) {
            writer_.Write(std::move(buffer_), filled_, false);
            buffer_ = writer_.TakeBuffer();
            filled_ = 0;
        }
    }
}

bool PartOutput::Finish(bool flush) {
    if (buffer_) writer_.Write(std::move(buffer_), filled_, true);
    filled_ = 0;
    return writer_.Finish(flush);
}

}  // namespace varnholt
