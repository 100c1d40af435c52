// Check and apply runs against releases that the publisher built and the local
// test server serves (tests/update/make_releases.py). The launcher folder is
// this executable's own folder, "update-install", which holds nothing else.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process_helpers.h"
#include "support/temp_folder.h"
#include "support/test_endpoints.h"
#include "support/test_server.h"
#include "update/launcher_state.h"
#include "update/update_check.h"
#include "update/update_run.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/worker_thread.h"

using namespace varnholt;
using varnholt::testing::FileHolder;
using varnholt::testing::TestServer;

namespace {

// The message a run posts; the window chooses it, here the test does.
constexpr UINT kUpdateMessage = WM_APP + 1;

void RemoveTreeContents(const std::wstring& folder, const std::wstring& keep) {
    WIN32_FIND_DATAW found{};
    const unique_hfind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTreeContents(full, keep);
            ::RemoveDirectoryW(full.c_str());
        } else if (::lstrcmpiW(full.c_str(), keep.c_str()) != 0) {
            ::DeleteFileW(full.c_str());
        }
    } while (::FindNextFileW(search.get(), &found));
}

// Empties the launcher folder but for this executable; refuses any folder
// other than the one the build made for these tests.
void ResetInstallFolder() {
    const std::wstring& dir = GetLauncherDir();
    ASSERT_GE(dir.size(), 15u);
    ASSERT_EQ(dir.substr(dir.size() - 15), L"\\update-install");
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    RemoveTreeContents(dir, module);
}

void WriteLocal(const std::wstring& relative, const std::string& bytes) {
    const std::wstring path = MakeLauncherPath(relative);
    ASSERT_TRUE(CreateParentDirs(path));
    ASSERT_TRUE(varnholt::testing::WriteBytes(path, bytes));
}

std::optional<std::string> ReadLocal(const std::wstring& relative) {
    std::string bytes;
    if (!ReadWholeFile(MakeLauncherPath(relative), bytes, 64u << 20)) return std::nullopt;
    return bytes;
}

bool LocalExists(const std::wstring& relative) { return varnholt::testing::Exists(MakeLauncherPath(relative)); }

std::wstring ServedPath(const std::wstring& scenario, const std::wstring& relative) {
    std::wstring path = TestServer::RootFolder() + L"\\update\\" + scenario + L"\\client\\" + relative;
    for (wchar_t& unit : path)
        if (unit == L'/') unit = L'\\';
    return path;
}

std::string ReadServed(const std::wstring& scenario, const std::wstring& relative) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(ServedPath(scenario, relative), bytes, 64u << 20));
    return bytes;
}

// Every status the window would have seen: copied on each kUpdateMessage.
struct Observer {
    UpdateWorker* worker = nullptr;
    std::vector<UpdateStatus> seen;
};

LRESULT CALLBACK ObserverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kUpdateMessage) {
        auto* observer = reinterpret_cast<Observer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (observer) observer->seen.push_back(CopyUpdateStatus(*observer->worker));
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class UpdateRun : public ::testing::Test {
protected:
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
    }
    void TearDown() override {
        worker_->cancelRequested.exchange(1);
        EndWorkerThread(worker_->thread, 10000);
        if (window_) ::DestroyWindow(window_);
    }

    static void UseRelease(const std::wstring& scenario, const std::wstring& faults = L"") {
        OverrideEndpointsForTesting({TestServer::HttpUrl(faults + L"/update/" + scenario + L"/client"), L"", L""});
    }

    // Runs one check or apply to its end while pumping the window's messages.
    // `during` is called for every status seen, on this thread.
    template <typename During>
    UpdateStatus Run(bool apply, During during) {
        observer_.seen.clear();
        StartUpdateRun(worker_, apply);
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
    UpdateStatus Run(bool apply) {
        return Run(apply, [](UpdateWorker&, const UpdateStatus&) {});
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

// The server's log outlives a test run: only lines after `start` count.
std::vector<std::string> RequestsSince(std::size_t start, const std::string& fragment) {
    std::vector<std::string> lines = TestServer::RequestLogLines();
    std::vector<std::string> matching;
    for (std::size_t i = start; i < lines.size(); ++i)
        if (lines[i].find(fragment) != std::string::npos) matching.push_back(lines[i]);
    return matching;
}

void ExpectStatus(const UpdateStatus& status, UpdatePhase phase, const std::wstring& text, double progress) {
    EXPECT_EQ(status.phase, phase);
    EXPECT_EQ(status.statusText, text);
    EXPECT_EQ(status.progress, progress);
}

void ExpectNoPartFiles(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) EXPECT_FALSE(LocalExists(path + L".part")) << Utf16ToUtf8(path);
}

}  // namespace

TEST_F(UpdateRun, FreshInstallThenSizeOnlyAndDeepChecks) {
    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"fresh");
    WriteLocal(L"talvor.cfg", "player settings");
    WriteLocal(L"login.inf", "player login");  // listed as "LOGIN.INF", with other content
    UpdateStatus status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Update 1.0 available - 4 files, 3 MB", 0.0);
    EXPECT_TRUE(status.updateAvailable);
    EXPECT_FALSE(status.launcherOnly);
    EXPECT_FALSE(status.clientPresent);
    EXPECT_EQ(status.remoteVersion, L"1.0");
    EXPECT_EQ(SeenTexts().front(), L"Checking for updates");

    status = Run(true);
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    EXPECT_FALSE(status.updateAvailable);
    EXPECT_TRUE(status.clientPresent);
    for (const wchar_t* path : {L"TalvorDistribute.exe", L"game.dat", L"data/big.pak", L"data/maps/town map.dat"})
        EXPECT_EQ(ReadLocal(path), ReadServed(L"fresh", std::wstring(L"files/") + path)) << Utf16ToUtf8(path);
    ExpectNoPartFiles({L"TalvorDistribute.exe", L"game.dat", L"data/big.pak", L"data/maps/town map.dat"});
    // Protected entries: never examined, downloaded or created.
    EXPECT_EQ(ReadLocal(L"LOGIN.INF"), "player login");
    EXPECT_FALSE(LocalExists(L"screenshot"));
    EXPECT_EQ(ReadLocal(L"talvor.cfg"), "player settings");
    for (const std::string& line : RequestsSince(logStart, "/update/fresh/")) {
        EXPECT_EQ(line.find("LOGIN"), std::string::npos) << line;
        EXPECT_EQ(line.find("screenshot"), std::string::npos) << line;
    }
    // The state file is the served manifest, byte for byte.
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"fresh", L"manifest.json"));

    // Same size, other content: the state names the server's version, so the
    // check compares sizes only and finds nothing.
    WriteLocal(L"game.dat", "abd");
    status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    for (const UpdateStatus& seen : observer_.seen) {
        if (seen.phase == UpdatePhase::CheckingFiles) {
            EXPECT_EQ(seen.progress, -1.0);
        }
    }

    // Without a usable record of the installed version every file is hashed.
    const std::string served = ReadServed(L"fresh", L"manifest.json");
    std::string otherVersion = served;
    otherVersion.replace(otherVersion.find("\"1.0\""), 5, "\"0.9\"");
    const struct {
        const char* name;
        std::optional<std::string> state;
    } records[] = {
        {"no state file", std::nullopt},
        {"empty state file", ""},
        {"damaged state file", served.substr(0, served.size() / 2)},
        {"empty files array", "{\"version\": \"1.0\", \"files\": []}"},
        {"other version", otherVersion},
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record.name);
        ::DeleteFileW(MakeLauncherPath(L"launcher.state.json").c_str());
        if (record.state) WriteLocal(L"launcher.state.json", *record.state);
        status = Run(false);
        ExpectStatus(status, UpdatePhase::Finished, L"Update 1.0 available - 1 file, 0 KB", 0.0);
        double last = 0.0;
        for (const UpdateStatus& seen : observer_.seen) {
            if (seen.phase != UpdatePhase::CheckingFiles) continue;
            EXPECT_GE(seen.progress, last);
            EXPECT_LE(seen.progress, 1.0);
            last = seen.progress;
        }
    }

    // Plural and the byte total: 3 + 5000 bytes.
    ::DeleteFileW(MakeLauncherPath(L"data/maps/town map.dat").c_str());
    status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Update 1.0 available - 2 files, 5 KB", 0.0);
}

TEST_F(UpdateRun, ProgressTextsNameTheFileAndBothSizes) {
    UseRelease(L"fresh", L"/_fault/only=big.pak,trickle=2");
    std::vector<std::wstring> downloading;
    const UpdateStatus status = Run(true, [&](UpdateWorker&, const UpdateStatus& seen) {
        if (seen.phase == UpdatePhase::Downloading) downloading.push_back(seen.statusText);
    });
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    // 2.5 MiB trickled in 4 KiB pieces: several reports for the big file.
    const std::wstring total = L" of " + FormatSize(9 + 2621440 + 5000 + 3);
    std::size_t bigReports = 0;
    for (const std::wstring& text : downloading) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_EQ(text.substr(text.size() - total.size()), total);
        const bool known = text.starts_with(L"TalvorDistribute.exe  ") || text.starts_with(L"game.dat  ") ||
                           text.starts_with(L"data/big.pak  ") || text.starts_with(L"data/maps/town map.dat  ");
        EXPECT_TRUE(known);
        if (text.starts_with(L"data/big.pak  ")) ++bigReports;
    }
    EXPECT_GE(bigReports, 2u);
    EXPECT_NE(std::find(downloading.begin(), downloading.end(), L"data/maps/town map.dat  3 MB of 3 MB"),
              downloading.end());
}

TEST_F(UpdateRun, FailedDownloadsLeaveDestinationsIntact) {
    UseRelease(L"faults");
    WriteLocal(L"mismatch.dat", "old mismatch");
    UpdateStatus status = Run(true);
    ExpectStatus(status, UpdatePhase::Failed, L"Update failed - mismatch.dat: the downloaded file did not verify", -1.0);
    EXPECT_EQ(ReadLocal(L"mismatch.dat"), "old mismatch");
    EXPECT_EQ(ReadLocal(L"a.dat"), "first file");  // earlier files stay replaced
    EXPECT_FALSE(LocalExists(L"z.pak"));
    ExpectNoPartFiles({L"a.dat", L"held.dat", L"mismatch.dat", L"z.pak"});
    EXPECT_FALSE(LocalExists(L"launcher.state.json"));
    EXPECT_TRUE(status.updateAvailable);
    EXPECT_TRUE(worker_->run.entries.empty());  // a retry starts with a fresh check

    {
        WriteLocal(L"held.dat", "old held");
        FileHolder holder(MakeLauncherPath(L"held.dat"));
        ASSERT_TRUE(holder.held());
        status = Run(true);
        ExpectStatus(status, UpdatePhase::Failed,
                     L"Update failed - held.dat: the file is in use. Close the game and try again.", -1.0);
    }
    EXPECT_EQ(ReadLocal(L"held.dat"), "old held");
    ExpectNoPartFiles({L"held.dat"});

    UseRelease(L"faults", L"/_fault/only=z.pak,status=404");
    WriteLocal(L"mismatch.dat", "served content");  // what the manifest describes
    status = Run(true);
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Update failed - z.pak: ")) << Utf16ToUtf8(status.statusText);
    ExpectNoPartFiles({L"z.pak"});
    EXPECT_FALSE(LocalExists(L"z.pak"));
}

TEST_F(UpdateRun, CancelMidDownloadStopsQuietly) {
    UseRelease(L"faults", L"/_fault/only=z.pak,trickle=5");
    WriteLocal(L"mismatch.dat", "served content");
    WriteLocal(L"z.pak", "old big");
    UpdateStatus atCancel;
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (seen.statusText.starts_with(L"z.pak  ") && !IsCancelRequested(worker)) {
            worker.cancelRequested.exchange(1);
            atCancel = seen;
        }
    });
    ASSERT_EQ(atCancel.phase, UpdatePhase::Downloading);
    EXPECT_EQ(status.phase, UpdatePhase::Downloading);  // no failure or verdict after the cancel
    EXPECT_EQ(ReadLocal(L"a.dat"), "first file");
    EXPECT_EQ(ReadLocal(L"held.dat"), "new held content");
    EXPECT_EQ(ReadLocal(L"z.pak"), "old big");
    ExpectNoPartFiles({L"z.pak"});
    EXPECT_FALSE(LocalExists(L"launcher.state.json"));
}

TEST_F(UpdateRun, CancelledCheckGivesNoVerdict) {
    UseRelease(L"many", L"/_fault/only=manifest.json,trickle=100");
    const UpdateStatus status = Run(false, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (seen.phase == UpdatePhase::CheckingForUpdates) worker.cancelRequested.exchange(1);
    });
    // Nothing was examined, so neither "Up to date" nor an update may show.
    EXPECT_EQ(status.phase, UpdatePhase::CheckingFiles);
    EXPECT_FALSE(status.updateAvailable);
}

TEST_F(UpdateRun, DroppedFilesAreDeletedAndNothingElse) {
    UseRelease(L"cleanup-v1");
    WriteLocal(L"talvor.cfg", "player settings");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    EXPECT_EQ(ReadLocal(L"talvor.cfg"), "player settings");
    WriteLocal(L"shared/player.sav", "unlisted");
    WriteLocal(L"olddir/sub/gone.txt.part", "left by a crash");

    UseRelease(L"cleanup-v2");
    worker_->run.entries.clear();  // as after a restart: the apply checks first
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_EQ(ReadLocal(L"new.txt"), "new");
    EXPECT_FALSE(LocalExists(L"olddir/sub/gone.txt"));
    EXPECT_TRUE(LocalExists(L"olddir/sub/gone.txt.part"));  // never listed: kept, and so its folders
    EXPECT_FALSE(LocalExists(L"shared/gone2.txt"));
    EXPECT_EQ(ReadLocal(L"shared/stay.txt"), "stay");
    EXPECT_EQ(ReadLocal(L"shared/player.sav"), "unlisted");
    EXPECT_EQ(ReadLocal(L"Case/Name.txt"), "case");  // listed again in other letters
    EXPECT_EQ(ReadLocal(L"Caf\u00c9/\u00dcber.txt"), "uber");
    EXPECT_EQ(ReadLocal(L"talvor.cfg"), "player settings");
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"cleanup-v2", L"manifest.json"));

    // A dropped folder with nothing unlisted in it goes completely.
    ::DeleteFileW(MakeLauncherPath(L"olddir/sub/gone.txt.part").c_str());
    UseRelease(L"cleanup-v1");
    worker_->run.entries.clear();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    UseRelease(L"cleanup-v2");
    worker_->run.entries.clear();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_FALSE(LocalExists(L"olddir"));
}

TEST_F(UpdateRun, LauncherOnlyUpdateMovesTheOldExecutableAside) {
    UseRelease(L"selfupdate");
    WriteLocal(L"VarnholtLauncher.exe", "launcher v1");
    WriteLocal(L"game.dat", "game v2");
    UpdateStatus status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Updating the launcher", 0.0);
    EXPECT_TRUE(status.launcherOnly);
    EXPECT_TRUE(status.updateAvailable);

    status = Run(true);
    ExpectStatus(status, UpdatePhase::Finished, L"The launcher was updated and needs to restart", 1.0);
    EXPECT_TRUE(status.restartNeeded);
    EXPECT_FALSE(status.launcherOnly);
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v2");
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe.old"), "launcher v1");

    // The next check clears the restart flag.
    status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_FALSE(status.restartNeeded);
}

TEST_F(UpdateRun, FailedSelfUpdatePutsTheOldExecutableBack) {
    UseRelease(L"selfupdate", L"/_fault/only=VarnholtLauncher,status=503");
    WriteLocal(L"VarnholtLauncher.exe", "launcher v1");
    WriteLocal(L"VarnholtLauncher.exe.old", "leftover");
    WriteLocal(L"game.dat", "game v2");
    UpdateStatus status = Run(true);
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Update failed - VarnholtLauncher.exe: "))
        << Utf16ToUtf8(status.statusText);
    EXPECT_FALSE(status.restartNeeded);
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v1");
    EXPECT_FALSE(LocalExists(L"VarnholtLauncher.exe.part"));

    // The executable comes first in the manifest; a later failure keeps it.
    UseRelease(L"selfupdate", L"/_fault/only=game.dat,status=500");
    WriteLocal(L"game.dat", "game v1");
    status = Run(true);
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Update failed - game.dat: ")) << Utf16ToUtf8(status.statusText);
    EXPECT_FALSE(status.restartNeeded);
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v2");
    EXPECT_EQ(ReadLocal(L"game.dat"), "game v1");
}

TEST_F(UpdateRun, StateFileNotWrittenWhenTheServerMovedOn) {
    ::CopyFileW(ServedPath(L"changing", L"manifest.json.first").c_str(),
                ServedPath(L"changing", L"manifest.json").c_str(), FALSE);
    UseRelease(L"changing", L"/_fault/only=manifest.json,next=.next");
    const UpdateStatus status = Run(true);  // checks first: one download of 4.0
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 4.0", 1.0);
    EXPECT_EQ(ReadLocal(L"game.dat"), "game v4");
    EXPECT_FALSE(LocalExists(L"launcher.state.json"));
}

TEST_F(UpdateRun, ManifestsWithInvalidEntries) {
    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"invalid");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 5.0", 1.0);
    EXPECT_EQ(ReadLocal(L"ok.txt"), "ok");
    for (const std::string& line : RequestsSince(logStart, "/update/invalid/")) {
        EXPECT_TRUE(line.find("manifest.json") != std::string::npos || line.find("ok.txt") != std::string::npos)
            << line;
    }
    UseRelease(L"allinvalid");
    ExpectStatus(Run(false), UpdatePhase::Failed,
                 L"Could not check for updates - the update manifest could not be read", -1.0);
}

TEST_F(UpdateRun, CheckFailuresEndTheRun) {
    UseRelease(L"fresh", L"/_fault/status=500");
    UpdateStatus status = Run(true);  // the apply's own check fails: nothing else happens
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Could not check for updates - ")) << Utf16ToUtf8(status.statusText);
    EXPECT_EQ(status.progress, -1.0);
    EXPECT_FALSE(LocalExists(L"game.dat"));

    // Nothing listens on port 1 of this machine.
    OverrideEndpointsForTesting({L"http://127.0.0.1:1/client", L"", L""});
    status = Run(false);
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Could not check for updates - could not reach the server: "))
        << Utf16ToUtf8(status.statusText);
}

TEST_F(UpdateRun, SecondStartWhileRunningIsIgnored) {
    UseRelease(L"fresh", L"/_fault/only=manifest.json,pad=40000,trickle=100");
    StartUpdateRun(worker_, false);
    ASSERT_TRUE(IsUpdateRunInProgress(*worker_));
    const HANDLE first = worker_->thread.get();
    StartUpdateRun(worker_, true);
    EXPECT_EQ(worker_->thread.get(), first);
    EXPECT_FALSE(worker_->applyMode);
    EXPECT_TRUE(EndWorkerThread(worker_->thread, 60000));
    EXPECT_NE(CopyUpdateStatus(*worker_).phase, UpdatePhase::Idle);
}
