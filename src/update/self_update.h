#pragma once
// Replacing the launcher's own executable while it runs.

#include <string>

namespace varnholt {

// Moves `executable` to its ".old" name (Windows allows this for a running
// image within its volume), replacing a leftover from an earlier update.
bool MoveLauncherAside(const std::wstring& executable);

// Undoes MoveLauncherAside after the new executable failed to install.
void PutLauncherBack(const std::wstring& executable);

}  // namespace varnholt
