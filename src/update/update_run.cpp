#include "update/update_run.h"

#include "update/update_apply.h"
#include "update/update_check.h"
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
    if (worker.applyMode) {
        ApplyUpdate(worker);
    } else {
        CheckForUpdates(worker);
    }
}

}  // namespace varnholt
