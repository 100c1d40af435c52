#pragma once
// The byte progress of an apply's parallel downloads. The download threads
// report into it; one thread (the run's own) takes a snapshot a few times a
// second and publishes it, so the window gets a bounded number of reports
// whatever the number of threads or the size of their reads.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/rate_limit.h"
#include "util/handles.h"

namespace varnholt {

class TransferProgress {
public:
    // `total`: the bytes of every file to download, `done` of them already
    // in place (an update resumed after a pause). `slots`: download threads.
    // With a `limit` that is on, the running line says so.
    TransferProgress(std::int64_t total, unsigned slots, std::uint64_t done = 0, const RateLimit* limit = nullptr);

    // A download thread starts a file; the label names it in the status line.
    void FileStarted(unsigned slot, const std::wstring& label);
    // The file restarts at `offset` bytes (kept bytes of a resumed download,
    // or 0); those bytes count as done but not as received.
    void FileRestarted(unsigned slot, std::uint64_t offset);
    // Bytes of the file so far.
    void FileBytes(unsigned slot, std::uint64_t fileBytes);
    // The file is complete (`size` bytes) or abandoned (size -1: its bytes
    // no longer count).
    void FileEnded(unsigned slot, std::int64_t size);
    // Bytes to download that the plan did not count (a file that comes whole
    // after its chunks could not be used).
    void GrowTotal(std::uint64_t bytes);
    // Shown instead of the running line for `milliseconds` (a retry's wait).
    void ShowNotice(std::wstring text, DWORD milliseconds);
    // The same until the GetTickCount value `until`.
    void ShowNoticeUntil(std::wstring text, DWORD until);
    // Put in front of the running line ("Repair: ").
    void SetLead(std::wstring lead);

    // Bytes of the update done so far: files in place and bytes of files in flight.
    std::uint64_t Overall();

    // The status line and fraction now; false when they equal the last ones
    // taken, so nothing needs publishing. `now` is a GetTickCount value.
    bool Snapshot(DWORD now, std::wstring& text, double& fraction);

private:
    struct Slot {
        std::wstring label;
        std::uint64_t bytes = 0;
        std::uint64_t order = 0;  // 0: idle, else when the file started
    };
    struct Sample {
        DWORD tick;
        std::uint64_t received;
    };
    std::wstring RunningLine(DWORD now);

    const RateLimit* const limit_;
    CriticalSection lock_;
    std::int64_t total_;          // guarded by lock_
    std::vector<Slot> slots_;     // guarded by lock_
    std::uint64_t done_ = 0;      // guarded by lock_: bytes of completed files
    std::uint64_t received_ = 0;  // guarded by lock_: bytes that came over the network
    std::uint64_t started_ = 0;   // guarded by lock_
    std::wstring lastLabel_;      // guarded by lock_
    std::wstring notice_;         // guarded by lock_
    std::wstring lead_;           // guarded by lock_
    DWORD noticeUntil_ = 0;       // guarded by lock_
    // Snapshot's own, on the publishing thread only.
    DWORD firstTick_ = 0;
    bool ticking_ = false;
    std::deque<Sample> samples_;
    std::wstring lastText_;
    std::uint64_t lastOverall_ = UINT64_MAX;
};

// "11.3 MB/s" or "850 KB/s".
std::wstring FormatSpeed(double bytesPerSecond);

// "45 s left", "3 min left" or "2 h 5 min left".
std::wstring FormatTimeLeft(double seconds);

// "(limited to 5 MB/s)" for a limit of 5 MB/s (MB as FormatSize counts them).
std::wstring FormatLimit(std::uint32_t bytesPerSecond);

}  // namespace varnholt
