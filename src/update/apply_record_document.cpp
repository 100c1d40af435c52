/*
 * Turns an apply record into its JSON text and back.
 */
#include "update/apply_record_document.h"

#include "json/json.h"

namespace varnholt {

std::string FormatApplyRecord(const ApplyRecordDocument& record) {
    std::string out = "{\"applying\":";
    AppendJsonString(out, record.version);
    out += ",\"files\":[";
    for (std::size_t i = 0; i < record.paths.size(); ++i) {
        // Each path after the first starts a new line, so the file reads one path to a line.
        if (i != 0) out += ",\n";
        AppendJsonString(out, record.paths[i]);
    }
    out += "]}\n";
    return out;
}

bool ParseApplyRecord(std::string_view bytes, ApplyRecordDocument& out) {
    JsonValue root;
    if (!JsonParse(bytes, root) || root.kind != JsonKind::Object) return false;
    const JsonValue& version = root.get("applying");
    const JsonValue& files = root.get("files");
    if (version.kind != JsonKind::String || files.kind != JsonKind::Array) return false;
    // The document is built in a local record and moved into `out` only once every path has
    // passed, so a failure leaves `out` as it was.
    ApplyRecordDocument record;
    record.version = version.str;
    record.paths.reserve(files.size());
    for (const JsonValue& path : files.items) {
        if (path.kind != JsonKind::String || path.str.empty()) return false;
        record.paths.push_back(path.str);
    }
    out = std::move(record);
    return true;
}

}  // namespace varnholt
