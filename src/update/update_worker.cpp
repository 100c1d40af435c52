#include "update/update_worker.h"

namespace varnholt {

UpdateStatus CopyUpdateStatus(UpdateWorker& worker) {
    CsLock lock(worker.lock);
    return worker.status;
}

void PublishStatus(UpdateWorker& worker, UpdatePhase phase, std::wstring statusText, double progress) {
    {
        CsLock lock(worker.lock);
        worker.status.phase = phase;
        worker.status.statusText = std::move(statusText);
        worker.status.progress = progress;
    }
    if (worker.notifyWindow) ::PostMessageW(worker.notifyWindow, worker.notifyMessage, 0, 0);
}

}  // namespace varnholt
