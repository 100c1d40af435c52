#pragma once
// The fixture of the check and apply runs against releases that the publisher
// built and the local test server serves (tests/update/make_releases.py and
// make_chunk_releases.py). The launcher folder is the test executable's own
// folder, "update-install", which holds nothing else.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "release/launcher_state.h"
#include "release/protected_paths.h"
#include "support/process_helpers.h"
#include "support/server_counters.h"
#include "support/temp_folder.h"
#include "support/test_endpoints.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "update/file_download.h"
#include "update/installed_files.h"
#include "update/installed_listing.h"
#include "update/obsolete_files.h"
#include "update/update_check.h"
#include "update/update_run.h"
#include "util/digest.h"
#include "util/log.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/worker_thread.h"

namespace varnholt::testing {

// The message a run posts; the window chooses it, here the test does.
inline constexpr UINT kUpdateMessage = WM_APP + 1;

// Empties the launcher folder but for this executable; refuses any folder
// other than the one the build made for these tests.
inline void ResetInstallFolder() {
    const std::wstring& dir = GetLauncherDir();
    ASSERT_GE(dir.size(), 15u);
    ASSERT_EQ(dir.substr(dir.size() - 15), L"\\update-install");
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    TempFolder::RemoveContentsBut(dir, module);
}

inline void WriteLocal(const std::wstring& relative, const std::string& bytes) {
    const std::wstring path = MakeLauncherPath(relative);
    ASSERT_TRUE(CreateParentDirs(path));
    ASSERT_TRUE(varnholt::testing::WriteBytes(path, bytes));
}

inline std::optional<std::string> ReadLocal(const std::wstring& relative) {
    std::string bytes;
    if (!ReadWholeFile(MakeLauncherPath(relative), bytes, 64u << 20)) return std::nullopt;
    return bytes;
}

inline bool LocalExists(const std::wstring& relative) { return varnholt::testing::Exists(MakeLauncherPath(relative)); }

inline std::wstring ServedPath(const std::wstring& scenario, const std::wstring& relative) {
    std::wstring path = TestServer::RootFolder() + L"\\update\\" + scenario + L"\\client\\" + relative;
    for (wchar_t& unit : path)
        if (unit == L'/') unit = L'\\';
    return path;
}

inline std::string ReadServed(const std::wstring& scenario, const std::wstring& relative) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(ServedPath(scenario, relative), bytes, 64u << 20));
    return bytes;
}

// Every status the window would have seen: copied on each kUpdateMessage.
struct Observer {
    UpdateWorker* worker = nullptr;
    std::vector<UpdateStatus> seen;
};

inline LRESULT CALLBACK ObserverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kUpdateMessage) {
        auto* observer = reinterpret_cast<Observer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (observer) observer->seen.push_back(TakeUpdateReport(*observer->worker));
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The support log of this test program, read back by the tests that check
// what a run logs.
inline std::wstring TestLogPath() { return varnholt::testing::TestLogPath("update-run-tests.log"); }

inline std::vector<std::string> LogLinesSince(std::size_t start) {
    return varnholt::testing::LogLinesSince(TestLogPath(), start);
}

class UpdateRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::DeleteFileW(TestLogPath().c_str());
        RedirectLogForTesting(TestLogPath(), 16u << 20);
    }

    void SetUp() override {
        ASSERT_TRUE(TestServer::Available()) << "the test_server fixture is not running";
        ResetInstallFolder();
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ObserverProc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VarnholtUpdateObserver";
            return ::RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        window_ = ::CreateWindowExW(0, L"VarnholtUpdateObserver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        observer_.worker = worker_.get();
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&observer_));
        worker_->notifyWindow = window_;
        worker_->notifyMessage = kUpdateMessage;
        // The waits before retries, shortened: what is tested is that they
        // happen, not how long they are.
        worker_->options.retryDelaysMs[0] = 10;
        worker_->options.retryDelaysMs[1] = 20;
        worker_->options.retryDelaysMs[2] = 40;
    }
    void TearDown() override {
        worker_->cancelRequested.exchange(1);
        EndWorkerThread(worker_->thread, 10000);
        if (window_) ::DestroyWindow(window_);
    }

    // As at a first start: an empty folder, and no check of an earlier run.
    void StartWithNothingInstalled() {
        ResetInstallFolder();
        worker_->run.release.reset();
    }

    static void UseRelease(const std::wstring& scenario, const std::wstring& faults = L"") {
        OverrideEndpointsForTesting({TestServer::HttpUrl(faults + L"/update/" + scenario + L"/client"), L"", L""});
    }

    // Runs one check or apply to its end while pumping the window's messages.
    // `during` is called for every status seen, on this thread.
    template <typename During>
    UpdateStatus Run(bool apply, During during) {
        return RunStarted([&] { StartUpdateRun(worker_, apply); }, during);
    }
    UpdateStatus Run(bool apply) {
        return Run(apply, [](UpdateWorker&, const UpdateStatus&) {});
    }
    UpdateStatus Repair() {
        return RunStarted([&] { StartRepairRun(worker_); }, [](UpdateWorker&, const UpdateStatus&) {});
    }

    // Starts a run with `start`, then as Run.
    template <typename Start, typename During>
    UpdateStatus RunStarted(Start start, During during) {
        observer_.seen.clear();
        start();
        EXPECT_TRUE(worker_->thread);
        if (!worker_->thread) return {};
        const HANDLE thread = worker_->thread.get();
        std::size_t handled = 0;
        for (;;) {
            const DWORD wait = ::MsgWaitForMultipleObjects(1, &thread, FALSE, 120000, QS_ALLPOSTMESSAGE);
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            for (; handled < observer_.seen.size(); ++handled) during(*worker_, observer_.seen[handled]);
            if (wait == WAIT_OBJECT_0) break;
            if (wait != WAIT_OBJECT_0 + 1) {
                ADD_FAILURE() << "the update run did not end";
                break;
            }
        }
        EXPECT_FALSE(IsUpdateRunInProgress(*worker_));
        EndWorkerThread(worker_->thread, 10000);
        return CopyUpdateStatus(*worker_);
    }

    std::vector<std::wstring> SeenTexts() const {
        std::vector<std::wstring> texts;
        for (const UpdateStatus& status : observer_.seen) texts.push_back(status.statusText);
        return texts;
    }

    UpdateWorkerRef worker_ = std::make_shared<UpdateWorker>();
    HWND window_ = nullptr;
    Observer observer_;
};

inline void ExpectStatus(const UpdateStatus& status, UpdatePhase phase, const std::wstring& text, double progress) {
    EXPECT_EQ(status.phase, phase);
    EXPECT_EQ(status.statusText, text);
    EXPECT_EQ(status.progress, progress);
}

inline void ExpectNoPartFiles(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) EXPECT_FALSE(LocalExists(path + L".part")) << Utf16ToUtf8(path);
}

// A fault list item that makes the server's first-request counters new.
inline std::wstring FreshKey() {
    static unsigned counter = 0;
    return L"key=" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount()) + L"-" +
           std::to_wstring(++counter);
}

// The statuses the server gave the requests whose target contains `fragment`.
inline std::vector<std::string> StatusesSince(std::size_t start, const std::string& fragment) {
    std::vector<std::string> statuses;
    for (const std::string& line : TestServer::RequestsSince(start, fragment)) statuses.push_back(line.substr(line.rfind(' ') + 1));
    return statuses;
}

// The installed file is either the old one or the complete served one, and
// any ".part" beside it is a beginning of the served file, shorter than it.
inline void ExpectWholeOrOldAndResumablePart(const std::wstring& scenario, const std::wstring& path,
                                      const std::optional<std::string>& old) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    const std::string served = ReadServed(scenario, L"files/" + path);
    const std::optional<std::string> local = ReadLocal(path);
    EXPECT_TRUE(local == old || local == served);
    if (const std::optional<std::string> part = ReadLocal(path + L".part")) {
        EXPECT_GT(part->size(), 0u);
        EXPECT_LT(part->size(), served.size());
        EXPECT_TRUE(served.compare(0, part->size(), *part) == 0);
    }
}

}  // namespace varnholt::testing

using namespace varnholt;
using namespace varnholt::testing;
