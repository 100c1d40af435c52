#pragma once
// The player's download limit: a few fixed choices in MB/s (MB as the status
// line counts them, 1048576 bytes), stored per user as the REG_DWORD
// DownloadLimit beside InstallPath, never in talvor.cfg, which is the game's.

#include <cstdint>
#include <span>
#include <string>

namespace varnholt {

// The choices the settings panel offers, in MB/s; 0 is "No limit".
std::span<const std::uint32_t> DownloadLimitChoices();

// "No limit", or "5 MB/s".
std::wstring DownloadLimitText(std::uint32_t megabytesPerSecond);

std::uint32_t DownloadLimitBytesPerSecond(std::uint32_t megabytesPerSecond);

// The stored choice; 0 (no limit) when there is none, or it is not a DWORD
// holding one of the choices.
std::uint32_t ReadDownloadLimit();

// Stores the choice; false with the system error in `code` when it could not be.
bool WriteDownloadLimit(std::uint32_t megabytesPerSecond, std::uint32_t& code);

}  // namespace varnholt
