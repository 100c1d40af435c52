#pragma once
// Where the launcher keeps what it only caches: the chunk lists of the files
// it installs and the release notes. In the launcher folder once that is an
// installation or the player chose it as one; until then under
// %LOCALAPPDATA%\Varnholt, so that a launcher started from a downloads folder
// writes nothing there, not even while it asks where to install.

#include <string>
#include <string_view>

namespace varnholt {

// Set at start, and again once the player chose the launcher folder; the
// caches stay in the launcher folder until told otherwise. Any thread may ask.
void KeepCachesInLauncherDir(bool inLauncherDir);
bool CachesInLauncherDir();

// %LOCALAPPDATA%\Varnholt (in the user's temporary folder without one; empty
// when neither is known, and the caches then stay in the launcher folder),
// computed once.
const std::wstring& WaitingCacheDir();

// The caches' folder now, and a path inside it.
std::wstring GetCacheDir();
std::wstring MakeCachePath(std::wstring_view relative);

// Moves the caches waiting outside into `folder`, the install folder the
// player chose, where they lie as in any installation. One that cannot move
// stays where it is: a cache is fetched again when missing.
void MoveWaitingCaches(const std::wstring& folder);

}  // namespace varnholt
