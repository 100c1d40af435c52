// An update from mix-v1 to mix-v2 (tests/update/make_releases.py) cut off at
// every point where a process can end, then a host that serves the old
// release, the new one or a third. Whatever is served, the launcher reaches
// its exact files, and calls nothing up to date before it has.
#include "support/installation_fixture.h"
#include "update/update_run_fixture.h"

namespace {

// The files of the installation with their bytes, "\" separated: everything
// in the launcher folder but the test's own programs, the state file and the
// stamps written with it.
std::map<std::wstring, std::string> InstalledFiles() {
    std::map<std::wstring, std::string> files;
    for (const std::wstring& relative : TreeContents(GetLauncherDir())) {
        if (PathsEqualIgnoringCase(relative, L"update_run_tests.exe") ||
            PathsEqualIgnoringCase(relative, L"apply_here.exe") || relative == L"launcher.state.json" ||
            relative == L"launcher.files.json")
            continue;
        files[relative] = relative.ends_with(L'\\') ? "(empty folder)" : ReadBytes(MakeLauncherPath(relative));
    }
    return files;
}

std::map<std::wstring, std::string> ServedFiles(const std::wstring& scenario) {
    const std::wstring folder = ServedPath(scenario, L"files");
    std::map<std::wstring, std::string> files;
    for (const std::wstring& relative : TreeContents(folder)) files[relative] = ReadBytes(folder + L"\\" + relative);
    return files;
}

// The paths whose bytes differ between the two, or that only one has: a
// short failure message, where the bytes themselves would be megabytes.
std::vector<std::wstring> Differences(const std::map<std::wstring, std::string>& installed,
                                      const std::map<std::wstring, std::string>& served) {
    std::vector<std::wstring> paths;
    for (const auto& [path, bytes] : installed) {
        const auto found = served.find(path);
        if (found == served.end() || found->second != bytes) paths.push_back(path);
    }
    for (const auto& [path, bytes] : served) {
        if (installed.count(path) == 0) paths.push_back(path + L" (missing)");
    }
    return paths;
}

// The next start deletes what a self-update moved aside.
void DeleteMovedAsideLauncher() { ::DeleteFileW(MakeLauncherPath(L"VarnholtLauncher.exe.old").c_str()); }

// The updater alone (apply_here.exe, built beside the update tests), copied
// into the installation so that it works on it, in a process of its own.
std::wstring CopiedApplyHelper() {
    const std::wstring copy = MakeLauncherPath(L"apply_here.exe");
    ::CopyFileW(HelperPath(L"..\\update\\apply_here.exe").c_str(), copy.c_str(), FALSE);
    return copy;
}

}  // namespace

class Interruption : public UpdateRun {
protected:
    // An apply of mix-v2 over mix-v1 that ends as a killed process would, at
    // the crash point `point` ("closed while paused": the window closed
    // while the downloads were paused).
    void InterruptUpdate(const std::string& point) {
        StartWithNothingInstalled();
        UseRelease(L"mix-v1");
        ASSERT_EQ(Run(true).statusText, L"The launcher was updated and needs to restart");
        DeleteMovedAsideLauncher();
        if (point == "closed while paused") {
            CloseWhilePaused();
        } else {
            KillApplyAt(point);
        }
        DeleteMovedAsideLauncher();
        worker_->run.release.reset();  // a new start
    }

    // Whatever the check says "Up to date" to is exactly the served release;
    // the apply after it reaches that release, and the next check says so.
    void ExpectConvergesTo(const std::wstring& scenario, const std::wstring& version) {
        UseRelease(scenario);
        const UpdateStatus checked = Run(false);
        if (checked.statusText.starts_with(L"Up to date")) {
            EXPECT_EQ(Differences(InstalledFiles(), ServedFiles(scenario)), std::vector<std::wstring>{})
                << "called up to date before it was";
        }
        const UpdateStatus applied = Run(true);
        EXPECT_EQ(applied.phase, UpdatePhase::Finished) << Utf16ToUtf8(applied.statusText);
        DeleteMovedAsideLauncher();
        EXPECT_EQ(Differences(InstalledFiles(), ServedFiles(scenario)), std::vector<std::wstring>{});
        EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(scenario, L"manifest.json"));
        worker_->run.release.reset();
        EXPECT_EQ(Run(false).statusText, L"Up to date - version " + version);
    }

private:
    void KillApplyAt(const std::string& point) {
        const std::wstring helper = CopiedApplyHelper();
        // The child takes the variable with the rest of this environment; this
        // process links the same crash points, so it must not keep it.
        ::SetEnvironmentVariableA("VARNHOLT_CRASH_AT", point.c_str());
        ChildProcess apply(L"\"" + helper + L"\" " + TestServer::HttpUrl(L"/update/mix-v2/client"), helper.c_str());
        ::SetEnvironmentVariableA("VARNHOLT_CRASH_AT", nullptr);
        ASSERT_TRUE(apply) << "error " << apply.error();
        ASSERT_EQ(::WaitForSingleObject(apply.get(), 120000), WAIT_OBJECT_0);
        DWORD code = 0;
        ::GetExitCodeProcess(apply.get(), &code);
        ASSERT_EQ(code, 99u) << "the update did not reach " << point;
    }

    void CloseWhilePaused() {
        worker_->downloadLimit.Set(1u << 20);  // slow enough to pause in the middle
        UseRelease(L"mix-v2");
        worker_->run.release.reset();
        bool paused = false;
        Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
            if (!paused && seen.phase == UpdatePhase::Downloading && seen.progress > 0.05) {
                paused = true;
                PauseDownloads(worker);
            } else if (paused && seen.phase == UpdatePhase::Paused) {
                worker.cancelRequested.exchange(1);
            }
        });
        worker_->downloadLimit.Set(0);
        ASSERT_TRUE(paused);
    }
};

TEST_F(Interruption, EveryPointThenAnyServedReleaseConverges) {
    const char* const points[] = {"downloading",          "file-moved",          "removing-dropped",
                                  "before-launcher-swap", "after-launcher-swap", "closed while paused"};
    const struct {
        const wchar_t* scenario;
        const wchar_t* version;
    } served[] = {{L"mix-v1", L"1.0"}, {L"mix-v2", L"2.0"}, {L"mix-v3", L"3.0"}};
    for (const char* point : points) {
        for (const auto& release : served) {
            SCOPED_TRACE(std::string(point) + ", then " + Utf16ToUtf8(release.scenario));
            InterruptUpdate(point);
            if (HasFatalFailure()) return;
            ExpectConvergesTo(release.scenario, release.version);
        }
    }
}

// A check that fails after an interrupted apply (here the host answers 404)
// keeps the unfinished apply in view, so the window does not start the game
// from the mix; the apply that converges clears it.
TEST_F(Interruption, AFailedCheckKeepsTheUnfinishedApplyInView) {
    InterruptUpdate("file-moved");
    if (HasFatalFailure()) return;
    UseRelease(L"no-such-release");
    const UpdateStatus failed = Run(false);
    EXPECT_EQ(failed.phase, UpdatePhase::Failed) << Utf16ToUtf8(failed.statusText);
    EXPECT_TRUE(failed.unfinishedApply);
    ExpectConvergesTo(L"mix-v2", L"2.0");
    EXPECT_FALSE(Run(false).unfinishedApply);
}
