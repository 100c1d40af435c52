#include "install/install_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "util/handles.h"
#include "util/names.h"
#include "util/path_forms.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {

namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool IsNotInstallation(const std::wstring& folder) {
    return !Exists(folder + L"\\" + kStateFileName) && !Exists(folder + L"\\" + kClientExecutableName);
}

bool IsLiveInstallation(const std::wstring& folder) {
    return QueryFileSize(folder + L"\\" + kStateFileName) >= 0 ||
           QueryFileSize(folder + L"\\" + kLauncherExecutableName) >= 0;
}

namespace {

// Folders of Windows and of the player's account. One that this system does
// not have (an older Windows, a 32-bit one) is left out.
const KNOWNFOLDERID* const kSystemFolders[] = {
    &FOLDERID_Windows, &FOLDERID_System, &FOLDERID_SystemX86, &FOLDERID_Fonts,
    &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramFilesCommon,
    &FOLDERID_ProgramFilesCommonX86, &FOLDERID_ProgramFilesCommonX64, &FOLDERID_ProgramData,
    &FOLDERID_UserProfiles, &FOLDERID_Profile, &FOLDERID_Public, &FOLDERID_PublicDesktop, &FOLDERID_PublicDocuments,
    &FOLDERID_PublicDownloads, &FOLDERID_PublicMusic, &FOLDERID_PublicPictures, &FOLDERID_PublicVideos,
    &FOLDERID_LocalAppData, &FOLDERID_LocalAppDataLow, &FOLDERID_RoamingAppData, &FOLDERID_UserProgramFiles,
    &FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads, &FOLDERID_Music, &FOLDERID_Pictures,
    &FOLDERID_Videos, &FOLDERID_SavedGames, &FOLDERID_Screenshots, &FOLDERID_Favorites, &FOLDERID_Links,
    &FOLDERID_Contacts, &FOLDERID_SkyDrive, &FOLDERID_StartMenu, &FOLDERID_Programs, &FOLDERID_Startup,
    &FOLDERID_CommonStartMenu, &FOLDERID_CommonPrograms, &FOLDERID_CommonStartup, &FOLDERID_Templates,
    &FOLDERID_Recent, &FOLDERID_SendTo,
};

std::wstring KnownFolderPath(const KNOWNFOLDERID& id) {
    CoTaskText path;
    if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, path.put())) || !path.get()) return {};
    return path.get();
}

std::vector<std::wstring> SystemFolders() {
    std::vector<std::wstring> folders;
    for (const KNOWNFOLDERID* id : kSystemFolders) {
        if (std::wstring path = KnownFolderPath(*id); !path.empty()) folders.push_back(std::move(path));
    }
    wchar_t temp[MAX_PATH + 1] = {};
    if (const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp); length > 0 && length <= MAX_PATH)
        folders.emplace_back(temp, length);
    return folders;
}

// The full path as text ("." and ".." resolved, no prefix, no trailing
// separator); empty when the system cannot make one.
std::wstring FullPath(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return NormalizePath(WithoutExtendedLengthPrefix(full));
}

// The path as written and, when it exists, as the system resolves it.
std::vector<std::wstring> Spellings(const std::wstring& path) {
    std::vector<std::wstring> forms;
    if (std::wstring full = FullPath(path); !full.empty()) forms.push_back(std::move(full));
    if (std::wstring resolved = FinalPathName(path); !resolved.empty()) forms.push_back(NormalizePath(resolved));
    return forms;
}

bool IsVolumeRoot(const std::wstring& path) { return PathRootLength(path) >= path.size(); }

}  // namespace

FolderRefusal WhyNoInstallFolder(const std::wstring& folder) {
    if (!IsFullPath(folder)) return FolderRefusal::kNotAFullPath;
    const std::vector<std::wstring> forms = Spellings(folder);
    if (forms.empty()) return FolderRefusal::kNotAFullPath;
    for (const std::wstring& form : forms) {
        if (IsVolumeRoot(form)) return FolderRefusal::kVolumeRoot;
    }
    for (const std::wstring& system : SystemFolders()) {
        for (const std::wstring& known : Spellings(system)) {
            for (const std::wstring& form : forms) {
                if (PathsEqualIgnoringCase(form, known) || IsInsideFolder(known, form))
                    return FolderRefusal::kSystemFolder;
            }
        }
    }
    return FolderRefusal::kNone;
}

std::wstring ReadInstallPath() {
    unique_hkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    // Two spare zero bytes past the size we pass keep the text terminated.
    wchar_t buffer[520] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status =
        ::RegQueryValueExW(key.get(), kInstallPathValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    key.reset();
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    std::wstring folder(buffer);
    if (folder.empty() || IsNotInstallation(folder) || WhyNoInstallFolder(folder) != FolderRefusal::kNone) return {};
    return folder;
}

bool WriteInstallPath(const std::wstring& folder) {
    unique_hkey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD size = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.get(), kInstallPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                            size) == ERROR_SUCCESS;
}

bool ForgetLauncherSettings(bool withPlayerSettings) {
    unique_hkey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                           key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    bool gone = true;
    const auto forget = [&](const wchar_t* value) {
        const LSTATUS status = ::RegDeleteValueW(key.get(), value);
        gone = gone && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
    };
    forget(kInstallPathValue);
    if (withPlayerSettings) forget(kDownloadLimitValue);
    // Anything else in the key is not the launcher's to remove.
    DWORD subkeys = 0, values = 0;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                           nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0) {
        key.reset();
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kRegistryKey);
    }
    return gone;
}

std::wstring NormalizePath(std::wstring_view path) {
    std::wstring out(path);
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

bool SamePath(std::wstring_view a, std::wstring_view b) {
    // Letter case, 8.3 aliases, extended-length prefixes, mapped drives and
    // links all spell one folder in many ways; the file system knows it as one.
    if (IsFullPath(a) && IsFullPath(b)) {
        FileIdentity left, right;
        if (GetFileIdentity(std::wstring(a), left) && GetFileIdentity(std::wstring(b), right)) return left == right;
    }
    // Only the spelling is left when a folder does not exist yet, cannot be
    // opened, or depends on the current folder ("C:", a relative path). Letter
    // case is the file system's rule alone, not the C library's as well.
    return PathsEqualIgnoringCase(NormalizePath(a), NormalizePath(b));
}

}  // namespace varnholt
