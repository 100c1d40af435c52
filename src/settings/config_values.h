#pragma once
// The fourteen settings the launcher edits in the game's settings file, with
// their defaults and ranges. Portable: the Windows side only supplies the
// display mode and the file.

#include <cstdint>

#include "settings/config_text.h"

namespace varnholt {

// A fresh record holds the defaults for a display that cannot be queried.
struct GameSettings {
    std::int32_t width = 1024;
    std::int32_t height = 768;
    std::int32_t bpp = 32;
    std::int32_t frequency = 60;  // hertz; 0 = the display's default rate
    bool windowed = true;
    float musicVolume = 0.5f;      // 0.0 to 1.0
    std::int32_t voiceVolume = 3;  // 0 to 5
    std::int32_t gamma = 3;        // 0 to 4
    std::int32_t visibility = 3;   // 0 to 3
    std::int32_t shadowLevel = 3;  // 0 to 5
    bool objectCulling = true;
    bool softwareCursor = false;
    bool decompressedTexture = false;
    bool useDefaultIme = false;
};

constexpr std::int32_t kMaxVoiceVolume = 5;
constexpr std::int32_t kMaxGamma = 4;
constexpr std::int32_t kMaxVisibility = 3;
constexpr std::int32_t kMaxShadowLevel = 5;

// The largest settings file that is read, in bytes.
constexpr std::uint32_t kMaxConfigFileSize = 262144;

// The current desktop mode, as far as the system reports it.
struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t frequency = 0;
};

// Defaults from the desktop mode; null (or a zero size) means the query
// failed, which gives a windowed 1024 x 768 at 60 Hz.
void ResetGameSettingsFromMode(GameSettings& settings, const DisplayMode* mode);

// Overwrites the values the config holds; a missing WINDOWED gives false.
void ReadGameSettings(const GameConfig& config, GameSettings& settings);

// Sets the fourteen keys in table order, unclamped.
void WriteGameSettings(const GameSettings& settings, GameConfig& config);

// How a save ended: kSaved, or why the file was left as it was.
enum class ConfigSaveStatus {
    kSaved,
    kNotWritten,          // held open by the game, or another failure to read or write
    kUnknownFormat,       // not 8-bit text (see IsEditableConfigText)
    kTooLarge,            // over kMaxConfigFileSize already, or would grow past it
    kPartFolderInTheWay,  // a folder named talvor.cfg.part blocks the write
    kReadOnly,            // the player marked the file read-only
};

// The file's bytes with the fourteen settings merged in. kSaved when `text`
// may be written; kUnknownFormat or kTooLarge (the launcher could not read
// the result back) otherwise.
ConfigSaveStatus MergeGameSettings(std::string_view file, const GameSettings& settings, std::string& text);

// atoi's rules in the classic locale, saturating instead of overflowing.
std::int32_t ParseConfigInt(std::string_view text);

// A MUSIC_VOLUME value: a decimal fraction when it holds a full stop,
// otherwise an older level 0 to 5; clamped to 0.0 to 1.0.
float ParseMusicVolume(std::string_view text);

}  // namespace varnholt
