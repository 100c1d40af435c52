// Hashes one file with Sha256File and prints the digest, the seconds spent
// hashing (process start excluded) and the process's peak working set, one
// "name value" pair per line for bench/run-digest.sh.
// Usage: digest_bench <file>
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "util/digest.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: digest_bench <file>\n");
        return 2;
    }
    LARGE_INTEGER frequency{}, start{}, end{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const std::string digest = varnholt::Sha256File(argv[1]);
    ::QueryPerformanceCounter(&end);
    if (digest.empty()) {
        std::fprintf(stderr, "digest_bench: no digest for the file\n");
        return 1;
    }

    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const bool haveMemory = ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    std::printf("digest %s\n", digest.c_str());
    std::printf("seconds %.3f\n", static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    std::printf("peak_working_set_bytes %llu\n",
                haveMemory ? static_cast<unsigned long long>(counters.PeakWorkingSetSize) : 0ull);
    return 0;
}
