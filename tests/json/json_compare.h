#pragma once
// Deep, exact comparison of two JSON values for tests and fuzz targets: every
// field of every node, numbers bit for bit (so -0 differs from 0).

#include <cstring>

#include "json/json.h"

namespace varnholt {

inline bool SameJsonValue(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolean != b.boolean || std::memcmp(&a.number, &b.number, sizeof a.number) != 0 ||
        a.str != b.str || a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!SameJsonValue(a.items[i], b.items[i])) return false;
    }
    for (auto left = a.members.begin(), right = b.members.begin(); left != a.members.end(); ++left, ++right) {
        if (left->first != right->first || !SameJsonValue(left->second, right->second)) return false;
    }
    return true;
}

}  // namespace varnholt
