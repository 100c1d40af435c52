#pragma once
// Files and folders that belong to the player, the running game or the
// launcher's own bookkeeping: no manifest can make the updater examine,
// replace or delete them.

#include <span>
#include <string_view>

namespace varnholt {

// `path` is manifest-relative with "/" as separator. Names match only at the
// top of the installation folder, in any letter case: the decision rests on
// the first segment alone (IsProtectedOnDisk relies on that).
bool IsProtectedPath(std::wstring_view path);

// Whose a protected entry is: the uninstaller keeps the player's (and the
// running game's) unless asked otherwise, and always removes the launcher's.
enum class ProtectedOwner { kPlayer, kLauncher };

struct ProtectedEntry {
    std::wstring_view name;  // lower case; a folder's ends in "/"
    ProtectedOwner owner;
};

// The whole list, in the order of src/release/protected_paths.txt.
std::span<const ProtectedEntry> ProtectedEntries();

// The entry that protects `path` (as IsProtectedPath decides); null when none does.
const ProtectedEntry* FindProtectedEntry(std::wstring_view path);

}  // namespace varnholt
