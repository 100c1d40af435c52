// Runs one update job in the folder this executable was copied into, the way
// the launcher does, and prints its time and the process's peak memory.
// Usage: update_bench <download base url> install|check|update [--download-threads=N] [--hash-threads=N]
//                     [--apply-base=URL]
//   install: an apply run (it checks first), into an empty folder
//   check:   a check run; deep or size-only depends on launcher.state.json
//   update:  a check run, then an apply run as after the player's click, timed
//            alone; --apply-base gives the apply another address (a server
//            that failed meanwhile). Also prints when the apply first reported
//            a download (within 50 ms of its first file request), and the
//            check's own time.
// --no-deltas: files come by chunks or whole, as for a player on a release
// no delta was made from.
// Thread counts left out take the launcher's defaults. --limit-mib=N sets the
// player's download limit in MiB/s; --stop-after=S closes the run after S
// seconds, as the window's close does.
// bench/run-update.sh, bench/run-apply-start.sh and bench/run-limit.sh run it.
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

std::wstring TextOption(const wchar_t* argument, const wchar_t* name, const std::wstring& fallback) {
    const std::size_t length = std::wcslen(name);
    if (std::wcsncmp(argument, name, length) != 0 || argument[length] != L'=') return fallback;
    return argument + length + 1;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Runs one job to its end; `firstDownload` gets the seconds until its first
// download report (-1 without one).
bool RunJob(const varnholt::UpdateWorkerRef& worker, bool apply, double stopAfter, double& seconds,
            double& firstDownload) {
    LARGE_INTEGER start{}, now{};
    ::QueryPerformanceCounter(&start);
    firstDownload = -1.0;
    varnholt::StartUpdateRun(worker, apply);
    if (!worker->thread) return false;
    for (;;) {
        // Short waits until the first download report, then only what the stop needs.
        const DWORD tick = firstDownload < 0 ? 5 : stopAfter > 0 ? 100 : INFINITE;
        const DWORD wait = ::WaitForSingleObject(worker->thread.get(), tick);
        ::QueryPerformanceCounter(&now);
        if (stopAfter > 0 && Seconds(start, now) >= stopAfter) worker->cancelRequested.exchange(1);
        if (firstDownload < 0 && varnholt::CopyUpdateStatus(*worker).phase == varnholt::UpdatePhase::Downloading) {
            ::QueryPerformanceCounter(&now);
            firstDownload = Seconds(start, now);
        }
        if (wait == WAIT_OBJECT_0) break;
        if (wait != WAIT_TIMEOUT) return false;
    }
    ::QueryPerformanceCounter(&now);
    seconds = Seconds(start, now);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: update_bench <base url> install|check|update [--download-threads=N] "
                             "[--hash-threads=N] [--apply-base=URL]\n");
        return 2;
    }
    const std::wstring mode = argv[2];
    std::wstring applyBase = argv[1];
    varnholt::OverrideEndpointsForTesting({argv[1], L"", L""});
    auto worker = std::make_shared<varnholt::UpdateWorker>();
    double stopAfter = 0.0;
    for (int i = 3; i < argc; ++i) {
        worker->downloadLimit.Set(NumberOption(argv[i], L"--limit-mib", worker->downloadLimit.Get() >> 20) << 20);
        stopAfter = NumberOption(argv[i], L"--stop-after", static_cast<unsigned>(stopAfter));
        worker->options.downloadThreads = NumberOption(argv[i], L"--download-threads", worker->options.downloadThreads);
        worker->options.hashThreads = NumberOption(argv[i], L"--hash-threads", worker->options.hashThreads);
        applyBase = TextOption(argv[i], L"--apply-base", applyBase);
        if (std::wcscmp(argv[i], L"--no-deltas") == 0) worker->options.deltas = false;
    }

    double seconds = 0.0, firstDownload = -1.0, checkSeconds = -1.0;
    if (mode == L"update") {
        if (!RunJob(worker, false, 0.0, checkSeconds, firstDownload)) return 1;
        varnholt::OverrideEndpointsForTesting({applyBase, L"", L""});
    }
    if (!RunJob(worker, mode != L"check", stopAfter, seconds, firstDownload)) return 1;
    const varnholt::UpdateStatus status = varnholt::CopyUpdateStatus(*worker);

    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    // One line of name=value pairs for the runner scripts; the status last,
    // and the job's seconds after the other seconds (the scripts' patterns
    // take the last "seconds=").
    std::printf("check_seconds=%.3f first_download_seconds=%.3f seconds=%.3f peak_ws_mib=%.1f peak_private_mib=%.1f "
                "phase=%d status=%s\n",
                checkSeconds, firstDownload, seconds, counters.PeakWorkingSetSize / 1048576.0,
                counters.PeakPagefileUsage / 1048576.0, static_cast<int>(status.phase),
                varnholt::Utf16ToUtf8(status.statusText).c_str());
    return status.phase == varnholt::UpdatePhase::Finished ? 0 : 1;
}
