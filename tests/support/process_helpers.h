#pragma once
// Starting the small helper programs that tests use to play another process.

#include <windows.h>

#include <string>

#include "util/handles.h"

namespace varnholt::testing {

// Path of a helper program built beside the test executables.
inline std::wstring HelperPath(const wchar_t* name) {
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path = module;
    path.resize(path.rfind(L'\\') + 1);
    return path + L"..\\support\\" + name;
}

// Another process that holds `path` open for writing, without sharing, for as
// long as this object lives.
class FileHolder {
public:
    explicit FileHolder(const std::wstring& path) {
        std::wstring command = L"\"" + HelperPath(L"hold_file.exe") + L"\" \"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return;
        process_.reset(info.hProcess);
        unique_handle thread(info.hThread);
        const std::wstring marker = path + L".held";
        for (int i = 0; i < 200 && ::GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(25);
        held_ = ::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        ::DeleteFileW(marker.c_str());
    }
    ~FileHolder() {
        if (process_) {
            ::TerminateProcess(process_.get(), 0);
            ::WaitForSingleObject(process_.get(), 5000);
        }
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool held() const { return held_; }

private:
    unique_handle process_;
    bool held_ = false;
};

}  // namespace varnholt::testing
