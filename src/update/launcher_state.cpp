/*
 * Reads and writes the state file in the installation folder, and refreshes it after an update
 * from a second download of the manifest.
 */
#include "update/launcher_state.h"

#include "update/signed_manifest.h"
#include "util/names.h"
#include "util/paths.h"

namespace varnholt {

namespace {
constexpr std::uint32_t kStateFileCap = 8388608;
}  // namespace

bool ReadLauncherState(Manifest& out) { return ReadLauncherState(GetLauncherDir(), out); }

bool ReadLauncherState(const std::wstring& folder, Manifest& out) {
    std::string bytes;
    if (!ReadWholeFile(MakePathIn(folder, kStateFileName), bytes, kStateFileCap)) return false;
    return ParseManifest(bytes, out);
}

void DownloadLauncherState(HttpSession& session, const std::wstring& appliedVersion) {
    std::string body;
    std::wstring error;
    if (!DownloadSignedManifest(session, body, error)) return;
    Manifest served;
    // Only the version is compared, and the raw body is what gets stored; a parse failure or a
    // different version leaves the old file as it was.
    if (!ParseManifest(body, served) || served.version != appliedVersion) return;
    StoreLauncherState(body);
}

bool StoreLauncherState(std::string_view manifestBytes) {
    return WriteWholeFile(MakeLauncherPath(kStateFileName), manifestBytes);
}

}  // namespace varnholt
