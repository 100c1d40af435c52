#include "install/install_folder.h"

#include <windows.h>

#include "util/handles.h"
#include "util/names.h"
#include "util/path_forms.h"
#include "util/paths.h"

namespace varnholt {

namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool IsNotInstallation(const std::wstring& folder) {
    return !Exists(folder + L"\\" + kStateFileName) && !Exists(folder + L"\\" + kClientExecutableName);
}

std::wstring ReadInstallPath() {
    unique_hkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    // Two spare zero bytes past the size we pass keep the text terminated.
    wchar_t buffer[520] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status =
        ::RegQueryValueExW(key.get(), kInstallPathValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    key.reset();
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    std::wstring folder(buffer);
    if (folder.empty() || IsNotInstallation(folder)) return {};
    return folder;
}

bool WriteInstallPath(const std::wstring& folder) {
    unique_hkey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD size = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.get(), kInstallPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                            size) == ERROR_SUCCESS;
}

bool ForgetLauncherSettings(bool withPlayerSettings) {
    unique_hkey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                           key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    bool gone = true;
    const auto forget = [&](const wchar_t* value) {
        const LSTATUS status = ::RegDeleteValueW(key.get(), value);
        gone = gone && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
    };
    forget(kInstallPathValue);
    if (withPlayerSettings) forget(kDownloadLimitValue);
    // Anything else in the key is not the launcher's to remove.
    DWORD subkeys = 0, values = 0;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                           nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0) {
        key.reset();
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kRegistryKey);
    }
    return gone;
}

std::wstring NormalizePath(std::wstring_view path) {
    std::wstring out(path);
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

bool SamePath(std::wstring_view a, std::wstring_view b) {
    // Letter case, 8.3 aliases, extended-length prefixes, mapped drives and
    // links all spell one folder in many ways; the file system knows it as one.
    if (IsFullPath(a) && IsFullPath(b)) {
        FileIdentity left, right;
        if (GetFileIdentity(std::wstring(a), left) && GetFileIdentity(std::wstring(b), right)) return left == right;
    }
    // Only the spelling is left when a folder does not exist yet, cannot be
    // opened, or depends on the current folder ("C:", a relative path). Letter
    // case is the file system's rule alone, not the C library's as well.
    return PathsEqualIgnoringCase(NormalizePath(a), NormalizePath(b));
}

}  // namespace varnholt
