#pragma once
// Shared by the install tests: the registry value kept intact, message boxes
// answered by the test, and the record the test client leaves behind.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "install/install_folder.h"
#include "support/temp_folder.h"
#include "util/handles.h"
#include "util/text.h"

namespace varnholt::testing {

// Keeps whatever InstallPath the prefix held and puts it back afterwards.
class InstallPathGuard : public ::testing::Test {
protected:
    void SetUp() override {
        unique_hkey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (::RegQueryValueExW(key.get(), kInstallPathValue, nullptr, &savedType_, nullptr, &size) != ERROR_SUCCESS)
            return;
        saved_.resize(size);
        hadValue_ = ::RegQueryValueExW(key.get(), kInstallPathValue, nullptr, &savedType_, saved_.data(), &size) ==
                    ERROR_SUCCESS;
        saved_.resize(size);
    }
    void TearDown() override {
        if (hadValue_) {
            SetRaw(savedType_, saved_.data(), static_cast<DWORD>(saved_.size()));
        } else {
            Clear();
        }
    }

    static void SetRaw(DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, kInstallPathValue, type, data, size),
                  ERROR_SUCCESS);
    }
    static void SetText(DWORD type, const std::wstring& text) {
        SetRaw(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    static void Clear() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRegistryKey, kInstallPathValue); }
    // The stored text whatever it names; empty when there is none.
    static std::wstring RawText() {
        wchar_t text[1024] = {};
        DWORD size = sizeof text;
        if (::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, kInstallPathValue, RRF_RT_REG_SZ, nullptr, text, &size) !=
            ERROR_SUCCESS)
            return {};
        return text;
    }

private:
    bool hadValue_ = false;
    DWORD savedType_ = 0;
    std::vector<BYTE> saved_;
};

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// Message boxes that the code under test showed, answered with OK.
inline std::vector<ShownBox>& ShownBoxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
}

inline int WINAPI RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    ShownBoxes().push_back(ShownBox{owner, text ? text : L"", caption ? caption : L"", type});
    return IDOK;
}

// How the test client was started: its command line and working folder.
struct ClientRecord {
    bool found = false;
    std::wstring commandLine;
    std::wstring workingDir;
};

// Waits up to ten seconds for the test client in `folder` to write its record.
// The record appears whole, but a read may still meet the file while it is
// being moved into place, so an unreadable record is read again.
inline ClientRecord WaitForClientRecord(const std::wstring& folder) {
    const std::wstring path = folder + L"\\client-started.txt";
    ClientRecord record;
    for (int i = 0; i < 400 && !record.found; ++i) {
        if (i > 0) ::Sleep(25);
        const std::string text = ReadBytes(path);
        const std::size_t first = text.find('\n');
        const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
        if (second == std::string::npos) continue;
        record.found = true;
        record.commandLine = Utf8ToUtf16(text.substr(0, first));
        record.workingDir = Utf8ToUtf16(text.substr(first + 1, second - first - 1));
    }
    return record;
}

}  // namespace varnholt::testing
