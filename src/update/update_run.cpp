/*
 * Starts, steers and runs the background update thread. StartRun does nothing while a thread is
 * still alive; otherwise it drops the finished thread's handle, clears the cancel and pause flags,
 * records the mode and starts RunUpdateWorker on the shared worker block. The thread procedure
 * uses one HTTP session, dispatches to repair, apply or check, and logs the elapsed time and final
 * status once the session is gone. Pause and resume only flip an atomic flag read through
 * IsPauseRequested.
 */
#include "update/update_run.h"

#include "net/http_session.h"
#include "update/update_apply.h"
#include "update/repair.h"
#include "update/update_check.h"
#include "util/log.h"
#include "util/worker_thread.h"

namespace varnholt {

bool IsUpdateRunInProgress(const UpdateWorker& worker) {
    // A zero-timeout wait returns WAIT_TIMEOUT only while the thread has not ended; no handle at
    // all counts as no run.
    return worker.thread && ::WaitForSingleObject(worker.thread.get(), 0) == WAIT_TIMEOUT;
}

namespace {

void StartRun(const UpdateWorkerRef& worker, bool applyMode, bool repairMode) {
    if (IsUpdateRunInProgress(*worker)) return;
    worker->thread.reset();
    // Flags left set by the previous run are cleared before the thread starts, so a new run is not
    // cancelled or paused at once.
    worker->cancelRequested.exchange(0);
    worker->pauseRequested.exchange(0);
    worker->applyMode = applyMode;
    worker->repairMode = repairMode;
    worker->thread = StartWorkerThread(worker, &RunUpdateWorker);
}

}  // namespace

void StartUpdateRun(const UpdateWorkerRef& worker, bool applyMode) { StartRun(worker, applyMode, false); }

void StartRepairRun(const UpdateWorkerRef& worker) { StartRun(worker, true, true); }

void PauseDownloads(UpdateWorker& worker) { worker.pauseRequested.exchange(1); }

void ResumeDownloads(UpdateWorker& worker) { worker.pauseRequested.exchange(0); }

void RunUpdateWorker(UpdateWorker& worker) {
    const wchar_t* const job = worker.repairMode ? L"repair" : worker.applyMode ? L"update" : L"check";
    const DWORD start = ::GetTickCount();
    {
        // One session for every request of the run: the manifest and the
        // files share its connections, and its reads share the limit.
        HttpSession session(worker.options.timeouts, &worker.downloadLimit);
        if (worker.repairMode) {
            RepairInstallation(worker, session);
        } else if (worker.applyMode) {
            ApplyUpdate(worker, session);
        } else {
            CheckForUpdates(worker, session);
        }
    }
    // The DWORD subtraction is unsigned, so the span stays right even if GetTickCount wrapped once
    // during the run.
    const double seconds = (::GetTickCount() - start) / 1000.0;
    if (IsCancelRequested(worker)) {
        LogFormat(L"%ls cancelled after %.2f s", job, seconds);
    } else {
        LogFormat(L"%ls ended after %.2f s: %ls", job, seconds, CopyUpdateStatus(worker).statusText.c_str());
    }
}

}  // namespace varnholt
