/*
 * Turns the settings file's bytes into one ConfigLine per line, lets callers read and change
 * values by key, and writes the lines back out. A line counts as a setting when its trimmed text
 * has a space or tab after a first word: that word, upper-cased, becomes the key, and the rest
 * becomes the value. Other lines come back with their own bytes, while setting lines are
 * rewritten. The expected order is ParseConfigText, then FindConfigValue and SetConfigValue on the
 * result, then SerializeConfigText.
 */
#include "settings/config_text.h"

#include <charconv>

namespace varnholt {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

ConfigLine ParseLine(std::string_view text) {
    ConfigLine line;
    line.text = std::string(text);
    const std::string_view trimmed = Trim(text);
    // The first space or tab in the trimmed text splits key from value: "  width\t 800 " gives key
    // "WIDTH" and value "800", while a lone word such as "WINDOWED" has no gap and stays a plain
    // text line.
    const std::size_t gap = trimmed.find_first_of(" \t");
    if (trimmed.empty() || gap == std::string_view::npos) return line;
    line.key = std::string(trimmed.substr(0, gap));
    for (char& c : line.key) {
        // Only ASCII a to z change, so any other byte, a byte-order mark included, stays in the
        // key as read.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    line.value = std::string(Trim(trimmed.substr(gap)));
    line.isSetting = true;
    return line;
}

}  // namespace

GameConfig ParseConfigText(std::string_view bytes) {
    GameConfig config;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            config.push_back(ParseLine(bytes));
            break;
        }
        // The text keeps a carriage return that ends the line; a line feed right after it belongs to the same end.
        const bool lineFeed = bytes[end] == '\n';
        config.push_back(ParseLine(bytes.substr(0, lineFeed ? end : end + 1)));
        const bool pair = !lineFeed && end + 1 < bytes.size() && bytes[end + 1] == '\n';
        // For "A 1\r\nB 2" the first end is the CR at index 3, the line's text is "A 1\r", and
        // five bytes are dropped so the LF does not start an empty line.
        bytes.remove_prefix(end + (pair ? 2 : 1));
    }
    return config;
}

bool IsEditableConfigText(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff") return false;
    return bytes.find('\0') == std::string_view::npos;
}

std::optional<std::string> FindConfigValue(const GameConfig& config, std::string_view key) {
    for (const ConfigLine& line : config) {
        if (line.isSetting && line.key == key) return line.value;
    }
    return std::nullopt;
}

void SetConfigValue(GameConfig& config, std::string_view key, std::string_view value) {
    for (ConfigLine& line : config) {
        if (line.isSetting && line.key == key) {
            line.value = std::string(value);
            return;
        }
    }
    // New settings go in front of the trailing blank lines.
    std::size_t at = config.size();
    while (at > 0 && !config[at - 1].isSetting && Trim(config[at - 1].text).empty()) --at;
    // With lines A, B, blank, blank the walk stops at index 2; any non-blank text line stops it,
    // and the new line's text stays empty.
    ConfigLine line;
    line.key = std::string(key);
    line.value = std::string(value);
    line.isSetting = true;
    config.insert(config.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void SetConfigValue(GameConfig& config, std::string_view key, int value) {
    char buffer[32];
    // An int32 needs at most 11 characters, so the 32-byte buffer always holds it and result.ptr
    // marks its end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    SetConfigValue(config, key, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::string SerializeConfigText(const GameConfig& config) {
    std::string out;
    for (const ConfigLine& line : config) {
        if (line.isSetting) {
            out += line.key;
            out += "\t\t";
            out += line.value;
        } else {
            // The text may end in the CR it was read with; stripping it gives every line exactly
            // one CR LF, so lone-CR endings also come out as CR LF.
            std::string_view text = line.text;
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
            out += text;
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace varnholt
