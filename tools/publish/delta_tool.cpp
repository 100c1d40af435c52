// The publisher's delta maker: the encoder of src/release/delta_encoder.cpp
// over two files, its result checked with the launcher's own decoder before
// anything is published.
//
//   varnholt-delta BASE NEW OUT
//
// Writes the delta that makes NEW from BASE to OUT, uncompressed (the
// publisher compresses it as it stores it), applies it to BASE again and
// compares the result with NEW, then prints one line on standard output:
//   "ok SIZE COPIED DIFFED ADDED REPEATED SECONDS"
//                                          the delta's size, the bytes of NEW
//                                          that each kind of instruction
//                                          makes, and the encoder's seconds
//   "error TEXT"                           nothing usable was made
// Exit status 0 with "ok", 1 otherwise. publish.py builds it with the
// system's C++ compiler when no build made it.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "release/delta_decoder.h"
#include "release/delta_encoder.h"

namespace {

constexpr std::size_t kReadSize = 1 << 20;

// A whole file's bytes: mapped where the system allows (the encoder reads
// the base at random, and pages come and go as it needs them), else read.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() {
#ifndef _WIN32
        if (mapped_) munmap(mapped_, size_);
#endif
    }

    bool Open(const char* path, std::string& error) {
#ifndef _WIN32
        const int fd = open(path, O_RDONLY);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            error = std::string(path) + ": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
        if (size_ != 0) {
            void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) mapped_ = static_cast<std::uint8_t*>(map);
        }
        close(fd);
        if (mapped_ || size_ == 0) return true;
#endif
        return ReadWhole(path, error);
    }
    const std::uint8_t* data() const { return mapped_ ? mapped_ : read_.data(); }
    std::uint64_t size() const { return size_; }

private:
    bool ReadWhole(const char* path, std::string& error) {
        std::FILE* file = std::fopen(path, "rb");
        if (!file) {
            error = std::string(path) + ": " + std::strerror(errno);
            return false;
        }
        read_.clear();
        std::vector<std::uint8_t> buffer(kReadSize);
        for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) != 0;)
            read_.insert(read_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) error = std::string(path) + ": read failed";
        size_ = read_.size();
        return !failed;
    }

    std::uint8_t* mapped_ = nullptr;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> read_;
};

class FileOutput final : public varnholt::DeltaOutput {
public:
    explicit FileOutput(std::FILE* file) : file_(file) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return std::fwrite(data, 1, size, file_) == size;
    }

private:
    std::FILE* file_;
};

class MemoryBase final : public varnholt::DeltaBase {
public:
    explicit MemoryBase(const FileBytes& bytes) : bytes_(bytes) {}
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
        std::memcpy(buffer, bytes_.data() + offset, size);
        return true;
    }

private:
    const FileBytes& bytes_;
};

// Compares what the decoder makes with the file it must make; what it
// reads back has been compared already, so the file gives it.
class CompareSink final : public varnholt::DeltaSink {
public:
    explicit CompareSink(const FileBytes& expected) : expected_(expected) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        if (size > expected_.size() - at_ || std::memcmp(data, expected_.data() + at_, size) != 0) return false;
        at_ += size;
        return true;
    }
    bool ReadBack(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset > at_ || size > at_ - offset) return false;
        std::memcpy(buffer, expected_.data() + offset, size);
        return true;
    }

private:
    const FileBytes& expected_;
    std::uint64_t at_ = 0;
};

// Applies the delta in OUT to the base as the launcher would.
bool Verify(const char* path, std::uint64_t deltaSize, const FileBytes& base, const FileBytes& result) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    varnholt::DeltaDecoder decoder;
    const varnholt::DeltaShape shape{base.size(), result.size(), static_cast<std::uint32_t>(deltaSize),
                                     static_cast<std::uint32_t>(deltaSize)};
    MemoryBase reader(base);
    CompareSink sink(result);
    bool ok = varnholt::StartDelta(decoder, shape);
    std::vector<std::uint8_t> buffer(kReadSize);
    for (std::size_t got; ok && (got = std::fread(buffer.data(), 1, buffer.size(), file)) != 0;)
        ok = varnholt::FeedDelta(decoder, buffer.data(), got, reader, sink) == varnholt::DeltaStatus::More ||
             decoder.status == varnholt::DeltaStatus::Done;
    std::fclose(file);
    return ok && varnholt::FinishDelta(decoder) == varnholt::DeltaStatus::Done;
}

int Fail(const std::string& text) {
    std::printf("error %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: varnholt-delta BASE NEW OUT\n");
        return 2;
    }
    FileBytes base, result;
    std::string error;
    if (!base.Open(argv[1], error) || !result.Open(argv[2], error)) return Fail(error);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) return Fail(std::string(argv[3]) + ": " + std::strerror(errno));
    FileOutput sink(out);
    varnholt::DeltaStats stats;
    const auto started = std::chrono::steady_clock::now();
    const bool written = varnholt::EncodeDelta(base.data(), base.size(), result.data(), result.size(), sink, &stats);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::fclose(out) != 0 || !written) return Fail(std::string(argv[3]) + ": write failed");
    // A delta larger than 32 bits could not be named in a manifest.
    if (stats.size > UINT32_MAX) return Fail("the delta is larger than 4 GiB");
    if (!Verify(argv[3], stats.size, base, result)) return Fail("the delta does not make the new file again");
    std::printf("ok %llu %llu %llu %llu %llu %.3f\n", static_cast<unsigned long long>(stats.size),
                static_cast<unsigned long long>(stats.copied), static_cast<unsigned long long>(stats.diffed),
                static_cast<unsigned long long>(stats.added), static_cast<unsigned long long>(stats.repeated),
                seconds);
    return 0;
}
