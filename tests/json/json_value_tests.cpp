/*
 * Tests JsonValue, a tagged value whose kind field decides which one of its fields (boolean,
 * number, str, items, members) counts. Failed lookups through get and at return the one shared
 * null instance instead of failing, so chained lookups stay valid. Copies are deep, and object
 * members iterate in key order. The helpers below build values directly by setting the kind and a
 * single field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "json/json_compare.h"

using namespace varnholt;

namespace {

// Sets the kind and the one field that kind reads, leaving the other fields at their defaults;
// Text, Array and Object below follow the same pattern.
JsonValue Number(double n) {
    JsonValue v;
    v.kind = JsonKind::Number;
    v.number = n;
    return v;
}

JsonValue Text(std::string s) {
    JsonValue v;
    v.kind = JsonKind::String;
    v.str = std::move(s);
    return v;
}

JsonValue Array(std::vector<JsonValue> items) {
    JsonValue v;
    v.kind = JsonKind::Array;
    v.items = std::move(items);
    return v;
}

JsonValue Object(std::vector<std::pair<std::string, JsonValue>> members) {
    JsonValue v;
    v.kind = JsonKind::Object;
    // Assignment through members[key] means a repeated key keeps its last value.
    for (auto& [key, value] : members) v.members[key] = std::move(value);
    return v;
}

// Compares addresses, so it holds only for the shared null instance itself, not for any other null
// value.
bool IsSharedNull(const JsonValue& v) { return &v == &SharedNullJsonValue(); }

TEST(JsonValue, DefaultIsNullWithEmptyFields) {
    const JsonValue v;
    EXPECT_EQ(v.kind, JsonKind::Null);
    EXPECT_FALSE(v.boolean);
    EXPECT_EQ(v.number, 0.0);
    EXPECT_TRUE(v.str.empty());
    EXPECT_TRUE(v.items.empty());
    EXPECT_TRUE(v.members.empty());
    EXPECT_TRUE(SameJsonValue(SharedNullJsonValue(), v));
    // Pins the numeric value of JsonKind::Object, so reordering or inserting enumerators fails
    // here.
    EXPECT_EQ(static_cast<int>(JsonKind::Object), 5);
}

TEST(JsonValue, SizeCountsOnlyContainers) {
    JsonValue boolean;
    boolean.kind = JsonKind::Bool;
    EXPECT_EQ(JsonValue().size(), 0u);
    EXPECT_EQ(boolean.size(), 0u);
    EXPECT_EQ(Text("abc").size(), 0u);
    EXPECT_EQ(Number(3).size(), 0u);
    EXPECT_EQ(Array({Number(1), Number(2), Number(3)}).size(), 3u);
    EXPECT_EQ(Object({{"a", Number(1)}, {"b", Number(2)}}).size(), 2u);
    // Stale fields of another kind do not count.
    JsonValue text = Text("x");
    // A String value given array items still reports 0, because size reads only the container of
    // its current kind.
    text.items.push_back(Number(1));
    EXPECT_EQ(text.size(), 0u);
}

TEST(JsonValue, GetFindsExactKeysOnlyInObjects) {
    const JsonValue object = Object({{"a", Number(1)}, {"", Number(2)}, {"A", Number(3)}});
    EXPECT_EQ(object.get("a").number, 1);
    EXPECT_EQ(object.get("").number, 2);
    EXPECT_EQ(object.get("A").number, 3);
    EXPECT_TRUE(IsSharedNull(object.get("b")));
    EXPECT_TRUE(IsSharedNull(object.get("a ")));
    // A null key finds nothing.
    EXPECT_TRUE(IsSharedNull(object.get(nullptr)));

    JsonValue array = Array({Number(1)});
    array.members["a"] = Number(9);  // not an object: members are ignored
    for (const JsonValue& v : {array, Text("a"), Number(1), JsonValue()}) {
        EXPECT_TRUE(IsSharedNull(v.get("a"))) << static_cast<int>(v.kind);
    }
}

TEST(JsonValue, AtFindsItemsOnlyBelowSizeInArrays) {
    const JsonValue array = Array({Number(10), Number(20)});
    // Same address: at hands back a reference into items, not a copy.
    EXPECT_EQ(&array.at(1), &array.items[1]);
    EXPECT_TRUE(IsSharedNull(array.at(2)));
    // Even the largest 32-bit index gives the shared null rather than an element.
    EXPECT_TRUE(IsSharedNull(array.at(0xFFFFFFFFu)));

    const JsonValue object = Object({{"a", Number(1)}, {"b", Number(2)}});
    ASSERT_EQ(object.size(), 2u);
    // Indexes 0 and 1 are below the object's size of 2, yet at on an object still gives the shared
    // null.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(IsSharedNull(object.at(i)));
}

TEST(JsonValue, ChainedLookupsThroughMissingMembersEndAtNull) {
    const JsonValue root = Object({{"a", Object({{"c", Array({Number(1)})}})}});
    // Each step past a missing member is on the shared null, whose own get and at return it again,
    // so long chains need no checks.
    EXPECT_TRUE(IsSharedNull(root.get("a").get("b").at(3)));
    EXPECT_TRUE(IsSharedNull(root.get("x").get("y").at(0).get("z")));
    EXPECT_EQ(root.get("a").get("c").at(0).number, 1);
}

TEST(JsonValue, CopyIsDeepAndIndependent) {
    const JsonValue source =
        Object({{"files", Array({Object({{"path", Text("a.dat")}, {"size", Number(5)}})})}});
    JsonValue copy = source;
    ASSERT_TRUE(SameJsonValue(copy, source));
    // Changes to the copy's nested string, array and member map must leave every level of source
    // as it was.
    copy.members["files"].items[0].members["path"].str = "b.dat";
    copy.members["files"].items.push_back(Number(1));
    copy.members["extra"] = Number(2);
    EXPECT_EQ(source.get("files").at(0).get("path").str, "a.dat");
    EXPECT_EQ(source.get("files").size(), 1u);
    EXPECT_EQ(source.size(), 1u);

    JsonValue assigned = Text("old");
    // Assigning over a value of another kind must give the same tree as source.
    assigned = source;
    EXPECT_TRUE(SameJsonValue(assigned, source));
}

TEST(JsonValue, MembersIterateInUnsignedByteOrder) {
    const JsonValue object = Object(
        {{"\xC3\xA9", Number(5)}, {"ab", Number(3)}, {"a", Number(2)}, {"B", Number(1)}, {"", Number(0)}});
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.members) keys.push_back(key);
    // Keys sort by unsigned byte value: the empty key first, uppercase before lowercase, a prefix
    // before its extensions, and the escaped key after every ASCII one.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "\xC3\xA9"}));
}

}  // namespace
