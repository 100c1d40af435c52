#pragma once
// Repairing an installation: every file the release lists is hashed, whatever
// the state file says, so that a damaged file of the right size is found too;
// the damaged ones are replaced through the normal apply.

#include "net/http_session.h"
#include "update/update_worker.h"

namespace varnholt {

inline constexpr wchar_t kRepairWhileRunningText[] = L"Close the game to repair its files";

// The repair run: the server's manifest, every unprotected listed file hashed
// on the deep check's threads, "Repair: N files damaged - SIZE", then the
// apply of those files (which may be paused like any other), ending with
// "Repair: N files replaced - version V". With nothing damaged it ends with
// "Repair: no damaged files - version V". A player's protected files are
// never examined nor touched. Refused while the game runs; a file that cannot
// be read ends it as in use, never counted as damaged.
void RepairInstallation(UpdateWorker& worker, HttpSession& session);

}  // namespace varnholt
