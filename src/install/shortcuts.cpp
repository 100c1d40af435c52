/*
 * Creates, corrects and removes the Start menu and desktop shortcuts to the installed launcher,
 * leaving alone shortcuts that belong to the player or to another live installation. ReadShortcut
 * loads a link through the shell link COM object into a ShortcutLink. HasOurShape,
 * StartsLauncherIn and IsOursToCorrect decide whose a link is, IsRight decides whether it already
 * matches, and WriteShortcut rewrites it. EnsureShortcut and RemoveShortcuts hold a COM scope
 * while they work. MakeShortcuts and RemoveShortcuts apply them to each place from
 * UserShortcutPlaces and skip any place whose known folder was not found.
 */
#include "install/shortcuts.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "install/install_folder.h"
#include "util/handles.h"
#include "util/log.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/removal.h"

namespace varnholt {
namespace {

using Microsoft::WRL::ComPtr;

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    CoTaskText path;
    // KF_FLAG_CREATE creates the folder when it is missing. A failure gives an empty path, which
    // LinkIn passes on as no place.
    if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, path.put())) || !path.get()) return {};
    return path.get();
}

ComPtr<IShellLinkW> NewShellLink() {
    ComPtr<IShellLinkW> link;
    // Needs COM initialised by the caller's ComScope; gives null when the object cannot be
    // created.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.GetAddressOf()))))
        return nullptr;
    return link;
}

std::wstring FileNameOf(const std::wstring& path) {
    // Either separator counts; a path without one is its own file name.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A shortcut of ours starts a launcher, whichever folder it is in, with no
// arguments and the launcher's own icon (or none, which shows the same).
// Anything else the player chose, and the shortcut is theirs.
bool StartsALauncher(const ShortcutLink& link) {
    // Only the file name is compared, ignoring case, so a launcher in any folder counts.
    return PathsEqualIgnoringCase(FileNameOf(link.target), kLauncherExecutableName);
}

bool HasOurShape(const ShortcutLink& link) {
    // Example: an icon at index 1 of the launcher, or one taken from another file, makes the
    // shortcut the player's.
    const bool launcherIcon = link.iconPath.empty() || (PathsEqualIgnoringCase(FileNameOf(link.iconPath),
                                                                                kLauncherExecutableName) &&
                                                        link.iconIndex == 0);
    return StartsALauncher(link) && link.arguments.empty() && launcherIcon;
}

bool StartsLauncherIn(const ShortcutLink& link, const std::wstring& folder) {
    return StartsALauncher(link) && SamePath(link.target, InstalledLauncherPath(folder));
}

// Ours to point at `folder`: one of this installation, or one whose folder
// holds no installation any more (moved or deleted). Another live
// installation's shortcut is that one's.
bool IsOursToCorrect(const ShortcutLink& link, const std::wstring& folder) {
    if (!HasOurShape(link)) return false;
    if (StartsLauncherIn(link, folder)) return true;
    const std::size_t slash = link.target.find_last_of(L"\\/");
    // A target with no folder part is taken over. Otherwise the target's folder must no longer be
    // a live installation: a shortcut into a folder whose state file and launcher are gone is
    // corrected to `folder`.
    return slash == std::wstring::npos || !IsLiveInstallation(link.target.substr(0, slash));
}

bool IsRight(const ShortcutLink& link, const std::wstring& folder) {
    const std::wstring launcher = InstalledLauncherPath(folder);
    // Stricter than HasOurShape: the working directory and icon must name this folder and its
    // launcher. An ours-shaped link lacking either is rewritten.
    return StartsLauncherIn(link, folder) && link.arguments.empty() && SamePath(link.workingDir, folder) &&
           SamePath(link.iconPath, launcher) && link.iconIndex == 0;
}

HRESULT WriteShortcut(const std::wstring& linkPath, const std::wstring& folder) {
    const std::wstring launcher = InstalledLauncherPath(folder);
    const ComPtr<IShellLinkW> link = NewShellLink();
    // No shell link object, so nothing can be written.
    if (!link) return E_NOINTERFACE;
    ComPtr<IPersistFile> file;
    // Each step runs only while the previous ones succeeded; the first failing HRESULT is logged
    // and returned.
    HRESULT result = link->SetPath(launcher.c_str());
    if (SUCCEEDED(result)) result = link->SetArguments(L"");
    if (SUCCEEDED(result)) result = link->SetWorkingDirectory(folder.c_str());
    if (SUCCEEDED(result)) result = link->SetIconLocation(launcher.c_str(), 0);
    if (SUCCEEDED(result)) result = link->SetDescription(kProductName);
    if (SUCCEEDED(result)) result = link.As(&file);
    if (SUCCEEDED(result)) result = file->Save(linkPath.c_str(), TRUE);
    if (FAILED(result))
        LogFormat(L"shortcut %ls could not be written (0x%08lx)", linkPath.c_str(), static_cast<unsigned long>(result));
    return result;
}

bool Exists(const std::wstring& path) {
    // Any attributes count, so a folder of that name also counts as existing.
    return ::GetFileAttributesW(ExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An empty place stays empty so the loops skip it.
std::wstring LinkIn(const std::wstring& place) { return place.empty() ? place : place + L"\\" + kShortcutFileName; }

// Failures log their own reason.
void LogChange(const std::wstring& linkPath, ShortcutChange change) {
    if (change == ShortcutChange::kWritten) LogFormat(L"shortcut %ls written", linkPath.c_str());
    if (change == ShortcutChange::kLeftAlone)
        LogFormat(L"shortcut %ls is the player's or another installation's: left as it is", linkPath.c_str());
}

}  // namespace

ShortcutPlaces UserShortcutPlaces() { return {KnownFolder(FOLDERID_Programs), KnownFolder(FOLDERID_Desktop)}; }

bool ReadShortcut(const std::wstring& linkPath, ShortcutLink& out) {
    const ComScope com;
    const ComPtr<IShellLinkW> link = NewShellLink();
    ComPtr<IPersistFile> file;
    if (!link || FAILED(link.As(&file)) || FAILED(file->Load(linkPath.c_str(), STGM_READ))) return false;
    // A shortcut holds classic paths only.
    wchar_t text[MAX_PATH + 1] = {};
    ShortcutLink read;
    if (FAILED(link->GetPath(text, MAX_PATH, nullptr, 0))) return false;
    read.target = text;
    // Cleared before each getter, so a failing one leaves the field empty instead of the previous
    // field's text.
    text[0] = L'\0';
    if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) read.arguments = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) read.workingDir = text;
    text[0] = L'\0';
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &read.iconIndex))) read.iconPath = text;
    // `out` changes only after the target was read.
    out = std::move(read);
    return true;
}

std::wstring InstalledLauncherPath(const std::wstring& folder) { return folder + L"\\" + kLauncherExecutableName; }

ShortcutChange EnsureShortcut(const std::wstring& linkPath, const std::wstring& folder, bool createMissing) {
    const ComScope com;
    if (Exists(linkPath)) {
        ShortcutLink link;
        // An unreadable link is treated as the player's and left alone.
        if (!ReadShortcut(linkPath, link) || !IsOursToCorrect(link, folder)) return ShortcutChange::kLeftAlone;
        if (IsRight(link, folder)) return ShortcutChange::kUnchanged;
    } else if (!createMissing) {
        // A missing shortcut that is not to be created, such as a desktop one the player deleted,
        // stays missing.
        return ShortcutChange::kUnchanged;
    }
    return SUCCEEDED(WriteShortcut(linkPath, folder)) ? ShortcutChange::kWritten : ShortcutChange::kFailed;
}

void MakeShortcuts(const ShortcutPlaces& places, const std::wstring& folder, bool desktop) {
    const struct {
        std::wstring link;
        bool createMissing;
    } shortcuts[] = {{LinkIn(places.startMenu), true}, {LinkIn(places.desktop), desktop}};
    for (const auto& shortcut : shortcuts) {
        if (shortcut.link.empty()) continue;
        LogChange(shortcut.link, EnsureShortcut(shortcut.link, folder, shortcut.createMissing));
    }
}

bool RemoveShortcuts(const ShortcutPlaces& places, const std::wstring& folder) {
    bool removed = true;
    for (const std::wstring& link : {LinkIn(places.startMenu), LinkIn(places.desktop)}) {
        ShortcutLink read;
        if (link.empty() || !ReadShortcut(link, read)) continue;
        // Only links of our shape that start this folder's launcher are removed.
        if (!HasOurShape(read) || !StartsLauncherIn(read, folder)) continue;
        const Removal removal = RemoveFileInItsFolder(link);
        // A file already gone counts as removed, and a kept one is no failure.
        if (removal == Removal::kRemoved || removal == Removal::kAbsent) {
            LogFormat(L"shortcut %ls removed", link.c_str());
        } else if (removal == Removal::kKept) {
            LogFormat(L"shortcut %ls leads to another place: kept", link.c_str());
        } else {
            LogFormat(L"shortcut %ls could not be removed (error %lu)", link.c_str(), ::GetLastError());
            removed = false;
        }
    }
    // False when any link could not be removed; both places are still tried.
    return removed;
}

}  // namespace varnholt
