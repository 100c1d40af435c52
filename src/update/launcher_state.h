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
// The same for the installation in `folder`.
bool ReadLauncherState(const std::wstring& folder, Manifest& out);

// Downloads the manifest once more on the run's session and stores its bytes,
// but only when it still names `appliedVersion`: a release published
// meanwhile must not be recorded as installed. Failures are silent; the next
// check then hashes every file.
void DownloadLauncherState(HttpSession& session, const std::wstring& appliedVersion);

// Stores manifest bytes that were just fetched, verified and parsed as the
// state file. Written through a ".part" file: a full disk leaves the previous
// state, never a truncated one. False when it could not be written.
bool StoreLauncherState(std::string_view manifestBytes);

}  // namespace varnholt
