#pragma once
// The update thread: one background run at a time, either a check of the
// installation against the server's manifest or an apply of its differences.
// The run publishes into the UpdateWorker block.

#include "update/update_worker.h"

namespace varnholt {

// User-interface thread only. Starts a check run (applyMode false) or an apply
// run (true) unless a run is still in progress, which is then left alone.
void StartUpdateRun(const UpdateWorkerRef& worker, bool applyMode);

// User-interface thread only. Starts a repair unless a run is in progress:
// an apply whose check hashes every listed file whatever the state file says
// and replaces the damaged ones.
void StartRepairRun(const UpdateWorkerRef& worker);

// Any thread: the apply's downloads stop within a second, keeping their
// ".part" files and closing the connections, until ResumeDownloads.
void PauseDownloads(UpdateWorker& worker);
void ResumeDownloads(UpdateWorker& worker);

// True while the worker's thread is running.
bool IsUpdateRunInProgress(const UpdateWorker& worker);

// The thread procedure: RepairInstallation when repairMode is set, else
// ApplyUpdate when applyMode is set, else CheckForUpdates.
void RunUpdateWorker(UpdateWorker& worker);

}  // namespace varnholt
