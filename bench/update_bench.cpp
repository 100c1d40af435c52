// Runs one update job in the folder this executable was copied into, the way
// the launcher does, and prints its time and the process's peak memory.
// Usage: update_bench <download base url> install|check [--download-threads=N] [--hash-threads=N]
//   install: an apply run (it checks first), into an empty folder
//   check:   a check run; deep or size-only depends on launcher.state.json
// Thread counts left out take the launcher's defaults.
// bench/run-update.sh runs it next to curl, find and sha256sum.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "support/test_endpoints.h"
#include "update/update_run.h"
#include "util/text.h"

namespace {

// "--name=N" -> N, or `fallback` when the argument is another.
unsigned NumberOption(const wchar_t* argument, const wchar_t* name, unsigned fallback) {
    const std::size_t length = std::wcslen(name);
    if (std::wcsncmp(argument, name, length) != 0 || argument[length] != L'=') return fallback;
    return static_cast<unsigned>(std::wcstoul(argument + length + 1, nullptr, 10));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: update_bench <base url> install|check [--download-threads=N] [--hash-threads=N]\n");
        return 2;
    }
    const std::wstring mode = argv[2];
    varnholt::OverrideEndpointsForTesting({argv[1], L"", L""});
    auto worker = std::make_shared<varnholt::UpdateWorker>();
    for (int i = 3; i < argc; ++i) {
        worker->options.downloadThreads = NumberOption(argv[i], L"--download-threads", worker->options.downloadThreads);
        worker->options.hashThreads = NumberOption(argv[i], L"--hash-threads", worker->options.hashThreads);
    }

    LARGE_INTEGER frequency{}, start{}, stop{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    varnholt::StartUpdateRun(worker, mode == L"install");
    if (!worker->thread || ::WaitForSingleObject(worker->thread.get(), INFINITE) != WAIT_OBJECT_0) return 1;
    ::QueryPerformanceCounter(&stop);
    const varnholt::UpdateStatus status = varnholt::CopyUpdateStatus(*worker);

    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    const double seconds = double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    // One line of name=value pairs for the runner script; the status last.
    std::printf("seconds=%.3f peak_ws_mib=%.1f peak_private_mib=%.1f phase=%d status=%s\n", seconds,
                counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0,
                static_cast<int>(status.phase), varnholt::Utf16ToUtf8(status.statusText).c_str());
    return status.phase == varnholt::UpdatePhase::Finished ? 0 : 1;
}
