// Properties of JsonParse on arbitrary bytes: it never crashes, a failure
// leaves the output exactly as it was, a success does not depend on what the
// output held before, every parsed tree stays within the depth limit and
// answers its own lookups, and a document that is one run of number bytes
// converts exactly as the C library's strtod does in the "C" locale.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/json_compare.h"

namespace {

using varnholt::JsonKind;
using varnholt::JsonValue;

const JsonValue& Prior() {
    static const JsonValue prior = [] {
        JsonValue v;
        if (!varnholt::JsonParse(R"({"a":[1,"x",{"b":null}],"c":true})", v)) std::abort();
        return v;
    }();
    return prior;
}

bool IsNumberRun(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
    }
    return true;
}

// Returns the number of containers from `v` down to its deepest leaf.
int CheckTree(const JsonValue& v) {
    if (v.kind != JsonKind::Array && v.kind != JsonKind::Object) return 0;
    int deepest = 0;
    if (v.kind == JsonKind::Array) {
        if (v.size() != v.items.size() || !v.members.empty()) std::abort();
        for (std::uint32_t i = 0; i < v.size(); ++i) {
            if (&v.at(i) != &v.items[i]) std::abort();
            const int depth = CheckTree(v.items[i]);
            if (depth > deepest) deepest = depth;
        }
    } else {
        if (v.size() != v.members.size() || !v.items.empty()) std::abort();
        for (const auto& [key, member] : v.members) {
            if (key.find('\0') == std::string::npos && &v.get(key.c_str()) != &member) std::abort();
            const int depth = CheckTree(member);
            if (depth > deepest) deepest = depth;
        }
    }
    return deepest + 1;
}

}  // namespace

struct CollectingSink final : varnholt::JsonElementSink {
    std::vector<JsonValue> elements;
    void OnMemberBegin() override { elements.clear(); }
    bool OnElement(JsonValue&& element) override {
        elements.push_back(std::move(element));
        return true;
    }
};

// A streamed parse of the "files" member agrees with the whole parse.
void CheckStreaming(std::string_view input, bool parsed, JsonValue whole) {
    CollectingSink sink;
    JsonValue streamed = Prior();
    if (varnholt::JsonParseStreaming(input, "files", sink, streamed) != parsed) std::abort();
    if (!parsed) {
        if (!varnholt::SameJsonValue(streamed, Prior())) std::abort();
        return;
    }
    if (whole.kind == JsonKind::Object && whole.get("files").kind == JsonKind::Array) {
        const std::vector<JsonValue>& items = whole.members["files"].items;
        if (items.size() != sink.elements.size()) std::abort();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!varnholt::SameJsonValue(items[i], sink.elements[i])) std::abort();
        whole.members["files"].items.clear();
    } else if (!sink.elements.empty()) {
        std::abort();
    }
    if (!varnholt::SameJsonValue(streamed, whole)) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    JsonValue out = Prior();
    if (!varnholt::JsonParse(input, out)) {
        if (!varnholt::SameJsonValue(out, Prior())) std::abort();
        CheckStreaming(input, false, JsonValue());
        return 0;
    }
    CheckStreaming(input, true, out);
    JsonValue fresh;
    if (!varnholt::JsonParse(input, fresh) || !varnholt::SameJsonValue(out, fresh)) std::abort();
    if (CheckTree(out) > 33) std::abort();
    if (IsNumberRun(input)) {
        // The process never leaves the "C" locale here, so strtod is the reference.
        const std::string text(input);
        const double expected = std::strtod(text.c_str(), nullptr);
        if (out.kind != JsonKind::Number || std::memcmp(&out.number, &expected, sizeof expected) != 0) std::abort();
    }
    return 0;
}
