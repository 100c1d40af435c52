/*
 * Offers a fixed list of download limits in MB/s, turns a choice into its label and into bytes per
 * second, and keeps it in a per-user registry DWORD. Reading accepts only values from the list, so
 * the panel can always select whatever is stored.
 */
#include "settings/download_limit.h"

#include <windows.h>

#include <algorithm>

#include "util/handles.h"
#include "util/names.h"

namespace varnholt {
namespace {

constexpr std::uint32_t kChoices[] = {0, 1, 2, 5, 10, 20, 50};
constexpr std::uint32_t kBytesPerMegabyte = 1048576;

}  // namespace

std::span<const std::uint32_t> DownloadLimitChoices() { return kChoices; }

std::wstring DownloadLimitText(std::uint32_t megabytesPerSecond) {
    if (megabytesPerSecond == 0) return L"No limit";
    return std::to_wstring(megabytesPerSecond) + L" MB/s";
}

std::uint32_t DownloadLimitBytesPerSecond(std::uint32_t megabytesPerSecond) {
    // 5 MB/s gives 5 * 1048576 = 5242880 bytes per second; 0 stays 0, the no-limit case.
    return megabytesPerSecond * kBytesPerMegabyte;
}

std::uint32_t ReadDownloadLimit() {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, kDownloadLimitValue, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS)
        return 0;
    // A stored 3, not in the list, reads as 0.
    return std::find(std::begin(kChoices), std::end(kChoices), value) != std::end(kChoices) ? value : 0;
}

bool WriteDownloadLimit(std::uint32_t megabytesPerSecond, std::uint32_t& code) {
    unique_hkey key;
    // The key is created when absent; `code` receives the status of whichever call ran last.
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD value = megabytesPerSecond;
        status = ::RegSetValueExW(key.get(), kDownloadLimitValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                  sizeof value);
    }
    code = static_cast<std::uint32_t>(status);
    return status == ERROR_SUCCESS;
}

}  // namespace varnholt
