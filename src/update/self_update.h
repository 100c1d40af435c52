#pragma once
// Replacing the launcher's own executable while it runs.

#include <string>

namespace varnholt {

// Puts the verified new executable (`part`) in place of the running one
// (`executable`): the running file moves to its ".old" name (Windows allows
// that for a running image within its volume; a leftover ".old" is replaced)
// and the new one moves in right after. When the second move fails the old
// file moves back, so the launcher's name never stays empty. False when the
// new executable is not in place; `part` is then deleted, unless the old file
// could not move back either (then `part` is all that is left of a launcher).
bool SwapLauncherExecutable(const std::wstring& executable, const std::wstring& part);

}  // namespace varnholt
