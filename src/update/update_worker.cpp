/*
 * Implements the locked handoff of status between the update thread and the window. PublishStatus
 * writes under the lock and keeps at most one report posted; TakeUpdateReport clears the pending
 * flag so the next publish posts again, while CopyUpdateStatus reads without touching it.
 */
#include "update/update_worker.h"

namespace varnholt {

UpdateStatus CopyUpdateStatus(UpdateWorker& worker) {
    CsLock lock(worker.lock);
    return worker.status;
}

UpdateStatus TakeUpdateReport(UpdateWorker& worker) {
    CsLock lock(worker.lock);
    worker.reportPending = false;
    return worker.status;
}

void PublishStatus(UpdateWorker& worker, UpdatePhase phase, std::wstring statusText, double progress) {
    bool post = false;
    {
        CsLock lock(worker.lock);
        worker.status.phase = phase;
        worker.status.statusText = std::move(statusText);
        worker.status.progress = progress;
        // With no window nothing is posted; with a report still queued, the window reads this
        // newer status when it takes that report.
        post = worker.notifyWindow && !worker.reportPending;
        if (post) worker.reportPending = true;
    }
    // A failed post would leave the flag set and every later change unseen.
    if (post && !::PostMessageW(worker.notifyWindow, worker.notifyMessage, 0, 0)) {
        CsLock lock(worker.lock);
        worker.reportPending = false;
    }
}

RetryPolicy MakeRetryPolicy(const UpdateWorker& worker) {
    return MakeRetryPolicy(worker.options.retryDelaysMs, [&worker] { return IsCancelRequested(worker); });
}

}  // namespace varnholt
