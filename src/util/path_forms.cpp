/*
 * Measures and rewrites the leading root of Windows path text, with no shared state. Small helpers
 * find a device prefix, a drive, or a server and share pair, and PathRootLength combines them into
 * the length of the volume part. The public functions build on that measure to tell full paths, to
 * add or strip the extended-length prefix, and to list the folders above a path below its root.
 */
#include "util/path_forms.h"

namespace varnholt {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "C:" followed by a separator or by nothing.
bool IsDriveRoot(std::wstring_view path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':' && (path.size() == 2 || IsSeparator(path[2]));
}

bool StartsWithTwoSeparators(std::wstring_view path) {
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// "UNC" and a separator, in any letter case: the network form after a device prefix.
bool StartsWithUncKeyword(std::wstring_view path) {
    return path.size() >= 4 && (path[0] == L'U' || path[0] == L'u') && (path[1] == L'N' || path[1] == L'n') &&
           (path[2] == L'C' || path[2] == L'c') && IsSeparator(path[3]);
}

std::size_t DevicePrefixLength(std::wstring_view path) {
    // Either slash kind counts in the separator spots; a path shorter than four units has no
    // prefix.
    if (path.size() < 4 || !IsSeparator(path[0]) || !IsSeparator(path[3])) return 0;
    if (IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.')) return 4;  // "\\?\", "\\.\"
    if (path[1] == L'?' && path[2] == L'?') return 4;                            // "\??\"
    return 0;
}

std::size_t ComponentEnd(std::wstring_view path, std::size_t from) {
    while (from < path.size() && !IsSeparator(path[from])) ++from;
    return from;
}

// Past "server\share" starting at `from`, and past the separator after it.
std::size_t ShareEnd(std::wstring_view path, std::size_t from) {
    // From 2 in "\\srv\sh\x", the server ends at 5 and the share at 8, so the result is 9; "\\srv"
    // alone gives 5.
    std::size_t end = ComponentEnd(path, from);
    if (end < path.size()) end = ComponentEnd(path, end + 1);
    return end < path.size() ? end + 1 : end;
}

}  // namespace

std::size_t PathRootLength(std::wstring_view path) {
    if (const std::size_t prefix = DevicePrefixLength(path)) {
        // "UNC\" is skipped before the server is read: "\\?\UNC\s\h\x" measures 12.
        if (StartsWithUncKeyword(path.substr(prefix))) return ShareEnd(path, prefix + 4);
        const std::size_t end = ComponentEnd(path, prefix);  // "C:", "Volume{...}"
        return end < path.size() ? end + 1 : end;
    }
    if (StartsWithTwoSeparators(path)) return ShareEnd(path, 2);
    // "C:" alone is 2, "C:\..." is 3.
    if (IsDriveRoot(path)) return path.size() > 2 ? 3 : 2;
    // A drive-relative "C:x" keeps only its two drive units.
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') return 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

bool HasDevicePrefix(std::wstring_view path) { return DevicePrefixLength(path) != 0; }

bool IsFullPath(std::wstring_view path) {
    // "C:" and "C:x" depend on that drive's current folder, so only a drive followed by its
    // separator counts as full.
    return StartsWithTwoSeparators(path) || HasDevicePrefix(path) ||
           (IsDriveRoot(path) && path.size() > 2);
}

std::wstring WithoutExtendedLengthPrefix(std::wstring_view path) {
    const std::size_t prefix = DevicePrefixLength(path);
    if (prefix == 0) return std::wstring(path);
    const std::wstring_view rest = path.substr(prefix);
    // "\\?\UNC\srv\sh" loses "UNC\" and gains "\\": "\\srv\sh".
    if (StartsWithUncKeyword(rest)) return L"\\\\" + std::wstring(rest.substr(4));
    if (IsDriveRoot(rest)) return std::wstring(rest);
    // Device forms such as "\\?\Volume{...}\" have no plain spelling and keep their prefix.
    return std::wstring(path);
}

std::wstring AddExtendedLengthPrefix(std::wstring_view fullPath) {
    if (HasDevicePrefix(fullPath)) return std::wstring(fullPath);
    // Both leading separators go: "\\srv\sh" becomes "\\?\UNC\srv\sh".
    if (StartsWithTwoSeparators(fullPath)) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
    if (IsDriveRoot(fullPath) && fullPath.size() > 2) return L"\\\\?\\" + std::wstring(fullPath);
    return std::wstring(fullPath);
}

std::vector<std::wstring> ParentFolders(std::wstring_view path) {
    std::vector<std::wstring> folders;
    const std::size_t slash = path.rfind(L'\\');
    // Only backslashes count here; a bare name has no parents.
    if (slash == std::wstring_view::npos) return folders;
    const std::size_t root = PathRootLength(path);
    // For "C:\a\b\c.txt" the root is 3 and the last slash is at 6, so ends 4 and 6 give "C:\a" and
    // "C:\a\b".
    for (std::size_t end = root + 1; end <= slash; ++end) {
        if (end < slash && path[end] != L'\\') continue;
        if (path[end - 1] == L'\\') continue;  // a doubled separator names no new folder
        folders.emplace_back(path.substr(0, end));
    }
    return folders;
}

}  // namespace varnholt
