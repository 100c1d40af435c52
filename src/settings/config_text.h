#pragma once
// The line-preserving text model of the game's settings file. The file is
// handled as bytes: no character set is assumed and a UTF-8 byte-order mark
// stays part of the first key, so lines the launcher does not know survive a
// save unchanged. UTF-16 is recognised only to refuse rewriting it.
// A line ends at a line feed, a carriage return and line feed, or a lone
// carriage return (old Mac editors); a save ends every line with CR LF.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

struct ConfigLine {
    std::string key;    // upper-cased; empty when the line is not a setting
    std::string value;  // trimmed; empty when the line is not a setting
    std::string text;   // the line as read, with a carriage return that ends it but without its line feed;
                        // empty for a line made by SetConfigValue
    bool isSetting = false;
};

// The lines of one file, in file order; built for one load or save only.
using GameConfig = std::vector<ConfigLine>;

GameConfig ParseConfigText(std::string_view bytes);

// False for bytes that are not 8-bit text: a UTF-16 byte-order mark (FF FE or
// FE FF) at the start, or a zero byte anywhere (UTF-16 without a mark).
// Rewriting them line by line would garble the file.
bool IsEditableConfigText(std::string_view bytes);

// Value of the first setting line whose key equals `key` byte for byte.
std::optional<std::string> FindConfigValue(const GameConfig& config, std::string_view key);

// Changes the first matching setting line; otherwise inserts a new one in
// front of the trailing blank lines.
void SetConfigValue(GameConfig& config, std::string_view key, std::string_view value);
void SetConfigValue(GameConfig& config, std::string_view key, int value);

// Setting lines come out as key, two tabs and value; other lines keep their
// bytes; every line ends in CR LF.
std::string SerializeConfigText(const GameConfig& config);

}  // namespace varnholt
