/*
 * Converts between the settings file's lines and a GameSettings record. Reading looks up each key,
 * parses integers by atoi's rules made saturating, parses music volume in either of two formats,
 * then clamps the ranged values. Writing sets every key back. MergeGameSettings is the save path:
 * it refuses text that is not 8-bit, parses the file, writes the record into it, serialises it and
 * rejects a result larger than kMaxConfigFileSize.
 */
#include "settings/config_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace varnholt {

namespace {

// isspace in the classic locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Pins a value to 0 through high: with high 5, -2 gives 0 and 9 gives 5.
std::int32_t Clamp(std::int32_t value, std::int32_t high) { return value < 0 ? 0 : (value > high ? high : value); }

void ReadInt(const GameConfig& config, std::string_view key, std::int32_t& out) {
    // A missing key leaves `out` as it was, so the record's earlier value stands.
    if (const auto value = FindConfigValue(config, key)) out = ParseConfigInt(*value);
}

void ReadBool(const GameConfig& config, std::string_view key, bool& out) {
    // Any non-zero number reads true; a value with no leading digits, such as "yes", parses as 0
    // and reads false.
    if (const auto value = FindConfigValue(config, key)) out = ParseConfigInt(*value) != 0;
}

}  // namespace

// Skips leading white space, takes one sign, then reads digits up to the first non-digit: "
// -12px" gives -12, and text with no digits gives 0.
std::int32_t ParseConfigInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number so that INT32_MIN fits; saturates.
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // Once the sum passes INT32_MIN it stays pinned there, and since it is never below
        // INT32_MIN before the next multiply, the 64-bit value cannot overflow.
        if (value < kLow) value = kLow;
    }
    if (negative) return static_cast<std::int32_t>(value);
    // Only a sum of exactly INT32_MIN cannot be negated into an int32, so "2147483648" and any
    // longer positive number give INT32_MAX.
    return value < -std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::int32_t>(-value);
}

float ParseMusicVolume(std::string_view text) {
    double level = 0.0;
    // Any full stop selects the decimal path, so "0.750" reads as 0.75 while "3" is taken as an
    // older level.
    if (text.find('.') != std::string_view::npos) {
        // atof in the classic locale: white space, an optional sign, the longest number.
        std::size_t i = 0;
        while (i < text.size() && IsCSpace(text[i])) ++i;
        bool negative = false;
        // The sign is taken here because from_chars does not accept a leading plus.
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        const std::string_view rest = text.substr(i);
        double parsed = 0.0;
        const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), parsed);
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone; atof gives zero or infinity.
            const std::string_view digits = rest.substr(0, static_cast<std::size_t>(result.ptr - rest.data()));
            const std::size_t e = digits.find_first_of("eE");
            // Out of range with a minus after the exponent mark, as in "1.0e-999", is underflow
            // and gives 0; otherwise, as in "1.0e999", it gives infinity, which the bounds below
            // turn into 1.0.
            parsed = (e != std::string_view::npos && digits.find('-', e) != std::string_view::npos)
                         ? 0.0
                         : std::numeric_limits<double>::infinity();
        } else if (result.ec != std::errc()) {
            parsed = 0.0;
        }
        level = negative ? -parsed : parsed;
    } else {
        const std::int32_t m = ParseConfigInt(text);
        // A level maps to 10 to the power level/5 - 1: 5 gives 1.0, 3 about 0.398 and 1 about
        // 0.158, with 0 kept as silence; levels above 5 end at 1.0.
        level = m == 0 ? 0.0 : std::pow(10.0, m / 5.0 - 1.0);
    }
    float volume = static_cast<float>(level);
    // A "nan" value would otherwise slip past both bounds.
    if (std::isnan(volume)) return 0.0f;
    if (volume < 0.0f) return 0.0f;
    if (volume > 1.0f) return 1.0f;
    return volume;
}

void ResetGameSettingsFromMode(GameSettings& settings, const DisplayMode* mode) {
    settings = GameSettings{};
    // Without a usable mode the record keeps its defaults, windowed included; a depth below 32,
    // such as 24, becomes 16, and a frequency of 1 or less becomes 0, the display's default rate.
    if (mode && mode->width != 0 && mode->height != 0) {
        settings.width = mode->width;
        settings.height = mode->height;
        settings.bpp = mode->bitsPerPixel < 32 ? 16 : 32;
        settings.frequency = mode->frequency > 1 ? mode->frequency : 0;
        settings.windowed = false;
    }
}

void ReadGameSettings(const GameConfig& config, GameSettings& settings) {
    ReadInt(config, "WIDTH", settings.width);
    ReadInt(config, "HEIGHT", settings.height);
    ReadInt(config, "BPP", settings.bpp);
    ReadInt(config, "FREQUENCY", settings.frequency);
    settings.windowed = false;  // a missing WINDOWED means full screen
    ReadBool(config, "WINDOWED", settings.windowed);
    // MUSIC_VOLUME has its own parser, which already bounds it to 0.0 to 1.0, so it is not among
    // the Clamp calls below.
    if (const auto value = FindConfigValue(config, "MUSIC_VOLUME")) settings.musicVolume = ParseMusicVolume(*value);
    ReadInt(config, "VOICE_VOLUME", settings.voiceVolume);
    ReadInt(config, "GAMMA", settings.gamma);
    ReadInt(config, "VISIBILITY", settings.visibility);
    ReadInt(config, "SHADOW_LEVEL", settings.shadowLevel);
    // The clamps also run on values no key replaced; width, height, bpp and frequency are kept as
    // written.
    settings.voiceVolume = Clamp(settings.voiceVolume, kMaxVoiceVolume);
    settings.gamma = Clamp(settings.gamma, kMaxGamma);
    settings.visibility = Clamp(settings.visibility, kMaxVisibility);
    settings.shadowLevel = Clamp(settings.shadowLevel, kMaxShadowLevel);
    ReadBool(config, "OBJECT_CULLING", settings.objectCulling);
    ReadBool(config, "SOFTWARE_CURSOR", settings.softwareCursor);
    ReadBool(config, "DECOMPRESSED_TEXTURE", settings.decompressedTexture);
    ReadBool(config, "USE_DEFAULT_IME", settings.useDefaultIme);
}

void WriteGameSettings(const GameSettings& settings, GameConfig& config) {
    // Each key is changed in place or, when absent, inserted before the trailing blank lines, so
    // missing keys appear in this order.
    SetConfigValue(config, "WIDTH", settings.width);
    SetConfigValue(config, "HEIGHT", settings.height);
    SetConfigValue(config, "BPP", settings.bpp);
    SetConfigValue(config, "FREQUENCY", settings.frequency);
    SetConfigValue(config, "WINDOWED", settings.windowed ? 1 : 0);
    // "%.3f" of the value widened to double; to_chars never looks at the
    // locale. 64 bytes hold any float in fixed notation.
    char volume[64];
    const auto written = std::to_chars(volume, volume + sizeof volume, static_cast<double>(settings.musicVolume),
                                       std::chars_format::fixed, 3);
    // 0.5 is written as "0.500"; its full stop makes ParseMusicVolume read it back as a fraction,
    // not as an older level.
    SetConfigValue(config, "MUSIC_VOLUME", std::string_view(volume, static_cast<std::size_t>(written.ptr - volume)));
    SetConfigValue(config, "VOICE_VOLUME", settings.voiceVolume);
    SetConfigValue(config, "GAMMA", settings.gamma);
    SetConfigValue(config, "VISIBILITY", settings.visibility);
    SetConfigValue(config, "SHADOW_LEVEL", settings.shadowLevel);
    SetConfigValue(config, "OBJECT_CULLING", settings.objectCulling ? 1 : 0);
    SetConfigValue(config, "SOFTWARE_CURSOR", settings.softwareCursor ? 1 : 0);
    SetConfigValue(config, "DECOMPRESSED_TEXTURE", settings.decompressedTexture ? 1 : 0);
    SetConfigValue(config, "USE_DEFAULT_IME", settings.useDefaultIme ? 1 : 0);
}

ConfigSaveStatus MergeGameSettings(std::string_view file, const GameSettings& settings, std::string& text) {
    if (!IsEditableConfigText(file)) return ConfigSaveStatus::kUnknownFormat;
    GameConfig config = ParseConfigText(file);
    WriteGameSettings(settings, config);
    text = SerializeConfigText(config);
    // The size is checked on the serialised result, which can differ from the input because every
    // line ends in CR LF and settings are rewritten as key, two tabs, value; `text` is filled even
    // when kTooLarge is returned.
    return text.size() > kMaxConfigFileSize ? ConfigSaveStatus::kTooLarge : ConfigSaveStatus::kSaved;
}

}  // namespace varnholt
