#include "json/json.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>
#include <utility>

namespace varnholt {

std::uint32_t JsonValue::size() const {
    if (kind == JsonKind::Array) return static_cast<std::uint32_t>(items.size());
    if (kind == JsonKind::Object) return static_cast<std::uint32_t>(members.size());
    return 0;
}

const JsonValue& JsonValue::at(std::uint32_t index) const {
    if (kind != JsonKind::Array || index >= items.size()) return SharedNullJsonValue();
    return items[index];
}

const JsonValue& JsonValue::get(const char* key) const {
    if (kind != JsonKind::Object || key == nullptr) return SharedNullJsonValue();
    const auto found = members.find(key);
    return found == members.end() ? SharedNullJsonValue() : found->second;
}

const JsonValue& SharedNullJsonValue() {
    static const JsonValue kNull;  // thread-safe first-use construction
    return kNull;
}

namespace {

// Containers that may enclose a value; the 33rd container is accepted only
// when empty, because its contents would be one level too deep.
constexpr int kMaxDepth = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumberByte(char c) { return IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// Decimal exponent of the leading digit of a decimal number text: positive for
// magnitudes of 1 and above. Only its sign matters, to tell an overflow from
// an underflow, so the explicit exponent saturates far beyond any digit count
// an input can hold.
long long DecimalMagnitude(const char* first, const char* last) {
    if (first != last && *first == '-') ++first;
    long long intDigits = 0;
    long long leadingFractionZeros = 0;
    bool seenNonZero = false;
    while (first != last && IsDigit(*first)) {
        if (*first != '0') seenNonZero = true;
        if (seenNonZero) ++intDigits;
        ++first;
    }
    if (first != last && *first == '.') {
        ++first;
        while (first != last && IsDigit(*first)) {
            if (*first != '0') seenNonZero = true;
            if (!seenNonZero) ++leadingFractionZeros;
            ++first;
        }
    }
    long long exponent = 0;
    if (first != last && (*first == 'e' || *first == 'E')) {
        ++first;
        bool negative = false;
        if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
        for (; first != last && IsDigit(*first); ++first) {
            if (exponent < 1000000000000000) exponent = exponent * 10 + (*first - '0');
        }
        if (negative) exponent = -exponent;
    }
    return (intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1)) + exponent;
}

// The C library's atof in the classic locale over a run of [0-9.eE+-] bytes:
// the longest leading part that forms a decimal number converts, 0.0 when no
// part does, and out-of-range values give HUGE_VAL or zero with their sign.
// from_chars never looks at the locale, and the run can hold neither hex
// digits nor the letters of inf/nan, so only decimal text is ever converted.
double ClassicAtof(std::string_view run) {
    const char* first = run.data();
    const char* last = first + run.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return 0.0;  // "+-5": a second sign never converts
    }
    double value = 0.0;
    const std::errc error = std::from_chars(first, last, value, std::chars_format::general).ec;
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return 0.0;
    const bool negative = *first == '-';
    const double magnitude =
        DecimalMagnitude(first, last) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// The cursor of one parse. std::size_t rather than a 32-bit index, so that an
// input beyond 4 GiB on a 64-bit build cannot wrap the position.
struct JsonReader {
    std::string_view input;
    std::size_t pos = 0;
    int depth = 0;

    bool AtEnd() const { return pos >= input.size(); }
    char Peek() const { return input[pos]; }

    void SkipWhitespace() {
        while (!AtEnd()) {
            const char c = Peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos;
        }
    }

    bool ExpectChar(char c) {
        SkipWhitespace();
        if (AtEnd() || Peek() != c) return false;
        ++pos;
        return true;
    }

    bool ConsumeLiteral(std::string_view literal) {
        if (input.size() - pos < literal.size() || input.substr(pos, literal.size()) != literal) return false;
        pos += literal.size();
        return true;
    }

    bool ParseValue(JsonValue& v);
    bool ParseNumber(JsonValue& v);
    bool ParseString(std::string& out);
    bool ReadHex4(std::uint32_t& unit);
    template <typename ParseElement>
    bool ParseContainer(char open, char close, ParseElement element);
    bool ParseArray(JsonValue& v);
    bool ParseObject(JsonValue& v);
    bool ParseStreamedRoot(JsonValue& v, const char* key, JsonElementSink& sink);
};

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool JsonReader::ParseValue(JsonValue& v) {
    if (depth > kMaxDepth) return false;
    SkipWhitespace();
    if (AtEnd()) return false;
    switch (Peek()) {
    case '"':
        v.kind = JsonKind::String;
        return ParseString(v.str);
    case '[':
        return ParseArray(v);
    case '{':
        return ParseObject(v);
    case 't':
        if (!ConsumeLiteral("true")) return false;
        v.kind = JsonKind::Bool;
        v.boolean = true;
        return true;
    case 'f':
        if (!ConsumeLiteral("false")) return false;
        v.kind = JsonKind::Bool;
        v.boolean = false;
        return true;
    case 'n':
        if (!ConsumeLiteral("null")) return false;
        v = JsonValue();
        return true;
    default:
        return ParseNumber(v);
    }
}

bool JsonReader::ParseNumber(JsonValue& v) {
    const std::size_t start = pos;
    if (!AtEnd() && (Peek() == '-' || Peek() == '+')) ++pos;
    if (AtEnd()) return false;
    bool sawDigit = false;
    while (!AtEnd() && IsNumberByte(Peek())) {
        sawDigit = sawDigit || IsDigit(Peek());
        ++pos;
    }
    if (!sawDigit) return false;
    v.kind = JsonKind::Number;
    v.number = ClassicAtof(input.substr(start, pos - start));
    return true;
}

bool JsonReader::ReadHex4(std::uint32_t& unit) {
    if (input.size() - pos < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = input[pos++];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return false;
        unit = (unit << 4) | digit;
    }
    return true;
}

bool JsonReader::ParseString(std::string& out) {
    if (!ExpectChar('"')) return false;
    out.clear();
    while (!AtEnd()) {
        const char c = input[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (AtEnd()) return false;
        const char escape = input[pos++];
        switch (escape) {
        case '"': out += '\x22'; break;
        case '\\': out += '\x5C'; break;
        case '/': out += '\x2F'; break;
        case 'b': out += '\x08'; break;
        case 'f': out += '\x0C'; break;
        case 'n': out += '\x0A'; break;
        case 'r': out += '\x0D'; break;
        case 't': out += '\x09'; break;
        case 'u': {
            std::uint32_t unit = 0;
            if (!ReadHex4(unit)) return false;
            std::uint32_t cp = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && input.size() - pos >= 2 && input[pos] == '\\' &&
                input[pos + 1] == 'u') {
                const std::size_t secondEscape = pos;
                pos += 2;
                std::uint32_t low = 0;
                if (ReadHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    pos = secondEscape;  // the high half stands alone; the next escape is read on its own
                }
            }
            AppendUtf8(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Reads `open`, then elements through `element` separated by commas until
// `close`. Only a non-empty container counts towards the depth, as only its
// elements can nest further.
template <typename ParseElement>
bool JsonReader::ParseContainer(char open, char close, ParseElement element) {
    if (!ExpectChar(open)) return false;
    SkipWhitespace();
    if (!AtEnd() && Peek() == close) {
        ++pos;
        return true;
    }
    ++depth;
    for (;;) {
        if (!element()) return false;
        SkipWhitespace();
        if (AtEnd()) return false;
        const char c = input[pos++];
        if (c == close) break;
        if (c != ',') return false;
    }
    --depth;
    return true;
}

bool JsonReader::ParseArray(JsonValue& v) {
    v.kind = JsonKind::Array;
    return ParseContainer('[', ']', [&] { return ParseValue(v.items.emplace_back()); });
}

bool JsonReader::ParseObject(JsonValue& v) {
    v.kind = JsonKind::Object;
    return ParseContainer('{', '}', [&] {
        std::string key;
        JsonValue member;
        if (!ParseString(key) || !ExpectChar(':') || !ParseValue(member)) return false;
        v.members.insert_or_assign(std::move(key), std::move(member));  // the last repeated key wins
        return true;
    });
}

// The root object, with the elements of the array under `key` handed to
// `sink` one at a time (at depth 2, as in a whole parse).
bool JsonReader::ParseStreamedRoot(JsonValue& v, const char* key, JsonElementSink& sink) {
    SkipWhitespace();
    if (AtEnd() || Peek() != '{') return ParseValue(v);
    v.kind = JsonKind::Object;
    return ParseContainer('{', '}', [&] {
        std::string name;
        if (!ParseString(name) || !ExpectChar(':')) return false;
        SkipWhitespace();
        JsonValue member;
        if (name == key) sink.OnMemberBegin();
        if (name == key && !AtEnd() && Peek() == '[') {
            member.kind = JsonKind::Array;
            if (!ParseContainer('[', ']', [&] {
                    JsonValue element;
                    return ParseValue(element) && sink.OnElement(std::move(element));
                }))
                return false;
        } else if (!ParseValue(member)) {
            return false;
        }
        v.members.insert_or_assign(std::move(name), std::move(member));
        return true;
    });
}

}  // namespace

bool JsonParseStreaming(std::string_view input, const char* key, JsonElementSink& sink, JsonValue& out) {
    JsonReader reader{input};
    JsonValue parsed;
    if (!reader.ParseStreamedRoot(parsed, key, sink)) return false;
    reader.SkipWhitespace();
    if (!reader.AtEnd()) return false;
    out = std::move(parsed);
    return true;
}

bool JsonParse(std::string_view input, JsonValue& out) {
    JsonReader reader{input};
    JsonValue parsed;
    if (!reader.ParseValue(parsed)) return false;
    reader.SkipWhitespace();
    if (!reader.AtEnd()) return false;
    out = std::move(parsed);
    return true;
}

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto unit = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (unit < 0x20) {
            out += "\\u00";
            out += kHex[unit >> 4];
            out += kHex[unit & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace varnholt
