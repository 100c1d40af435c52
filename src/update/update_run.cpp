#include "update/update_run.h"

#include "net/http_session.h"
#include "update/update_apply.h"
#include "update/update_check.h"
#include "util/log.h"
#include "util/worker_thread.h"

namespace varnholt {

bool IsUpdateRunInProgress(const UpdateWorker& worker) {
    return worker.thread && ::WaitForSingleObject(worker.thread.get(), 0) == WAIT_TIMEOUT;
}

void StartUpdateRun(const UpdateWorkerRef& worker, bool applyMode) {
    if (IsUpdateRunInProgress(*worker)) return;
    worker->thread.reset();
    worker->cancelRequested.exchange(0);
    worker->applyMode = applyMode;
    worker->thread = StartWorkerThread(worker, &RunUpdateWorker);
}

void RunUpdateWorker(UpdateWorker& worker) {
    const wchar_t* const job = worker.applyMode ? L"update" : L"check";
    const DWORD start = ::GetTickCount();
    {
        // One session for every request of the run: the manifest, the files
        // and the state file's re-fetch share its connections.
        HttpSession session(worker.options.timeouts);
        if (worker.applyMode) {
            ApplyUpdate(worker, session);
        } else {
            CheckForUpdates(worker, session);
        }
    }
    const double seconds = (::GetTickCount() - start) / 1000.0;
    if (IsCancelRequested(worker)) {
        LogFormat(L"%ls cancelled after %.2f s", job, seconds);
    } else {
        LogFormat(L"%ls ended after %.2f s: %ls", job, seconds, CopyUpdateStatus(worker).statusText.c_str());
    }
}

}  // namespace varnholt
