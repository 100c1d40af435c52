#include "update/self_update.h"

#include <windows.h>

#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

bool SwapLauncherExecutable(const std::wstring& executable, const std::wstring& part) {
    const std::wstring aside = executable + kPreviousExecutableSuffix;
    const bool present = ::GetFileAttributesW(executable.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (present) {
        ClearReadOnly(aside);
        ::DeleteFileW(aside.c_str());
        if (!::MoveFileExW(executable.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            LogFormat(L"could not move the running launcher aside (system error %lu)", ::GetLastError());
            ::DeleteFileW(part.c_str());
            return false;
        }
    }
    if (::MoveFileExW(part.c_str(), executable.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    LogFormat(L"could not move the new launcher in (system error %lu)", ::GetLastError());
    if (present) ::MoveFileExW(aside.c_str(), executable.c_str(), MOVEFILE_REPLACE_EXISTING);
    ::DeleteFileW(part.c_str());
    return false;
}

}  // namespace varnholt
