#pragma once
// An installation made by hand for the uninstall tests: files in a folder,
// a state file that lists some of them, and a listing of what is left.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "util/handles.h"
#include "util/text.h"

namespace varnholt::testing {

// A manifest, as the state file keeps it, listing `paths` ("/" separated).
inline std::string StateFileListing(const std::wstring& version, const std::vector<std::wstring>& paths,
                                    long long size = 2048) {
    std::string files;
    for (const std::wstring& path : paths) {
        if (!files.empty()) files += ",";
        files += "{\"path\":\"" + Utf16ToUtf8(path) + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" +
                 std::string(64, 'a') + "\"}";
    }
    return "{\"version\":\"" + Utf16ToUtf8(version) + "\",\"files\":[" + files + "]}";
}

// Writes each relative path ("/" or "\" separated) with its own name as
// content; a path ending in "/" is an empty folder.
inline bool WriteTree(const std::wstring& folder, const std::vector<std::wstring>& paths) {
    for (std::wstring relative : paths) {
        std::replace(relative.begin(), relative.end(), L'/', L'\\');
        std::wstring path = folder;
        for (std::size_t start = 0;;) {
            const std::size_t slash = relative.find(L'\\', start);
            if (slash == std::wstring::npos) break;
            path = folder + L"\\" + relative.substr(0, slash);
            ::CreateDirectoryW(path.c_str(), nullptr);
            start = slash + 1;
        }
        if (relative.back() == L'\\') continue;
        if (!WriteBytes(folder + L"\\" + relative, Utf16ToUtf8(relative))) return false;
    }
    return true;
}

// Every file below `folder` and every empty folder (ending in "\"), relative,
// sorted by their UTF-16 units; empty when the folder is gone.
inline std::vector<std::wstring> TreeContents(const std::wstring& folder, const std::wstring& prefix = L"") {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data{};
    const unique_hfind search(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!search) return found;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::vector<std::wstring> inner = TreeContents(folder + L"\\" + name, prefix + name + L"\\");
            if (inner.empty()) found.push_back(prefix + name + L"\\");
            found.insert(found.end(), inner.begin(), inner.end());
        } else {
            found.push_back(prefix + name);
        }
    } while (::FindNextFileW(search.get(), &data));
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace varnholt::testing
