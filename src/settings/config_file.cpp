/*
 * Loads and saves the game's settings file in the launcher folder. Loading reads the whole file up
 * to kMaxConfigFileSize and applies the parsed values to the record. Saving re-reads the current
 * file, merges the settings into its text through MergeGameSettings, and replaces the file in one
 * step. A file that exists but cannot be read is left alone, and the returned status says why.
 * Default display values come from EnumDisplaySettingsW on the primary display.
 */
#include "settings/config_file.h"

#include <windows.h>

#include <optional>

#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

std::wstring GameConfigPath() { return MakeLauncherPath(kGameConfigName); }

bool EnumeratePrimaryDisplayModes(std::uint32_t index, DisplayMode& mode) {
    DEVMODEW devMode{};
    // dmSize must be set before the call, as EnumDisplaySettingsW requires.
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
    // When the current mode is unknown, the defaults are reset with a null mode.
    ResetGameSettingsFromMode(settings, known ? &mode : nullptr);
}

bool LoadGameSettings(GameSettings& settings) { return LoadGameSettings(settings, GameConfigPath()); }

bool LoadGameSettings(GameSettings& settings, const std::wstring& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxConfigFileSize)) return false;
    ReadGameSettings(ParseConfigText(bytes), settings);
    return true;
}

ConfigSaveResult SaveGameSettings(const GameSettings& settings) { return SaveGameSettings(settings, GameConfigPath()); }

namespace {

// Why an existing file could not be read: only a file that is really absent
// may be written from scratch; rewriting one we could not read would lose the
// game's own lines.
std::optional<ConfigSaveStatus> UnreadableFileStatus(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(ExtendedLengthPath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        // Only a missing file or folder yields no status, which lets the caller write the file
        // from scratch.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return ConfigSaveStatus::kNotWritten;
    }
    const bool file = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only a file over the cap reports kTooLarge; a folder at the path, or a readable-sized file
    // that could not be read, reports kNotWritten.
    if (file && (data.nFileSizeHigh != 0 || data.nFileSizeLow > kMaxConfigFileSize)) return ConfigSaveStatus::kTooLarge;
    return ConfigSaveStatus::kNotWritten;  // typically held open by the game
}

ConfigSaveStatus StatusOf(WholeFileWrite write) {
    switch (write) {
    case WholeFileWrite::kWritten: return ConfigSaveStatus::kSaved;
    case WholeFileWrite::kReadOnly: return ConfigSaveStatus::kReadOnly;
    case WholeFileWrite::kPartFolderInTheWay: return ConfigSaveStatus::kPartFolderInTheWay;
    case WholeFileWrite::kFailed: break;
    }
    return ConfigSaveStatus::kNotWritten;
}

}  // namespace

ConfigSaveResult SaveGameSettings(const GameSettings& settings, const std::wstring& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxConfigFileSize)) {
        if (const auto status = UnreadableFileStatus(path)) return {*status};
        // An absent file is merged as empty text.
        bytes.clear();
    }
    std::string text;
    if (const ConfigSaveStatus merged = MergeGameSettings(bytes, settings, text); merged != ConfigSaveStatus::kSaved)
        return {merged};
    return {StatusOf(ReplaceWholeFile(path, text))};
}

}  // namespace varnholt
