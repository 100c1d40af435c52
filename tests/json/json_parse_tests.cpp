/*
 * Exercises JsonParse and JsonParseStreaming using small input builders. Prior gives a fresh known
 * tree that a failed parse must leave alone; Repeat, NestedArrays and NestedObjects build long and
 * deep inputs; Bytes prints text as hex so failures show raw bytes. Trees are compared with
 * SameJsonValue, which matches numbers bit for bit. The cases fix the rules: malformed or trailing
 * input is rejected, numbers convert like classic atof whatever the locale, escapes decode to
 * UTF-8, the last repeated key wins, and nesting stops at 32 containers. A collecting sink checks
 * a streamed root files array against a whole parse.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "json/json.h"
#include "json/json_compare.h"

using namespace varnholt;

namespace {

using namespace std::string_literals;

// A value that a failed parse must leave exactly as it was.
JsonValue Prior() {
    // Built anew on each call, so a failed parse is compared with a copy it never touched; the -0
    // makes a lost sign show under the bitwise number check.
    JsonValue prior;
    EXPECT_TRUE(JsonParse(R"({"keep":[1,{"x":"y"}],"n":-0})", prior));
    return prior;
}

std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// `count` arrays around `inner`.
std::string NestedArrays(int count, const std::string& inner) {
    // For example, NestedArrays(2, "1") gives [[1]].
    return Repeat("[", count) + inner + Repeat("]", count);
}

// `count` objects, each holding the next under the key "k", around `inner`.
std::string NestedObjects(int count, const std::string& inner) {
    // For example, NestedObjects(2, "1") gives {"k":{"k":1}}.
    return Repeat(R"({"k":)", count) + inner + Repeat("}", count);
}

// Gives upper-case hex pairs separated by spaces; for example, the bytes 0x41 0x0A give "41 0A".
// This keeps NULs and high bytes visible in failure messages.
std::string Bytes(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        static const char kDigits[] = "0123456789ABCDEF";
        if (!out.empty()) out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

TEST(JsonParse, RejectsMalformedInputAndLeavesOutputUntouched) {
    // The s suffix keeps the NUL in "1\0", so a NUL after a value must be rejected as trailing
    // input.
    const std::string rejected[] = {
        "", " \t\r\n",
        "\xEF\xBB\xBF{}",                       // byte-order mark
        "42 x", "[1]x", "{} {}", "1\0"s, "]", "1]", "{\"a\":1}}",
        "-", "+", ".", "[-]", "-e", "+.", "e", "\x80", "x1",
        "NaN", "Infinity", "-Infinity", "inf", "0x10",
        "[", "[1", "[1,", "[1,]", "[,1]", "[1 2]", "[1;2]", "[,]",
        "{", "{\"a\"", "{\"a\":", "{\"a\":}", "{\"a\":1,}", "{,}", "{\"a\" 1}", "{1:2}", "{a:1}", "{\"a\":1 \"b\":2}",
        "truex", "tru", "nul", "falsy", "t", "True", "NULL",
        "\"abc", "\"", "\"a\\", "\"\\x41\"", "\"\\U0041\"", "\"\\'\"",
        "\"\\u12\"", "\"\\u12G4\"", "\"\\u",
        "\"\\ud83d\\u12\"", "\"\\ud83d\\uzzzz\"", "\"\\ud83d\\",
    };
    for (const std::string& input : rejected) {
        JsonValue out = Prior();
        EXPECT_FALSE(JsonParse(input, out)) << Bytes(input);
        EXPECT_TRUE(SameJsonValue(out, Prior())) << Bytes(input);
    }
}

// Leading plus, leading zeros, and a point with no digit on one side are accepted, and every
// result is compared exactly. In these cases a run holding a digit always parses: its longest
// convertible start counts and the rest is dropped, or it is 0 when nothing converts. Runs without
// any digit, such as -, + or e, are rejected in the first test.
TEST(JsonParse, NumbersFollowClassicAtof) {
    const double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* input;
        double expected;
    } cases[] = {
        {" 42 ", 42},
        {"+5", 5},
        {"007", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1E+2", 100},
        {"1e-2", 0.01},
        {"0.1", 0.1},
        {"-12.75", -12.75},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"9007199254740993", 9007199254740992.0},  // ties to even
        // The longest leading part converts and the rest of the run is ignored.
        {"1.2.3", 1.2},
        {"1e", 1},
        {"1e+", 1},
        {"1E5E5", 1e5},
        {"5-", 5},
        {"5+3", 5},
        // A run with a digit but no convertible start gives zero.
        {"e5", 0},
        {"--5", 0},
        {"+-5", 0},
        {"-+5", 0},
        {"++5", 0},
        {".e1", 0},
        {"E-5", 0},
        // Out of range: overflow to infinity, underflow to zero, each with its sign.
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"0.00001e400", kInf},
        {"1e-400", 0},
        {"100e-400", 0},
        {"1e99999999999999999999", kInf},
        {"1e-99999999999999999999", 0},
        {"1e-310", 1e-310},  // subnormal, still in range
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        JsonValue v;
        ASSERT_TRUE(JsonParse(c.input, v)) << c.input;
        EXPECT_EQ(v.kind, JsonKind::Number) << c.input;
        EXPECT_EQ(v.number, c.expected) << c.input;
    }
}

// EXPECT_EQ treats -0 and 0 as equal, so signbit checks the sign separately. A 1 followed by 400
// zeros overflows to infinity, yet with e-390 after it the value is 1e10, so a long digit run must
// not overflow before its exponent applies.
TEST(JsonParse, NumberSignsSurviveZeroAndRange) {
    const struct {
        std::string input;
        double magnitude;
        bool negative;
    } cases[] = {
        {"-0", 0, true},
        {"-0.0e5", 0, true},
        {"0", 0, false},
        {"-1e-400", 0, true},
        {"-" + Repeat("0", 500) + "." + Repeat("0", 400) + "1", 0, true},
        {"1" + Repeat("0", 400), std::numeric_limits<double>::infinity(), false},
        {"1" + Repeat("0", 400) + "e-390", 1e10, false},
    };
    for (const auto& c : cases) {
        JsonValue v;
        ASSERT_TRUE(JsonParse(c.input, v)) << c.input;
        EXPECT_EQ(v.number, c.magnitude * (c.negative ? -1 : 1)) << c.input;
        EXPECT_EQ(std::signbit(v.number), c.negative) << c.input;
    }
}

TEST(JsonParse, NumbersIgnoreTheProcessLocale) {
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "German"};
    // Copied into a std::string because the next setlocale call may overwrite the text its
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* active = nullptr;
    for (const char* name : commaLocales) {
        // setlocale returns null for a locale that is not installed, and a locale is used only if
        // its decimal point really is a comma.
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            active = name;
            break;
        }
    }
    if (!active) {
        std::setlocale(LC_NUMERIC, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    JsonValue v;
    const bool parsed = JsonParse("[2.5]", v);
    // Restored before the ASSERT, which would return early and leave the comma locale in place for
    // later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(parsed) << active;
    EXPECT_EQ(v.at(0).number, 2.5) << active;
}

TEST(JsonParse, RunOfNumberBytesEndsAtTheFirstOtherByte) {
    JsonValue v;
    // '-' is a number byte, so 1-2 is a single run that converts to 1, as 5- did above; the comma
    // ends it, leaving two elements.
    ASSERT_TRUE(JsonParse("[1-2,3]", v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.at(0).number, 1);
    EXPECT_EQ(v.at(1).number, 3);
    ASSERT_TRUE(JsonParse("{\"a\":-4.5e1}", v));
    EXPECT_EQ(v.get("a").number, -45);
}

TEST(JsonParse, AcceptsAnyValueAtTopLevelWithSurroundingWhitespace) {
    JsonValue v;
    ASSERT_TRUE(JsonParse("[1]\r\n", v));
    EXPECT_EQ(v.kind, JsonKind::Array);
    ASSERT_TRUE(JsonParse(" \t\"x\"\n", v));
    EXPECT_EQ(v.kind, JsonKind::String);
    EXPECT_EQ(v.str, "x");
    ASSERT_TRUE(JsonParse("true", v));
    EXPECT_EQ(v.kind, JsonKind::Bool);
    EXPECT_TRUE(v.boolean);
    ASSERT_TRUE(JsonParse("null", v));
    EXPECT_TRUE(SameJsonValue(v, JsonValue()));
}

TEST(JsonParse, ArraysAndObjectsWithLiterals) {
    JsonValue v;
    for (const char* empty : {"[]", "[ ]", "[\r\n\t]"}) {
        ASSERT_TRUE(JsonParse(empty, v)) << empty;
        EXPECT_EQ(v.kind, JsonKind::Array);
        EXPECT_EQ(v.size(), 0u);
    }
    for (const char* empty : {"{}", "{ }", "{\n}"}) {
        ASSERT_TRUE(JsonParse(empty, v)) << empty;
        EXPECT_EQ(v.kind, JsonKind::Object);
        EXPECT_EQ(v.size(), 0u);
    }
    ASSERT_TRUE(JsonParse(" [ true , false , null ] ", v));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.at(0).kind, JsonKind::Bool);
    EXPECT_TRUE(v.at(0).boolean);
    EXPECT_EQ(v.at(1).kind, JsonKind::Bool);
    EXPECT_FALSE(v.at(1).boolean);
    EXPECT_EQ(v.at(2).kind, JsonKind::Null);
    // A parsed null is a node of its own in the array, not the object that SharedNullJsonValue()
    // returns.
    EXPECT_NE(&v.at(2), &SharedNullJsonValue());

    ASSERT_TRUE(JsonParse(R"( { "b" : [ 1 , { } ] , "a" : "x" } )", v));
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.get("a").str, "x");
    EXPECT_EQ(v.get("b").at(0).number, 1);
    EXPECT_EQ(v.get("b").at(1).kind, JsonKind::Object);
}

TEST(JsonParse, LastRepeatedKeyWinsWhole) {
    JsonValue v;
    ASSERT_TRUE(JsonParse(R"({"a":1,"a":2})", v));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.get("a").number, 2);

    // The later value replaces the earlier one entirely, not field by field.
    ASSERT_TRUE(JsonParse(R"({"a":[1,2],"b":0,"a":"s"})", v));
    ASSERT_EQ(v.size(), 2u);
    // The later string must leave no array items behind; comparing with a fresh string node would
    // show any leftovers.
    EXPECT_TRUE(SameJsonValue(v.get("a"), [] {
        JsonValue s;
        s.kind = JsonKind::String;
        s.str = "s";
        return s;
    }()));
}

TEST(JsonParse, SuccessReplacesTheWholeOutput) {
    // The output held Prior's object; after success no member or item of it may remain beside the
    // 7.
    JsonValue out = Prior();
    ASSERT_TRUE(JsonParse("7", out));
    JsonValue seven;
    seven.kind = JsonKind::Number;
    seven.number = 7;
    EXPECT_TRUE(SameJsonValue(out, seven));
}

TEST(JsonParse, StringEscapesDecodeToUtf8) {
    const struct {
        std::string literal;  // the JSON string without its quotes
        std::string bytes;
    } cases[] = {
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
        {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"},
        {R"(\ud800\udc00)", "\xF0\x90\x80\x80"},
        {R"(\ud83d)", "\xED\xA0\xBD"},
        {R"(\ud83dx)", "\xED\xA0\xBD" "x"},
        {R"(\ud83d\u0041)", "\xED\xA0\xBD" "A"},
        {R"(\ud83d\ud83d)", "\xED\xA0\xBD\xED\xA0\xBD"},
        {R"(\ud83d\ue000)", "\xED\xA0\xBD\xEE\x80\x80"},
        {R"(\ud83d\n)", "\xED\xA0\xBD\n"},
        {R"(\ude00)", "\xED\xB8\x80"},
        {R"(\ude00\ud83d)", "\xED\xB8\x80\xED\xA0\xBD"},
        {R"(\u00e9)", "\xC3\xA9"},
        {R"(\u00E9)", "\xC3\xA9"},
        {R"(\u0041)", "A"},
        {R"(\u007f\u0080)", "\x7F\xC2\x80"},
        {R"(\u07ff\u0800)", "\xDF\xBF\xE0\xA0\x80"},
        {R"(\uffff)", "\xEF\xBF\xBF"},
        {R"(\u0000)", "\0"s},
        {R"(a\u0000b)", "a\0b"s},
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {"tab\there\nline", "tab\there\nline"},   // raw control bytes pass through
        {"\xC3\xA9\xFF\x01", "\xC3\xA9\xFF\x01"},  // bytes are never validated
        {"", ""},
    };
    for (const auto& c : cases) {
        JsonValue v;
        ASSERT_TRUE(JsonParse("\"" + c.literal + "\"", v)) << c.literal;
        EXPECT_EQ(v.kind, JsonKind::String);
        EXPECT_EQ(Bytes(v.str), Bytes(c.bytes)) << c.literal;
    }
}

TEST(JsonParse, KeysUseTheSameEscapes) {
    JsonValue v;
    ASSERT_TRUE(JsonParse(R"({"\u00e9":1,"a\u0000b":2,"\ud83d\ude00":3})", v));
    EXPECT_EQ(v.get("\xC3\xA9").number, 1);
    EXPECT_EQ(v.get("\xF0\x9F\x98\x80").number, 3);
    // members.count with a std::string literal looks up all three key bytes, including the NUL.
    EXPECT_EQ(v.members.count("a\0b"s), 1u);
}

// Any value, including an empty container, may sit inside at most 32 containers, with arrays and
// objects counted together. NestedArrays(32, "1") passes, while NestedArrays(34, "") puts an empty
// array inside 33 and fails. The 100000-deep inputs, one of them unclosed, must fail the same way
// and leave the output as Prior.
TEST(JsonParse, NestingDepthLimit) {
    const struct {
        std::string input;
        bool accepted;
    } cases[] = {
        {NestedArrays(32, "1"), true},
        {NestedArrays(33, "1"), false},
        {NestedArrays(33, ""), true},
        {NestedArrays(34, ""), false},
        {NestedObjects(32, "1"), true},
        {NestedObjects(33, "1"), false},
        {NestedObjects(32, "{}"), true},
        {NestedObjects(33, "{}"), false},
        {NestedArrays(16, NestedObjects(16, "[]")), true},
        {NestedArrays(16, NestedObjects(17, "[]")), false},
        {NestedArrays(100000, ""), false},
        {NestedObjects(100000, "1"), false},
        {Repeat("[", 100000), false},
    };
    for (const auto& c : cases) {
        JsonValue out = Prior();
        EXPECT_EQ(JsonParse(c.input, out), c.accepted) << c.input.substr(0, 80);
        if (!c.accepted) {
            EXPECT_TRUE(SameJsonValue(out, Prior()));
        }
    }

    // Depth closes again after each container, so siblings do not add up.
    JsonValue v;
    // Forty siblings each hold a 1 inside 32 containers, counting the outer array; all pass, so
    // depth falls back after each container closes.
    EXPECT_TRUE(JsonParse("[" + Repeat(NestedArrays(31, "1") + ",", 40) + "0]", v));
    EXPECT_TRUE(JsonParse("[" + Repeat(NestedArrays(31, "") + ",", 40) + NestedArrays(32, "") + "]", v));

    JsonValue deepest;
    ASSERT_TRUE(JsonParse(NestedArrays(32, "\"leaf\""), deepest));
    const JsonValue* node = &deepest;
    for (int i = 0; i < 32; ++i) node = &node->at(0);
    EXPECT_EQ(node->str, "leaf");
}

}  // namespace

namespace {

// Collects the streamed elements. OnMemberBegin empties them, so when the root repeats the key
// only the last occurrence's elements remain, matching the last-key-wins rule of a whole parse.
struct CollectingSink final : varnholt::JsonElementSink {
    std::vector<JsonValue> elements;
    int arrays = 0;
    void OnMemberBegin() override {
        ++arrays;
        elements.clear();
    }
    bool OnElement(JsonValue&& element) override {
        elements.push_back(std::move(element));
        return true;
    }
};

// A streamed parse agrees with a whole one: the same success, the same tree
// but for the streamed array, whose elements went to the sink.
void ExpectStreamingAgrees(const std::string& document) {
    SCOPED_TRACE(document);
    JsonValue whole;
    const bool parsed = JsonParse(document, whole);
    CollectingSink sink;
    JsonValue streamed = Prior();
    ASSERT_EQ(JsonParseStreaming(document, "files", sink, streamed), parsed);
    if (!parsed) {
        EXPECT_TRUE(SameJsonValue(streamed, Prior()));
        return;
    }
    const JsonValue& files = whole.get("files");
    // Only a root object whose last files member is an array streams. Its elements must match the
    // whole parse's items in order, and the streamed tree keeps files as an empty array, so those
    // items are cleared before the final comparison.
    if (whole.kind == JsonKind::Object && files.kind == JsonKind::Array) {
        ASSERT_EQ(sink.elements.size(), files.items.size());
        for (std::size_t i = 0; i < files.items.size(); ++i) EXPECT_TRUE(SameJsonValue(sink.elements[i], files.items[i]));
        whole.members["files"].items.clear();
    } else {
        // Otherwise the sink must hold nothing, even where a files array came before a later files
        // member that is no array.
        EXPECT_TRUE(sink.elements.empty());
    }
    EXPECT_TRUE(SameJsonValue(streamed, whole));
}

}  // namespace

TEST(JsonParseStreaming, AgreesWithAWholeParse) {
    // The first deep case nests an empty array inside 31 containers, counting root and files,
    // which is within the limit; the next puts a 1 inside 33, so both parses must fail.
    const std::string cases[] = {
        R"({"version": "1", "files": [{"path": "a"}, 2, "x", [null]]})",
        R"({"files": [], "packs": ["a"]})",
        R"({"files": [1], "files": [2, 3]})",        // the last repeated key counts
        R"({"files": [1, 2], "files": "no array"})",
        R"({"files": "no array", "files": [4]})",
        R"({"inner": {"files": [1]}})",              // only the root's member streams
        R"([{"files": [1]}])",
        R"("files")",
        R"({"files": [1, 2,]})",
        R"({"files": [1, 2)",
        R"({"files": [1, 2]} x)",
        "{\"files\": [" + Repeat("[", 30) + Repeat("]", 30) + "]}",  // as deep as a whole parse allows
        "{\"files\": [" + Repeat("[", 31) + "1" + Repeat("]", 31) + "]}",
    };
    for (const std::string& document : cases) ExpectStreamingAgrees(document);
}

TEST(JsonParseStreaming, ASinkCanStopTheParse) {
    struct Stopper final : varnholt::JsonElementSink {
        int seen = 0;
        void OnMemberBegin() override {}
        bool OnElement(JsonValue&&) override { return ++seen < 2; }
    } sink;
    JsonValue out = Prior();
    // The sink refuses the second element, so the parse fails, the third element is never offered,
    // and out stays as Prior.
    EXPECT_FALSE(JsonParseStreaming(R"({"files": [1, 2, 3]})", "files", sink, out));
    EXPECT_EQ(sink.seen, 2);
    EXPECT_TRUE(SameJsonValue(out, Prior()));
}
