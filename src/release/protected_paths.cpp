#include "release/protected_paths.h"

#include <string>

namespace varnholt {

namespace {

// Lower-case top-level names; one ending in "/" covers a whole folder. The
// release publisher reads the same list (src/release/protected_paths.txt).
#include "release/protected_list.inc"

}  // namespace

bool IsProtectedPath(std::wstring_view path) { return FindProtectedEntry(path) != nullptr; }

const ProtectedEntry* FindProtectedEntry(std::wstring_view path) {
    // Every listed name is ASCII, so folding A-Z alone decides a match.
    std::wstring lower(path);
    for (wchar_t& unit : lower) {
        if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
    }
    for (const ProtectedEntry& entry : kProtectedEntries) {
        if (entry.name.ends_with(L'/') ? lower.starts_with(entry.name) : lower == entry.name) return &entry;
    }
    return nullptr;
}

std::span<const ProtectedEntry> ProtectedEntries() { return kProtectedEntries; }

}  // namespace varnholt
