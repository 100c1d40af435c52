#pragma once
// The apply run: installing the files that differ from the server's release,
// replacing the launcher's own executable and removing dropped files.

#include <string>

#include "net/http_session.h"
#include "update/update_worker.h"

namespace varnholt {

// The apply job: takes the release of the check before it (or checks first
// when there is none), makes room where the release turns a file into a
// folder or back, refuses to start without the disk space it needs, records
// the paths it may change (apply_record.h), downloads every needed file on a
// few threads sharing the run's session (largest first), moves each into
// place once verified, installs the launcher's own executable last of all,
// removes the files the previous release listed and this one dropped (and
// those an unfinished apply left that this one does not list), and records
// the release. A resume after a pause asks for the manifest again and plans
// afresh for a release published meanwhile. The first failure ends the run
// with its text; a close request ends it quietly.
void ApplyUpdate(UpdateWorker& worker, HttpSession& session);

// What an apply started by another run (a repair) shows of itself.
struct ApplyTexts {
    std::wstring lead;      // in front of the running download line
    std::wstring held;      // shown instead of the running line until `heldUntil` (a GetTickCount value)
    DWORD heldUntil = 0;
    // The last status, followed by the version installed (a resume may have
    // moved on to another release); empty: "Up to date - version ".
    std::wstring finished;
};

// The same apply for the needed files that a check of this same run kept in
// the worker's run context (which stand without a second look), showing
// `texts`.
void InstallNeededFiles(UpdateWorker& worker, HttpSession& session, const ApplyTexts& texts);

}  // namespace varnholt
