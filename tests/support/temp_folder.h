#pragma once
// A fresh, empty folder for one test, removed with everything in it afterwards.

#include <windows.h>

#include <string>

#include "util/handles.h"

namespace varnholt::testing {

// The network folder that the Wine harness serves (wine-run maps it onto a
// folder of the build tree).
inline constexpr wchar_t kTestShare[] = L"\\\\localhost\\varnholt";

class TempFolder {
public:
    TempFolder() : TempFolder(SystemTempFolder()) {}
    // Made inside `parent` instead of the system's temporary folder.
    explicit TempFolder(const std::wstring& parent) {
        static unsigned counter = 0;
        for (;;) {
            path_ = parent + L"\\varnholt-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++counter);
            if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
            if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                path_.clear();
                break;
            }
        }
    }
    ~TempFolder() {
        if (!path_.empty()) RemoveTree(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

    static void RemoveTree(const std::wstring& folder) {
        RemoveChildren(folder);
        ::RemoveDirectoryW(folder.c_str());
    }

    // Empties `folder` but for the file `keep` (a test executable that
    // updates its own folder), any letter case.
    static void RemoveContentsBut(const std::wstring& folder, const std::wstring& keep) {
        RemoveChildren(folder, keep);
    }

private:
    static std::wstring SystemTempFolder() {
        wchar_t base[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, base);
        std::wstring folder = base;
        if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
        return folder;
    }

    // Returns with the search closed, so the folder itself can go.
    static void RemoveChildren(const std::wstring& folder, const std::wstring& keep = L"") {
        WIN32_FIND_DATAW found;
        const unique_hfind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (!find) return;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else if (::lstrcmpiW(child.c_str(), keep.c_str()) != 0) {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find.get(), &found));
    }

    std::wstring path_;
};

// Whole-file helpers for test fixtures; they report failure as an empty result.
inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    unique_hfile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

inline std::string ReadBytes(const std::wstring& path) {
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (::ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    return bytes;
}

inline bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace varnholt::testing
