#pragma once
// Files and folders that belong to the player, the running game or the
// launcher's own bookkeeping: no manifest can make the updater examine,
// replace or delete them.

#include <string_view>

namespace varnholt {

// `path` is manifest-relative with "/" as separator. Names match only at the
// top of the installation folder, in any letter case: the decision rests on
// the first segment alone (IsProtectedOnDisk relies on that).
bool IsProtectedPath(std::wstring_view path);

}  // namespace varnholt
