#pragma once
// The apply run: installing the files that differ from the server's release,
// replacing the launcher's own executable and removing dropped files.

#include "net/http_session.h"
#include "update/update_worker.h"

namespace varnholt {

// The apply job: takes the release of the check before it (or checks first
// when there is none), makes room where the release turns a file into a
// folder or back, refuses to start without the disk space it needs, downloads
// every needed file on a few threads sharing the run's session (largest
// first), moves each into place once verified, installs the launcher's own
// executable last of all, removes the files the previous release listed and
// this one dropped, and records the release. The first failure ends the run
// with its text; a close request ends it quietly.
void ApplyUpdate(UpdateWorker& worker, HttpSession& session);

// What an apply started by another run (a repair) shows of itself.
struct ApplyTexts {
    std::wstring lead;      // in front of the running download line
    std::wstring held;      // shown instead of the running line until `heldUntil` (a GetTickCount value)
    DWORD heldUntil = 0;
    std::wstring finished;  // the last status; empty: "Up to date - version " and the version
};

// The same apply for the needed files that a check of this same run kept in
// the worker's run context (which stand without a second look), showing
// `texts`.
void InstallNeededFiles(UpdateWorker& worker, HttpSession& session, const ApplyTexts& texts);

}  // namespace varnholt
