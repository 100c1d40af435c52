// The publisher's chunker: the launcher's own cuts (src/release/chunker.cpp),
// so that both cut every file at the same places.
//
//   varnholt-chunker MIN AVERAGE MAX
//
// Reads file paths from standard input, each ended by a NUL byte, and answers
// each with one line on standard output, flushed at once:
//   "ok N S1 ... SN"  the file's N chunk sizes in order (N is 0 for an empty file)
//   "error TEXT"      the file could not be read
// publish.py builds it with the system's C++ compiler when no build made it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "release/chunker.h"

namespace {

constexpr std::size_t kReadSize = 1 << 20;

bool ChunkFile(const std::string& path, const varnholt::ChunkerParams& params, std::string& line) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        line = std::string("error ") + std::strerror(errno);
        return false;
    }
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint8_t> buffer(kReadSize);
    std::uint64_t total = 0;
    varnholt::Chunker chunker(params);
    bool failed = false;
    for (;;) {
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
        if (read == 0) {
            failed = std::ferror(file) != 0;
            break;
        }
        total += read;
        chunker.Feed(buffer.data(), read, [&](std::uint32_t chunk) { sizes.push_back(chunk); });
    }
    const int error = errno;
    std::fclose(file);
    if (failed) {
        line = std::string("error ") + std::strerror(error);
        return false;
    }
    if (chunker.length() != 0) sizes.push_back(chunker.length());
    // The small-file rule needs the size, known only now.
    if (varnholt::IsSingleChunkFile(total, params)) {
        sizes.clear();
        if (total != 0) sizes.push_back(static_cast<std::uint32_t>(total));
    }
    line = "ok " + std::to_string(sizes.size());
    for (const std::uint32_t size : sizes) line += " " + std::to_string(size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: varnholt-chunker MIN AVERAGE MAX < NUL-separated paths\n");
        return 2;
    }
    const varnholt::ChunkerParams params{static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)),
                                         static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                                         static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10))};
    if (!varnholt::IsValidChunkerParams(params)) {
        std::fprintf(stderr, "varnholt-chunker: invalid sizes %s %s %s\n", argv[1], argv[2], argv[3]);
        return 2;
    }
    std::string path;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\0') {
            path += static_cast<char>(c);
            continue;
        }
        std::string line;
        ChunkFile(path, params, line);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        path.clear();
    }
    return 0;
}
