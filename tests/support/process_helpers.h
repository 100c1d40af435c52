#pragma once
// Starting the small helper programs that tests use to play another process.

#include <windows.h>

#include <optional>
#include <string>

#include "support/wait.h"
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

// A process that a test starts; one still running when its owner goes is
// ended, so a test that fails half-way leaves none behind.
class ChildProcess {
public:
    // `application` null: the first word of `command` names the program.
    explicit ChildProcess(std::wstring command, const wchar_t* application = nullptr,
                          const wchar_t* folder = nullptr) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(application, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                              &info)) {
            error_ = ::GetLastError();
            return;
        }
        process_.reset(info.hProcess);
        const unique_handle thread(info.hThread);
        id_ = info.dwProcessId;
    }
    ~ChildProcess() {
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.get(), 0);
            ::WaitForSingleObject(process_.get(), 5000);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    explicit operator bool() const { return static_cast<bool>(process_); }
    HANDLE get() const { return process_.get(); }
    DWORD id() const { return id_; }
    DWORD error() const { return error_; }  // why it did not start

private:
    unique_handle process_;
    DWORD id_ = 0;
    DWORD error_ = 0;
};

// Another process that holds `path` open for writing, without sharing, for as
// long as this object lives. `program` is hold_file.exe or a copy of it under
// another name.
class FileHolder {
public:
    explicit FileHolder(const std::wstring& path, const std::wstring& program = HelperPath(L"hold_file.exe"))
        : process_(L"\"" + program + L"\" \"" + path + L"\"", program.c_str()) {
        if (!process_) return;
        const std::wstring marker = path + L".held";
        for (int i = 0; i < 200 && ::GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(25);
        held_ = ::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        ::DeleteFileW(marker.c_str());
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool held() const { return held_; }

private:
    ChildProcess process_;
    bool held_ = false;
};

// The game client running from `folder`: hold_file.exe copied in as
// TalvorDistribute.exe, holding the game's log open as the game does. When it
// goes, the copy goes too, once the ended process has let go of it (Wine lets
// go a little after the process has ended), so the folder can be removed.
class RunningGameClient {
public:
    explicit RunningGameClient(const std::wstring& folder)
        : program_(folder + L"\\TalvorDistribute.exe"),
          copied_(::CopyFileW(HelperPath(L"hold_file.exe").c_str(), program_.c_str(), FALSE) != FALSE) {
        holder_.emplace(folder + L"\\syslog.txt", program_);
    }
    ~RunningGameClient() {
        holder_.reset();
        WaitUntil([&] { return ::DeleteFileW(program_.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND; }, 5000);
    }
    RunningGameClient(const RunningGameClient&) = delete;
    RunningGameClient& operator=(const RunningGameClient&) = delete;
    bool running() const { return copied_ && holder_->held(); }

private:
    std::wstring program_;
    bool copied_;
    std::optional<FileHolder> holder_;
};

}  // namespace varnholt::testing
