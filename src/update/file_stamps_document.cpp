/*
 * Writes launcher.files.json as hand-built JSON and reads it back with the shared JSON parser.
 * Parsing fills a fresh document and moves it out only when every line checks, so bad bytes leave
 * the caller's document as it was.
 */
#include "update/file_stamps_document.h"

#include <cmath>

#include "json/json.h"

namespace varnholt {
namespace {

bool ParseTime(const std::string& text, std::uint64_t& out) {
    // UINT64_MAX has 20 digits, so longer text cannot fit; leading zeros count toward the 20.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Overflow is rejected before it happens: with value 1844674407370955161 and digit 6,
        // (UINT64_MAX - 6) / 10 is 1844674407370955160, so the next step would pass
        // 18446744073709551615.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool ParseLine(const JsonValue& item, FileStampLine& out) {
    const JsonValue& path = item.get("path");
    const JsonValue& size = item.get("size");
    const JsonValue& time = item.get("time");
    if (path.kind != JsonKind::String || path.str.empty() || size.kind != JsonKind::Number ||
        time.kind != JsonKind::String)
        return false;
    // Doubles hold every whole number up to 2^53 exactly; no file is larger.
    if (!(size.number >= 0.0 && size.number <= 9007199254740992.0) || std::floor(size.number) != size.number)
        return false;
    out.path = path.str;
    // The range check above makes this cast exact.
    out.size = static_cast<std::int64_t>(size.number);
    return ParseTime(time.str, out.writeTime);
}

}  // namespace

std::string FormatFileStamps(const FileStampsDocument& document) {
    std::string out = "{\"state\":";
    AppendJsonString(out, document.state);
    out += ",\"files\":[";
    for (std::size_t i = 0; i < document.files.size(); ++i) {
        const FileStampLine& line = document.files[i];
        // Each line after the first starts on a new text line, so the record holds one file per
        // line.
        if (i != 0) out += ",\n";
        out += "{\"path\":";
        AppendJsonString(out, line.path);
        // The time is written quoted, as decimal text, which ParseTime reads back digit by digit.
        out += ",\"size\":" + std::to_string(line.size) + ",\"time\":\"" + std::to_string(line.writeTime) + "\"}";
    }
    out += "]}\n";
    return out;
}

bool ParseFileStamps(std::string_view bytes, FileStampsDocument& out) {
    JsonValue root;
    if (!JsonParse(bytes, root) || root.kind != JsonKind::Object) return false;
    const JsonValue& state = root.get("state");
    const JsonValue& files = root.get("files");
    if (state.kind != JsonKind::String || files.kind != JsonKind::Array) return false;
    FileStampsDocument document;
    document.state = state.str;
    document.files.resize(files.size());
    for (std::size_t i = 0; i < files.items.size(); ++i) {
        if (!ParseLine(files.items[i], document.files[i])) return false;
    }
    out = std::move(document);
    return true;
}

}  // namespace varnholt
