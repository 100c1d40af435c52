#pragma once
// A plain JSON value and a lenient recursive-descent parser over bytes. Pure
// code: no Windows API, no exceptions.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

enum class JsonKind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string str;  // UTF-8 bytes as decoded, may hold a zero byte
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;  // byte-wise ordered, unique keys

    // Items of an array, members of an object, 0 otherwise.
    std::uint32_t size() const;
    // These never fail: anything absent is the shared null value.
    const JsonValue& at(std::uint32_t index) const;
    const JsonValue& get(const char* key) const;
};

// The one process-wide null value that at() and get() return for anything absent.
const JsonValue& SharedNullJsonValue();

// Appends `text` (UTF-8) as a JSON string: quoted, with the quote, the
// backslash and the control characters escaped.
void AppendJsonString(std::string& out, std::string_view text);

// Parses a whole document. On failure `out` is left exactly as it was.
bool JsonParse(std::string_view input, JsonValue& out);

// Receives the elements of a streamed array one at a time; false stops the
// parse. The member may come again: as in JsonParse the last one counts, so
// each occurrence begins with OnMemberBegin, whatever its value.
class JsonElementSink {
public:
    virtual void OnMemberBegin() = 0;
    virtual bool OnElement(JsonValue&& element) = 0;

protected:
    ~JsonElementSink() = default;
};

// JsonParse for a document of many elements: when the root is an object, the
// elements of its array member `key` go to `sink` as they are parsed instead
// of into the tree, so a long list never exists as a tree (that member is
// left an empty array in `out`). A document that fails to parse may have
// handed out elements before the failure; `out` is then left as it was.
bool JsonParseStreaming(std::string_view input, const char* key, JsonElementSink& sink, JsonValue& out);

}  // namespace varnholt
