#include "update/launcher_state.h"

#include <windows.h>

#include "net/http.h"
#include "util/handles.h"
#include "util/paths.h"

namespace varnholt {

namespace {
constexpr wchar_t kStateFileName[] = L"launcher.state.json";
constexpr std::uint32_t kStateFileCap = 8388608;
}  // namespace

bool ReadLauncherState(Manifest& out) {
    std::string bytes;
    if (!ReadWholeFile(MakeLauncherPath(kStateFileName), bytes, kStateFileCap)) return false;
    return ParseManifest(bytes, out);
}

void WriteLauncherState(const std::wstring& appliedVersion) {
    std::string body;
    if (!HttpGetToMemory(ManifestUrl(), body).ok) return;
    Manifest served;
    if (!ParseManifest(body, served) || served.version != appliedVersion) return;
    const std::wstring path = MakeLauncherPath(kStateFileName);
    if (!CreateParentDirs(path)) return;
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file || body.empty()) return;
    DWORD written = 0;
    ::WriteFile(file.get(), body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
}

}  // namespace varnholt
