#pragma once
// launcher.state.json: the manifest of the last completed update, stored as
// the exact bytes the server served and read back with ParseManifest.

#include <string>

#include "net/http_session.h"
#include "update/manifest.h"

namespace varnholt {

// False (the output untouched) when the file is missing, over 8 MiB,
// unreadable or not an acceptable manifest.
bool ReadLauncherState(Manifest& out);

// Downloads the manifest once more on the run's session and stores its bytes,
// but only when it still names `appliedVersion`: a release published
// meanwhile must not be recorded as installed. Failures are silent; the next
// check then hashes every file.
void DownloadLauncherState(HttpSession& session, const std::wstring& appliedVersion);

}  // namespace varnholt
