#pragma once
// Which programs run: asked of the process list, not of the file, since Wine
// does not lock a running executable.

#include <string>

namespace varnholt {

// Whether a process of this user runs the executable at `path`, under any
// spelling of it (letter case, 8.3 aliases, a mapped drive).
bool IsProgramRunning(const std::wstring& path);

}  // namespace varnholt
