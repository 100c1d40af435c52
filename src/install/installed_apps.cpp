/*
 * Writes, reads and deletes the per-user Installed apps entry under HKEY_CURRENT_USER. EntryValues
 * builds the values the entry should hold as typed raw bytes. WriteInstalledAppsEntry reads each
 * stored value with ReadValue and rewrites only those whose type or bytes differ, so the result
 * says whether anything changed. ReadInstalledAppsLocation uses the same reader to turn
 * InstallLocation back into text.
 */
#include "install/installed_apps.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "install/shortcuts.h"
#include "util/handles.h"
#include "util/names.h"

namespace varnholt {
namespace {

// A value as the registry holds it: name, type and raw bytes, so SameValue can compare stored and
// wanted values byte for byte.
struct RegistryValue {
    const wchar_t* name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

RegistryValue Text(const wchar_t* name, const std::wstring& text) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The byte count includes the terminating zero: "ab" gives (2 + 1) * 2 = 6 bytes.
    return {name, REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

RegistryValue Number(const wchar_t* name, DWORD number) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&number);
    // The DWORD's four bytes in memory order, as REG_DWORD stores them.
    return {name, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
}

std::vector<RegistryValue> EntryValues(const InstalledAppsEntry& entry) {
    const std::wstring launcher = InstalledLauncherPath(entry.folder);
    return {
        Text(L"DisplayName", kProductName),
        Text(L"DisplayIcon", launcher + L",0"),
        Text(L"DisplayVersion", entry.version),
        Text(L"Publisher", kPublisherName),
        Text(L"InstallLocation", entry.folder),
        Number(L"EstimatedSize", entry.sizeKiB),
        Text(L"UninstallString", L"\"" + launcher + L"\" " + kUninstallSwitch),
        Number(L"NoModify", 1),
        Number(L"NoRepair", 1),
    };
}

// The stored value; type REG_NONE when there is none.
RegistryValue ReadValue(HKEY key, const wchar_t* name) {
    RegistryValue value{name};
    DWORD size = 0;
    // The first pass has size 0 and a null buffer, so the call only reports the size. The next
    // pass reads into a buffer of that size. A third pass covers a value that grew in between.
    // Example: a 12-byte value returns size 12, which is more than 0, so it loops; then 12 bytes
    // are read and returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        value.data.resize(size);
        const LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &value.type,
                                                  value.data.empty() ? nullptr : value.data.data(), &size);
        if (status == ERROR_SUCCESS && size <= value.data.size()) {
            value.data.resize(size);
            return value;
        }
        // Any other status, a missing value among them, ends the attempts.
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    }
    // A fresh REG_NONE value, so no type or bytes from a failed query are kept.
    return RegistryValue{name};
}

bool SameValue(const RegistryValue& a, const RegistryValue& b) { return a.type == b.type && a.data == b.data; }

}  // namespace

std::uint32_t SizeInKiB(std::uint64_t bytes) {
    // Rounds up: 1025 bytes give 1 + 1 = 2 KiB, and 0 bytes give 0.
    const std::uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return kib > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(kib);
}

EntryWrite WriteInstalledAppsEntry(const InstalledAppsEntry& entry) {
    unique_hkey key;
    // Creates the key when it is absent, with only the rights needed to query and set values.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kInstalledAppsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return EntryWrite::kFailed;
    // Stays kUnchanged when every value already matches.
    EntryWrite result = EntryWrite::kUnchanged;
    for (const RegistryValue& wanted : EntryValues(entry)) {
        if (SameValue(ReadValue(key.get(), wanted.name), wanted)) continue;
        if (::RegSetValueExW(key.get(), wanted.name, 0, wanted.type, wanted.data.data(),
                             static_cast<DWORD>(wanted.data.size())) != ERROR_SUCCESS)
            return EntryWrite::kFailed;
        result = EntryWrite::kWritten;
    }
    return result;
}

std::wstring ReadInstalledAppsLocation() {
    unique_hkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInstalledAppsKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    const RegistryValue value = ReadValue(key.get(), L"InstallLocation");
    if (value.type != REG_SZ) return {};
    // An odd trailing byte is dropped by the division.
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));  // stored with or without its zero
    return text;
}

bool RemoveInstalledAppsEntry() {
    // The key with everything in it: it is ours alone.
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, kInstalledAppsKey);
    // A key that is already gone counts as removed, so repeating the removal succeeds.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace varnholt
