#pragma once
// launcher.state.json: the manifest of the last completed update, stored as
// the exact bytes the server served (the bytes that update applied, checked
// and parsed) and read back with ParseManifest.

#include <string>
#include <string_view>

#include "release/manifest.h"

namespace varnholt {

// False (the output untouched) when the file is missing, over kManifestCap,
// unreadable or not an acceptable manifest. With `bytes`, the file's bytes go
// there too.
bool ReadLauncherState(Manifest& out, std::string* bytes = nullptr);
// The same for the installation in `folder`.
bool ReadLauncherState(const std::wstring& folder, Manifest& out, std::string* bytes = nullptr);

// Stores manifest bytes that were fetched, verified and parsed (those of the
// release just installed, never a later fetch) as the state file. Written through a ".part" file: a full disk leaves the previous
// state, never a truncated one. False when it could not be written.
bool StoreLauncherState(std::string_view manifestBytes);

}  // namespace varnholt
