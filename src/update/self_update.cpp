/*
 * Swaps the launcher's executable for a downloaded one with two renames. The running file moves
 * aside first, and moves back when the second rename fails.
 */
#include "update/self_update.h"

#include <windows.h>

#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {

bool SwapLauncherExecutable(const std::wstring& executable, const std::wstring& part) {
    const std::wstring running = ExtendedLengthPath(executable);
    const std::wstring aside = ExtendedLengthPath(executable + kPreviousExecutableSuffix);
    const std::wstring replacement = ExtendedLengthPath(part);
    // With no executable at the name there is nothing to move aside and nothing to roll back.
    const bool present = ::GetFileAttributesW(running.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (present) {
        RemoveFileInItsFolder(aside);
        if (!::MoveFileExW(running.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            LogFormat(L"could not move the running launcher aside (system error %lu)", ::GetLastError());
            RemoveFileInItsFolder(replacement);
            return false;
        }
    }
    // Write-through makes the rename reach the disk before the call returns.
    if (::MoveFileExW(replacement.c_str(), running.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    LogFormat(L"could not move the new launcher in (system error %lu)", ::GetLastError());
    if (present && !::MoveFileExW(aside.c_str(), running.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Neither launcher has the name: the verified new one stays beside it
        // rather than leaving only the ".old" file.
        LogFormat(L"could not move the running launcher back (system error %lu)", ::GetLastError());
        return false;
    }
    // Either the old file is back or there was none, so the replacement is deleted.
    RemoveFileInItsFolder(replacement);
    return false;
}

}  // namespace varnholt
