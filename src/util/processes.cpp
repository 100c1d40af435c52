#include "util/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "util/handles.h"
#include "util/paths.h"

namespace varnholt {
namespace {

std::wstring ProcessImagePath(DWORD processId) {
    const unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    path.resize(size);
    return path;
}

// The file name after the last backslash.
std::wstring_view FileName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring_view(path) : std::wstring_view(path).substr(slash + 1);
}

}  // namespace

bool IsProgramRunning(const std::wstring& path) {
    const std::wstring_view name = FileName(path);
    // The snapshot's sentinel is INVALID_HANDLE_VALUE, as a file's is.
    const unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // The name alone is cheap to test; only a process of that name is opened.
        if (!PathsEqualIgnoringCase(entry.szExeFile, name)) continue;
        const std::wstring image = ProcessImagePath(entry.th32ProcessID);
        if (!image.empty() && (PathsEqualIgnoringCase(image, path) || SameFile(image, path))) return true;
    }
    return false;
}

}  // namespace varnholt
