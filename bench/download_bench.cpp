// Downloads one URL with HttpGetToFile and prints its throughput and the
// process's memory, sampled as the file grows, so a run shows whether memory
// stays flat with the file size; then flushes the file to disk and prints how
// long that took (as an install must, before it moves a file into place).
// Usage: download_bench <url> <target>
// bench/run-download.sh and bench/run-update.sh run it next to curl and the
// launcher against the local test server.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "net/http.h"
#include "util/handles.h"

namespace {

struct Memory {
    double peakWorkingSetMiB = 0;
    double privateMiB = 0;
};

Memory SampleMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    Memory memory;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        memory.peakWorkingSetMiB = counters.PeakWorkingSetSize / 1048576.0;
        memory.privateMiB = counters.PagefileUsage / 1048576.0;
    }
    return memory;
}

class MeasuringSink : public varnholt::DownloadProgressSink {
public:
    bool OnBytes(std::uint64_t received, std::int64_t) override {
        if (received >= nextSample_) {
            const Memory memory = SampleMemory();
            if (!sampled_) firstSample = memory;
            sampled_ = true;
            if (memory.privateMiB > maxPrivateMiB) maxPrivateMiB = memory.privateMiB;
            nextSample_ = received + kSampleEvery;
        }
        bytes = received;
        return true;
    }
    static constexpr std::uint64_t kSampleEvery = 64ull << 20;
    Memory firstSample;
    double maxPrivateMiB = 0;
    std::uint64_t bytes = 0;

private:
    std::uint64_t nextSample_ = 0;
    bool sampled_ = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_bench <url> <target>\n");
        return 2;
    }
    const Memory before = SampleMemory();
    MeasuringSink sink;
    LARGE_INTEGER frequency{}, start{}, stop{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const varnholt::HttpResult result = varnholt::HttpGetToFile(argv[1], argv[2], sink);
    ::QueryPerformanceCounter(&stop);
    const Memory after = SampleMemory();
    if (!result.ok) {
        std::fwprintf(stderr, L"download failed: %ls\n", result.message.c_str());
        return 1;
    }
    const double seconds = double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    {
        varnholt::unique_hfile file(::CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) ::FlushFileBuffers(file.get());
    }
    ::QueryPerformanceCounter(&start);
    const double flushSeconds = double(start.QuadPart - stop.QuadPart) / double(frequency.QuadPart);
    // One line of name=value pairs for the runner script.
    std::printf("bytes=%llu seconds=%.3f flush_seconds=%.3f mib_per_s=%.1f peak_ws_before_mib=%.1f "
                "peak_ws_first_chunk_mib=%.1f peak_ws_end_mib=%.1f private_before_mib=%.1f private_max_mib=%.1f\n",
                static_cast<unsigned long long>(sink.bytes), seconds, flushSeconds, sink.bytes / 1048576.0 / seconds,
                before.peakWorkingSetMiB, sink.firstSample.peakWorkingSetMiB, after.peakWorkingSetMiB,
                before.privateMiB, sink.maxPrivateMiB);
    return 0;
}
