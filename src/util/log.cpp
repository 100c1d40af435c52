#include "util/log.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdarg>
#include <cwchar>

#include "util/handles.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace varnholt {
namespace {

struct LogTarget {
    CriticalSection lock;
    std::wstring path;  // guarded by lock; empty: not resolved yet or no folder
    std::uint64_t cap = kLogFileCap;
    bool resolved = false;
};

LogTarget& Target() {
    static LogTarget target;
    return target;
}

std::wstring DefaultLogPath() {
    CoTaskText folder;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, folder.put())) ||
        !folder.get())
        return {};
    return std::wstring(folder.get()) + L"\\" + kLogFileRelativePath;
}

// The older file beside the log: launcher.log -> launcher.old.log.
std::wstring OlderLogPath(const std::wstring& path) {
    const std::size_t dot = path.rfind(L'.');
    const std::size_t slash = path.rfind(L'\\');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + L".old";
    return path.substr(0, dot) + L".old" + path.substr(dot);
}

// A missing log is empty.
std::uint64_t LogSize(const std::wstring& path) {
    const std::int64_t size = QueryFileSize(path);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

std::string StampedLine(std::wstring_view text) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char stamp[64];
    FormatToBuffer(stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear, now.wMonth, now.wDay, now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds, ::GetCurrentProcessId());
    std::string line = stamp;
    line += Utf16ToUtf8(text);
    line += "\r\n";
    return line;
}

// The path, looked up once on first use; callers hold the lock.
const std::wstring& ResolvedPath(LogTarget& target) {
    if (!target.resolved) {
        target.path = DefaultLogPath();
        target.resolved = true;
    }
    return target.path;
}

void AppendLocked(LogTarget& target, const std::string& line) {
    if (ResolvedPath(target).empty()) return;
    const std::wstring path = ExtendedLengthPath(target.path);
    bool full = LogSize(path) + line.size() > target.cap;
    if (full) {
        // Two launchers may share the log (the old one and its relaunched
        // copy); whichever moves it first wins, the other appends anew.
        ::MoveFileExW(path.c_str(), ExtendedLengthPath(OlderLogPath(target.path)).c_str(), MOVEFILE_REPLACE_EXISTING);
        // A log that cannot be moved aside (the older file held open or in
        // the way) starts over rather than growing past the cap for good.
        full = LogSize(path) + line.size() > target.cap;
    }
    CreateParentDirs(target.path);
    unique_hfile file(::CreateFileW(path.c_str(), full ? GENERIC_WRITE : FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    full ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void LogLine(std::wstring_view text) {
    const std::string line = StampedLine(text);
    LogTarget& target = Target();
    CsLock lock(target.lock);
    AppendLocked(target, line);
}

void LogFormat(const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    // An overlong text comes back cut and terminated; what fits is logged.
    _vsnwprintf_s(buffer, _countof(buffer), _TRUNCATE, format, args);
    va_end(args);
    LogLine(buffer);
}

std::wstring LogFilePath() {
    LogTarget& target = Target();
    CsLock lock(target.lock);
    return ResolvedPath(target);
}

void RedirectLogForTesting(const std::wstring& path, std::uint64_t cap) {
    LogTarget& target = Target();
    CsLock lock(target.lock);
    target.path = path;
    target.cap = cap;
    target.resolved = true;
}

}  // namespace varnholt
