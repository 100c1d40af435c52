#include "update/protected_paths.h"

#include <string>

namespace varnholt {

namespace {

constexpr std::wstring_view kProtectedNames[] = {
    L"talvor.cfg",     L"login.inf",  L"logins.inf",          L"logins.inf.tmp",      L"interface.cfg",
    L"mouse.cfg",      L"channel.inf", L"lootfilter.cfg",     L"syserr.txt",          L"syslog.txt",
    L"launcher.state.json", L"launcher.notes.json",
    // The executable that a self-update moved aside.
    L"varnholtlauncher.exe.old",
};

constexpr std::wstring_view kProtectedFolders[] = {L"screenshot/", L"mark/", L"upload/"};

}  // namespace

bool IsProtectedPath(std::wstring_view path) {
    // Every listed name is ASCII, so folding A-Z alone decides a match.
    std::wstring lower(path);
    for (wchar_t& unit : lower) {
        if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
    }
    for (const std::wstring_view name : kProtectedNames) {
        if (lower == name) return true;
    }
    for (const std::wstring_view folder : kProtectedFolders) {
        if (lower.starts_with(folder)) return true;
    }
    return false;
}

}  // namespace varnholt
