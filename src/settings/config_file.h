#pragma once
// Loading and saving the game's settings file `talvor.cfg` in the launcher
// folder. Each operation reads the file afresh; nothing is cached.

#include <cstdint>
#include <string>

#include "settings/config_values.h"

namespace varnholt {

// MakeLauncherPath of "talvor.cfg".
std::wstring GameConfigPath();

// Mode number `index` of the primary display through EnumDisplaySettingsW
// (ENUM_CURRENT_SETTINGS: the current one); false when there is no such mode.
bool EnumeratePrimaryDisplayModes(std::uint32_t index, DisplayMode& mode);

// Defaults from the primary display's current mode.
void ResetGameSettings(GameSettings& settings);

// Overwrites the values the file holds. False when the file could not be read
// (missing, held, or over kMaxConfigFileSize); the record is then unchanged.
bool LoadGameSettings(GameSettings& settings);
bool LoadGameSettings(GameSettings& settings, const std::wstring& path);

// True when the file was written; otherwise `status` says why it was left alone.
struct ConfigSaveResult {
    ConfigSaveStatus status = ConfigSaveStatus::kSaved;
    explicit operator bool() const { return status == ConfigSaveStatus::kSaved; }
};

// Re-reads the file, changes only the fourteen settings and replaces it in
// one step. A file that exists but cannot be read, is not 8-bit text, or
// would grow past what a load accepts is left alone, so the game's other
// lines are never lost and the launcher can always read back what it wrote.
ConfigSaveResult SaveGameSettings(const GameSettings& settings);
ConfigSaveResult SaveGameSettings(const GameSettings& settings, const std::wstring& path);

}  // namespace varnholt
