#include "settings/config_file.h"

#include <windows.h>

#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

std::wstring GameConfigPath() { return MakeLauncherPath(kGameConfigName); }

bool EnumeratePrimaryDisplayModes(std::uint32_t index, DisplayMode& mode) {
    DEVMODEW devMode{};
    devMode.dmSize = sizeof devMode;
    if (!::EnumDisplaySettingsW(nullptr, index, &devMode)) return false;
    mode.width = static_cast<std::int32_t>(devMode.dmPelsWidth);
    mode.height = static_cast<std::int32_t>(devMode.dmPelsHeight);
    mode.bitsPerPixel = static_cast<std::int32_t>(devMode.dmBitsPerPel);
    mode.frequency = static_cast<std::int32_t>(devMode.dmDisplayFrequency);
    return true;
}

void ResetGameSettings(GameSettings& settings) {
    DisplayMode mode;
    const bool known = EnumeratePrimaryDisplayModes(ENUM_CURRENT_SETTINGS, mode);
    ResetGameSettingsFromMode(settings, known ? &mode : nullptr);
}

bool LoadGameSettings(GameSettings& settings) { return LoadGameSettings(settings, GameConfigPath()); }

bool LoadGameSettings(GameSettings& settings, const std::wstring& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxConfigFileSize)) return false;
    ReadGameSettings(ParseConfigText(bytes), settings);
    return true;
}

bool SaveGameSettings(const GameSettings& settings) { return SaveGameSettings(settings, GameConfigPath()); }

bool SaveGameSettings(const GameSettings& settings, const std::wstring& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxConfigFileSize)) {
        // Only a file that is really absent may be written from scratch;
        // rewriting one we could not read would lose the game's own lines.
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        bytes.clear();
    }
    GameConfig config = ParseConfigText(bytes);
    WriteGameSettings(settings, config);
    const std::string text = SerializeConfigText(config);

    return WriteWholeFile(path, text);
}

}  // namespace varnholt
