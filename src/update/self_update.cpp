#include "update/self_update.h"

#include <windows.h>

#include "util/names.h"

namespace varnholt {

bool MoveLauncherAside(const std::wstring& executable) {
    const std::wstring aside = executable + kPreviousExecutableSuffix;
    ::DeleteFileW(aside.c_str());
    return ::MoveFileExW(executable.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void PutLauncherBack(const std::wstring& executable) {
    const std::wstring aside = executable + kPreviousExecutableSuffix;
    ::MoveFileExW(aside.c_str(), executable.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace varnholt
