/*
 * Reads back and stores the state file holding the last applied manifest; reading caps the size at
 * kManifestCap and parses with ParseManifest.
 */
#include "release/launcher_state.h"

#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

bool ReadLauncherState(Manifest& out, std::string* bytes) { return ReadLauncherState(GetLauncherDir(), out, bytes); }

bool ReadLauncherState(const std::wstring& folder, Manifest& out, std::string* bytes) {
    std::string read;
    if (!ReadWholeFile(MakePathIn(folder, kStateFileName), read, kManifestCap) || !ParseManifest(read, out))
        return false;
    // Bytes move out only after a successful parse, so a failure leaves them untouched.
    if (bytes) *bytes = std::move(read);
    return true;
}

bool StoreLauncherState(std::string_view manifestBytes) {
    return WriteWholeFile(MakeLauncherPath(kStateFileName), manifestBytes);
}

}  // namespace varnholt
