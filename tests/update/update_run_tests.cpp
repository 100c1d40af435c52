// Check and apply runs against releases that the publisher built and the local
// test server serves (tests/update/make_releases.py). The launcher folder is
// this executable's own folder, "update-install", which holds nothing else.
#include "update/update_run_fixture.h"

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
    EXPECT_EQ(status.installedVersion, L"") << "offered, not installed";
    EXPECT_EQ(SeenTexts().front(), L"Checking for updates");

    status = Run(true);
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    EXPECT_FALSE(status.updateAvailable);
    EXPECT_TRUE(status.clientPresent);
    EXPECT_EQ(status.installedVersion, L"1.0");
    for (const wchar_t* path : {L"TalvorDistribute.exe", L"game.dat", L"data/big.pak", L"data/maps/town map.dat"})
        EXPECT_EQ(ReadLocal(path), ReadServed(L"fresh", std::wstring(L"files/") + path)) << Utf16ToUtf8(path);
    ExpectNoPartFiles({L"TalvorDistribute.exe", L"game.dat", L"data/big.pak", L"data/maps/town map.dat"});
    // Protected entries: never examined, downloaded or created.
    EXPECT_EQ(ReadLocal(L"LOGIN.INF"), "player login");
    EXPECT_FALSE(LocalExists(L"screenshot"));
    EXPECT_EQ(ReadLocal(L"talvor.cfg"), "player settings");
    for (const std::string& line : TestServer::RequestsSince(logStart, "/update/fresh/")) {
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
        // The version the state file records, whatever the server offers.
        if (record.state == otherVersion) {
            EXPECT_EQ(status.installedVersion, L"0.9");
        } else if (!record.state) {
            EXPECT_EQ(status.installedVersion, L"");
        }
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
    // A file of the update, both sizes over the whole update, then the speed
    // and the time left once they are known.
    const std::wregex line(
        L"(TalvorDistribute\\.exe|game\\.dat|data/big\\.pak|data/maps/town map\\.dat)  [0-9.]+ [KMG]B of 3 MB"
        L"( - [0-9.]+ [KM]B/s( - [0-9]+ (s|min|h [0-9]+ min) left)?)?");
    std::size_t bigReports = 0;
    for (const std::wstring& text : downloading) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_TRUE(std::regex_match(text, line));
        if (text.starts_with(L"data/big.pak  ")) ++bigReports;
    }
    // 2.5 MiB trickled in 4 KiB pieces: the largest file, started first and
    // in flight longest, names the line several times.
    EXPECT_GE(bigReports, 2u);
    // Reports are coalesced, but the one that counts the last byte is never dropped.
    const std::wregex complete(L"[^ ].*  3 MB of 3 MB( - .*)?");
    EXPECT_TRUE(std::any_of(downloading.begin(), downloading.end(),
                            [&](const std::wstring& text) { return std::regex_match(text, complete); }));
}

// One download thread, so the order is known: largest first (z.pak,
// held.dat, mismatch.dat, a.dat), and the first failure starts nothing more.
TEST_F(UpdateRun, FailedDownloadsLeaveDestinationsIntact) {
    worker_->options.downloadThreads = 1;
    UseRelease(L"faults");
    WriteLocal(L"mismatch.dat", "old mismatch");
    UpdateStatus status = Run(true);
    ExpectStatus(status, UpdatePhase::Failed, L"Update failed - mismatch.dat: the downloaded file did not verify", -1.0);
    EXPECT_EQ(ReadLocal(L"mismatch.dat"), "old mismatch");
    EXPECT_EQ(ReadLocal(L"z.pak"), ReadServed(L"faults", L"files/z.pak"));  // earlier files stay replaced
    EXPECT_EQ(ReadLocal(L"held.dat"), "new held content");
    EXPECT_FALSE(LocalExists(L"a.dat"));  // never started
    ExpectNoPartFiles({L"a.dat", L"held.dat", L"mismatch.dat", L"z.pak"});
    EXPECT_FALSE(LocalExists(L"launcher.state.json"));
    EXPECT_TRUE(status.updateAvailable);
    EXPECT_FALSE(worker_->run.release);  // a retry starts with a fresh check

    {
        WriteLocal(L"held.dat", "old held");
        WriteLocal(L"mismatch.dat", "served content");  // current: the held file is the only failure
        FileHolder holder(MakeLauncherPath(L"held.dat"));
        ASSERT_TRUE(holder.held());
        status = Run(true);
        ExpectStatus(status, UpdatePhase::Failed,
                     L"Update failed - held.dat: the file is in use. Close the game and try again.", -1.0);
    }
    EXPECT_EQ(ReadLocal(L"held.dat"), "old held");
    ExpectNoPartFiles({L"held.dat"});

    // Not found is not retried, and leaves nothing.
    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"faults", L"/_fault/only=z.pak,status=404");
    ::DeleteFileW(MakeLauncherPath(L"z.pak").c_str());
    WriteLocal(L"mismatch.dat", "served content");  // what the manifest describes
    status = Run(true);
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Update failed - z.pak: ")) << Utf16ToUtf8(status.statusText);
    EXPECT_EQ(StatusesSince(logStart, "files/z.pak"), std::vector<std::string>{"404"});
    ExpectNoPartFiles({L"z.pak"});
    EXPECT_FALSE(LocalExists(L"z.pak"));
}

// A close request while several files are in flight: no further status, no
// destination half-written, and only ".part" files worth continuing, which
// the next apply continues with Range requests.
TEST_F(UpdateRun, CancelDuringParallelDownloadsKeepsOnlyResumableParts) {
    UseRelease(L"parallel", L"/_fault/only=.pak,trickle=5");
    WriteLocal(L"packs/p2.pak", "old pack");
    UpdateStatus atCancel;
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (seen.phase == UpdatePhase::Downloading && seen.progress > 0.2 && !IsCancelRequested(worker)) {
            worker.cancelRequested.exchange(1);
            atCancel = seen;
        }
    });
    ASSERT_EQ(atCancel.phase, UpdatePhase::Downloading);
    EXPECT_EQ(status.phase, UpdatePhase::Downloading);  // no failure or verdict after the cancel
    std::size_t parts = 0;
    for (int i = 0; i < 4; ++i) {
        const std::wstring path = L"packs/p" + std::to_wstring(i) + L".pak";
        ExpectWholeOrOldAndResumablePart(L"parallel", path,
                                         i == 2 ? std::optional<std::string>("old pack") : std::nullopt);
        parts += LocalExists(path + L".part");
    }
    EXPECT_GT(parts, 0u);
    for (int i = 0; i < 6; ++i) ExpectWholeOrOldAndResumablePart(L"parallel", L"small/s" + std::to_wstring(i) + L".txt", std::nullopt);
    EXPECT_FALSE(LocalExists(L"launcher.state.json"));

    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"parallel");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 8.0", 1.0);
    const std::vector<std::string> statuses = StatusesSince(logStart, ".pak");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "206"), static_cast<std::ptrdiff_t>(parts));
    for (int i = 0; i < 4; ++i) {
        const std::wstring path = L"packs/p" + std::to_wstring(i) + L".pak";
        EXPECT_EQ(ReadLocal(path), ReadServed(L"parallel", L"files/" + path));
        ExpectNoPartFiles({path});
    }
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
    WriteLocal(L"olddir/sub/gone.txt.part", "left by a crash");  // of a listed file: goes with it
    WriteLocal(L"shared/notes.txt.part", "not the launcher's");   // no release lists shared/notes.txt

    UseRelease(L"cleanup-v2");
    worker_->run.release.reset();  // as after a restart: the apply checks first
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_EQ(ReadLocal(L"new.txt"), "new");
    EXPECT_FALSE(LocalExists(L"olddir"));  // emptied, so pruned
    EXPECT_EQ(ReadLocal(L"shared/notes.txt.part"), "not the launcher's");
    EXPECT_FALSE(LocalExists(L"shared/gone2.txt"));
    EXPECT_EQ(ReadLocal(L"shared/stay.txt"), "stay");
    EXPECT_EQ(ReadLocal(L"shared/player.sav"), "unlisted");
    EXPECT_EQ(ReadLocal(L"Case/Name.txt"), "case");  // listed again in other letters
    EXPECT_EQ(ReadLocal(L"Caf\u00c9/\u00dcber.txt"), "uber");
    EXPECT_EQ(ReadLocal(L"talvor.cfg"), "player settings");
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"cleanup-v2", L"manifest.json"));

    // A dropped folder with something unlisted in it stays, with that.
    UseRelease(L"cleanup-v1");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    WriteLocal(L"olddir/sub/mine.txt", "the player's");
    UseRelease(L"cleanup-v2");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_FALSE(LocalExists(L"olddir/sub/gone.txt"));
    EXPECT_EQ(ReadLocal(L"olddir/sub/mine.txt"), "the player's");
}

// A release failed while data/gone.bin downloaded, leaving the ".part" to
// continue from; the next release no longer lists the file. Its ".part" goes
// with it instead of staying for good.
TEST_F(UpdateRun, PartOfAFileTheNextReleaseDropsGoesWithIt) {
    UseRelease(L"partgone-v1");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    UseRelease(L"partgone-v2", L"/_fault/only=gone.bin,drop=1000");
    worker_->run.release.reset();
    const UpdateStatus failed = Run(true);
    EXPECT_EQ(failed.phase, UpdatePhase::Failed);
    ASSERT_TRUE(LocalExists(L"data/gone.bin.part"));  // kept to continue from

    UseRelease(L"partgone-v3");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 3.0", 1.0);
    EXPECT_FALSE(LocalExists(L"data"));  // the file, its ".part" and so the folder
    EXPECT_EQ(ReadLocal(L"new.txt"), "new");
}

// The previous release had a folder data/pack.dat.part/ where this release
// downloads data/pack.dat to: it goes before the download, as a folder at the
// file's own path would. A player's file in it keeps it, and is named.
TEST_F(UpdateRun, FolderOfThePreviousReleaseAtADownloadPathGoes) {
    for (const bool playersFile : {false, true}) {
        SCOPED_TRACE(playersFile);
        StartWithNothingInstalled();
        UseRelease(L"partfolder-v1");
        ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
        if (playersFile) WriteLocal(L"data/pack.dat.part/mine.txt", "the player's");
        UseRelease(L"partfolder-v2");
        worker_->run.release.reset();
        if (playersFile) {
            ExpectStatus(Run(true), UpdatePhase::Failed,
                         L"Update failed - data/pack.dat: the folder data/pack.dat.part is in the way", -1.0);
            EXPECT_EQ(ReadLocal(L"data/pack.dat.part/mine.txt"), "the player's");
        } else {
            ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
            EXPECT_EQ(ReadLocal(L"data/pack.dat"), "pack");
            EXPECT_FALSE(LocalExists(L"data/pack.dat.part"));
        }
    }
}

// An install that stopped after its files were in place (a crash before the
// dropped files were removed or the state was written): the next check finds
// nothing to download, finishes it, and the checks after it are size-only.
TEST_F(UpdateRun, CheckFinishesAnInstallThatStoppedAfterItsFiles) {
    UseRelease(L"cleanup-v1");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    const std::optional<std::string> oldState = ReadLocal(L"launcher.state.json");
    UseRelease(L"cleanup-v2");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    // As the crash left it: the old state, and the dropped files back.
    WriteLocal(L"launcher.state.json", *oldState);
    WriteLocal(L"olddir/sub/gone.txt", "gone");
    WriteLocal(L"shared/gone2.txt", "gone too");

    ExpectStatus(Run(false), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_FALSE(LocalExists(L"olddir"));
    EXPECT_FALSE(LocalExists(L"shared/gone2.txt"));
    EXPECT_EQ(ReadLocal(L"shared/stay.txt"), "stay");
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"cleanup-v2", L"manifest.json"));
    EXPECT_FALSE(CopyUpdateStatus(*worker_).updateAvailable);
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
    // The restarted launcher learns which executable it was restarted for.
    EXPECT_EQ(status.swappedLauncherSha256, Sha256File(MakeLauncherPath(L"VarnholtLauncher.exe")));
    EXPECT_FALSE(status.launcherOnly);
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v2");
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe.old"), "launcher v1");

    // The next check clears the restart flag.
    status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_FALSE(status.restartNeeded);
    EXPECT_EQ(status.swappedLauncherSha256, "");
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

    // The executable is installed last of all: a failure of any other file
    // leaves the old one, and no verified new one waits in a ".part".
    UseRelease(L"selfupdate", L"/_fault/only=game.dat,status=500");
    WriteLocal(L"game.dat", "game v1");
    status = Run(true);
    EXPECT_EQ(status.phase, UpdatePhase::Failed);
    EXPECT_TRUE(status.statusText.starts_with(L"Update failed - game.dat: the server answered 500"))
        << Utf16ToUtf8(status.statusText);
    EXPECT_FALSE(status.restartNeeded);
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v1");
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe.old"), "leftover");  // never moved aside
    EXPECT_EQ(ReadLocal(L"game.dat"), "game v1");
    ExpectNoPartFiles({L"VarnholtLauncher.exe", L"game.dat"});
}

// The player closes the window while the new executable's download stalls:
// the shutdown waits 5 s and then ends the process, wherever the run is.
// Whenever that happens, the old executable is in place under its name.
TEST_F(UpdateRun, StalledExecutableDownloadClosedByThePlayerLeavesTheOldLauncher) {
    worker_->options.timeouts.receiveMs = 8000;  // the stalled read ends within the test
    UseRelease(L"selfupdate", L"/_fault/only=VarnholtLauncher,trickle=30000,piece=4");
    WriteLocal(L"VarnholtLauncher.exe", "launcher v1");
    WriteLocal(L"game.dat", "game v1");
    StartUpdateRun(worker_, true);
    ASSERT_TRUE(worker_->thread);
    const unique_handle run(::OpenThread(SYNCHRONIZE, FALSE, ::GetThreadId(worker_->thread.get())));
    // The response has come and the body stalls once its ".part" exists.
    ASSERT_TRUE(varnholt::testing::WaitUntil([] { return LocalExists(L"VarnholtLauncher.exe.part"); }, 10000));
    worker_->cancelRequested.exchange(1);    // WM_CLOSE
    EndWorkerThread(worker_->thread, 5000);  // the shutdown's wait, whatever its outcome
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v1");
    EXPECT_FALSE(LocalExists(L"VarnholtLauncher.exe.old"));

    // Once the stalled read gives up, the run ends without touching it
    // either, keeping what came of the new one to continue from.
    ASSERT_EQ(::WaitForSingleObject(run.get(), 60000), WAIT_OBJECT_0);
    EXPECT_FALSE(LocalExists(L"VarnholtLauncher.exe.old"));
    ExpectWholeOrOldAndResumablePart(L"selfupdate", L"VarnholtLauncher.exe", "launcher v1");

    // The next start finishes the job.
    UseRelease(L"selfupdate");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"The launcher was updated and needs to restart", 1.0);
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe"), "launcher v2");
    EXPECT_EQ(ReadLocal(L"VarnholtLauncher.exe.old"), "launcher v1");
    EXPECT_EQ(ReadLocal(L"game.dat"), "game v2");
}

// The state file records the manifest the apply installed, as the check
// fetched it, even when the server has published another release since: a
// later fetch is never recorded. The next check then finds the new release.
TEST_F(UpdateRun, StateFileRecordsTheAppliedManifestWhenTheServerMovedOn) {
    ::CopyFileW(ServedPath(L"changing", L"manifest.json.first").c_str(),
                ServedPath(L"changing", L"manifest.json").c_str(), FALSE);
    UseRelease(L"changing", L"/_fault/only=manifest.json,next=.next");
    const UpdateStatus status = Run(true);  // checks first: one download of 4.0
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 4.0", 1.0);
    EXPECT_EQ(ReadLocal(L"game.dat"), "game v4");
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"changing", L"manifest.json.first"));

    ExpectStatus(Run(false), UpdatePhase::Finished, L"Up to date - version 4.1", 1.0);
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"changing", L"manifest.json"));
}

TEST_F(UpdateRun, ManifestsWithInvalidEntries) {
    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"invalid");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 5.0", 1.0);
    EXPECT_EQ(ReadLocal(L"ok.txt"), "ok");
    for (const std::string& line : TestServer::RequestsSince(logStart, "/update/invalid/")) {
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

// Every request of a run goes out on the run's one session: the manifest and
// the files. On the wire that is no more
// connections than downloads in flight (Wine may even reuse older ones).
TEST_F(UpdateRun, ARunSendsItsRequestsOnItsSessionsConnections) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        StartWithNothingInstalled();
        worker_->options.downloadThreads = threads;
        const std::size_t logStart = TestServer::RequestLogLines().size();
        const std::size_t connectionsBefore = TestServer::ConnectionCount();
        UseRelease(L"fresh");
        ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
        EXPECT_EQ(TestServer::RequestsSince(logStart, "/update/fresh/").size(), 5u);  // manifest, 4 files
        EXPECT_LE(TestServer::ConnectionCount() - connectionsBefore, threads);
    }
}

// The first attempt loses its connection part-way; the retry asks for the
// rest with a Range request, or for everything from a server that ignores
// ranges, and the file verifies either way. Both attempts are logged.
TEST_F(UpdateRun, DroppedDownloadIsRetriedAndResumed) {
    const struct {
        const char* name;
        std::wstring faults;
        std::vector<std::string> statuses;
    } cases[] = {
        {"range honoured", L"dropfirst=1000000", {"200", "206"}},
        {"range ignored", L"dropfirst=1000000,norange", {"200", "200"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithNothingInstalled();
        const std::size_t logStart = TestServer::RequestLogLines().size();
        const std::size_t supportLogStart = LogLinesSince(0).size();
        UseRelease(L"fresh", L"/_fault/only=big.pak," + c.faults + L"," + FreshKey());
        ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
        EXPECT_EQ(ReadLocal(L"data/big.pak"), ReadServed(L"fresh", L"files/data/big.pak"));
        ExpectNoPartFiles({L"data/big.pak"});
        EXPECT_EQ(StatusesSince(logStart, "files/data/big.pak"), c.statuses);
        bool retryLogged = false;
        for (const std::string& line : LogLinesSince(supportLogStart))
            retryLogged = retryLogged || (line.find("data/big.pak: the download stopped early") != std::string::npos &&
                                          line.find("retry 1 of 3") != std::string::npos);
        EXPECT_TRUE(retryLogged);
    }
}

// A ".part" left by an earlier run is continued when it is shorter than the
// file; the digest decides in the end, and a continued file that does not
// verify is downloaded once more from the start.
TEST_F(UpdateRun, LeftoverPartIsContinuedOrReplaced) {
    const std::string served = ReadServed(L"fresh", L"files/data/big.pak");
    const struct {
        const char* name;
        std::string part;
        std::vector<std::string> statuses;
    } cases[] = {
        {"its beginning", served.substr(0, 1000000), {"206"}},
        {"other bytes", std::string(1000000, 'x'), {"206", "200"}},
        {"as long as the file", std::string(served.size(), 'x'), {"200"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithNothingInstalled();
        for (const wchar_t* path : {L"TalvorDistribute.exe", L"game.dat", L"data/maps/town map.dat"})
            WriteLocal(path, ReadServed(L"fresh", std::wstring(L"files/") + path));
        WriteLocal(L"data/big.pak.part", c.part);
        WriteLocal(L"game.dat.part", "left by a crash");  // of a file that needs nothing: goes
        const std::size_t logStart = TestServer::RequestLogLines().size();
        UseRelease(L"fresh");
        ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
        EXPECT_EQ(ReadLocal(L"data/big.pak"), served);
        EXPECT_EQ(StatusesSince(logStart, "files/data/big.pak"), c.statuses);
        ExpectNoPartFiles({L"data/big.pak", L"game.dat"});
    }
}

// More bytes than the manifest's size end the file at once, whether the
// server announces them or not, and are not retried.
TEST_F(UpdateRun, BodyLongerThanTheManifestStopsEarly) {
    for (const wchar_t* faults : {L"pad=100", L"nolength,pad=100"}) {
        SCOPED_TRACE(Utf16ToUtf8(faults));
        StartWithNothingInstalled();
        const std::size_t logStart = TestServer::RequestLogLines().size();
        UseRelease(L"fresh", std::wstring(L"/_fault/only=big.pak,") + faults);
        ExpectStatus(Run(true), UpdatePhase::Failed,
                     L"Update failed - data/big.pak: the response was larger than expected", -1.0);
        EXPECT_EQ(StatusesSince(logStart, "files/data/big.pak").size(), 1u);
        EXPECT_FALSE(LocalExists(L"data/big.pak"));
        ExpectNoPartFiles({L"data/big.pak"});
    }
}

// A busy server is asked again after each wait, three times at most.
TEST_F(UpdateRun, BusyServerIsRetriedThreeTimes) {
    const struct {
        int busy;
        std::wstring status;
    } cases[] = {
        {2, L"Up to date - version 1.0"},
        {4, L"Update failed - data/big.pak: the server answered 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        StartWithNothingInstalled();
        const std::size_t logStart = TestServer::RequestLogLines().size();
        const std::size_t supportLogStart = LogLinesSince(0).size();
        UseRelease(L"fresh", L"/_fault/only=big.pak,busy=" + std::to_wstring(c.busy) + L"," + FreshKey());
        const UpdateStatus status = Run(true);
        EXPECT_EQ(status.statusText, c.status);
        std::vector<std::string> expected(std::min(c.busy, 4), "503");
        if (c.busy < 4) expected.push_back("200");
        EXPECT_EQ(StatusesSince(logStart, "files/data/big.pak"), expected);
        ExpectNoPartFiles({L"data/big.pak"});
        // The support log: each retry, the file that failed with its codes,
        // and the run's outcome with its duration.
        const std::vector<std::string> lines = LogLinesSince(supportLogStart);
        const auto logged = [&](const std::string& pattern) {
            const std::regex match(pattern);
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return std::regex_search(line, match); });
        };
        EXPECT_TRUE(logged("data/big.pak: the server answered 503 \\(system error 0, status 503\\) - retry 2 of 3"));
        EXPECT_EQ(logged("\\] data/big.pak: the server answered 503 \\(system error 0, status 503\\)\r?$"), c.busy >= 4);
        EXPECT_TRUE(logged("update ended after [0-9.]+ s: " + Utf16ToUtf8(c.status)));
    }
}

// A server that never answers, or trickles, ends each attempt within the
// (shortened) timeouts; after the retries the update fails with the reason.
TEST_F(UpdateRun, StalledServerEndsTheRun) {
    worker_->options.timeouts.receiveMs = 3000;
    worker_->options.timeouts.receiveResponseMs = 1000;
    worker_->options.timeouts.stallMs = 1000;
    const struct {
        std::wstring faults;
        std::wstring prefix;
    } cases[] = {
        {L"/_fault/only=big.pak,nohead", L"Update failed - data/big.pak: no response from the server: "},
        {L"/_fault/only=big.pak,trickle=400,piece=100", L"Update failed - data/big.pak: the download stopped early: "},
        {L"/_fault/only=manifest.json,nohead", L"Could not check for updates - no response from the server: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.faults));
        StartWithNothingInstalled();
        UseRelease(L"fresh", c.faults);
        const UpdateStatus status = Run(true);
        EXPECT_EQ(status.phase, UpdatePhase::Failed);
        EXPECT_TRUE(status.statusText.starts_with(c.prefix)) << Utf16ToUtf8(status.statusText);
        EXPECT_FALSE(LocalExists(L"data/big.pak"));
    }
}

// A release may turn a file into a folder and back: what stands in the way is
// removed before the downloads when the previous release dropped it.
TEST_F(UpdateRun, FileBecomesFolderAndBack) {
    UseRelease(L"shape-v1");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 7.0", 1.0);
    WriteLocal(L"maps/deep/b.dat.part", "left by a crash");  // the launcher's own leftover goes too
    UseRelease(L"shape-v2");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 7.1", 1.0);
    EXPECT_EQ(ReadLocal(L"data/world.pak"), "world in a folder");
    EXPECT_EQ(ReadLocal(L"maps"), "maps as a file");
    EXPECT_EQ(ReadLocal(L"keep.txt"), "keep");

    UseRelease(L"shape-v1");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 7.0", 1.0);
    EXPECT_EQ(ReadLocal(L"data"), "data as a file");
    EXPECT_EQ(ReadLocal(L"maps/deep/b.dat"), "map b");
}

// Anything else in the way stays, and the update says what and where.
TEST_F(UpdateRun, PlayersFilesInTheWayStayAndAreNamed) {
    UseRelease(L"shape-v1");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 7.0", 1.0);
    WriteLocal(L"maps/deep/mine.sav", "the player's");
    UseRelease(L"shape-v2");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Failed, L"Update failed - maps: a folder is in the way", -1.0);
    EXPECT_EQ(ReadLocal(L"maps/deep/mine.sav"), "the player's");
    EXPECT_EQ(ReadLocal(L"maps/a.dat"), "map a");
    EXPECT_FALSE(LocalExists(L"data/world.pak"));  // nothing was downloaded

    // Without a record of the previous release nothing counts as its own.
    ResetInstallFolder();
    WriteLocal(L"data", "whose?");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Failed, L"Update failed - data/world.pak: the file data is in the way",
                 -1.0);
    EXPECT_EQ(ReadLocal(L"data"), "whose?");
}

// Before the first download the disk must have room for the update at its
// fullest: every file's bytes still to come (a continued ".part"'s are on the
// disk already), less what each replaced file frees once its new one is in,
// plus what the files in flight at once (one per thread) still hold of the
// files they replace. The running launcher frees nothing: it is kept aside.
TEST_F(UpdateRun, DiskSpaceIsCountedAtTheUpdatesFullest) {
    constexpr std::uint64_t big = 2621440;
    const std::string served = ReadServed(L"fresh", L"files/data/big.pak");
    const std::map<std::wstring, std::string> others = {
        {L"TalvorDistribute.exe", ReadServed(L"fresh", L"files/TalvorDistribute.exe")},
        {L"game.dat", ReadServed(L"fresh", L"files/game.dat")},
        {L"data/maps/town map.dat", ReadServed(L"fresh", L"files/data/maps/town map.dat")},
    };
    const struct {
        const char* name;
        const wchar_t* scenario;
        bool othersInstalled;  // every file of "fresh" but data/big.pak is in place
        std::map<std::wstring, std::string> installed;
        unsigned threads;  // 0: the launcher's choice
        std::uint64_t needed;
        std::wstring done;
    } cases[] = {
        {"nothing installed", L"fresh", false, {}, 0, 9 + 3 + 5000 + big, L"Up to date - version 1.0"},
        {"a continued part", L"fresh", false, {{L"data/big.pak.part", served.substr(0, 2000000)}}, 0,
         9 + 3 + 5000 + big - 2000000, L"Up to date - version 1.0"},
        {"replaced at its size", L"fresh", true, {{L"data/big.pak", std::string(big, 'x')}}, 0, big,
         L"Up to date - version 1.0"},
        {"replaced, was smaller", L"fresh", true, {{L"data/big.pak", std::string(1000, 'x')}}, 0, big,
         L"Up to date - version 1.0"},
        {"replaced, was larger", L"fresh", true, {{L"data/big.pak", std::string(big + 500000, 'x')}}, 0, big,
         L"Up to date - version 1.0"},
        {"two replaced, one thread", L"fresh", true, {{L"data/big.pak", std::string(big, 'x')}, {L"game.dat", "xyz"}}, 1,
         big, L"Up to date - version 1.0"},
        {"two replaced, four threads", L"fresh", true, {{L"data/big.pak", std::string(big, 'x')}, {L"game.dat", "xyz"}},
         4, big + 3, L"Up to date - version 1.0"},
        {"the launcher kept aside", L"selfupdate", false,
         {{L"VarnholtLauncher.exe", "launcher v1"}, {L"game.dat", "game v1"}}, 0, 11 + 7,
         L"The launcher was updated and needs to restart"},
    };
    for (const auto& c : cases) {
        for (const std::uint64_t free : {c.needed, c.needed - 1}) {
            SCOPED_TRACE(std::string(c.name) + (free < c.needed ? ", one byte short" : ", just enough"));
            StartWithNothingInstalled();
            if (c.othersInstalled) {
                for (const auto& [path, bytes] : others) WriteLocal(path, bytes);
            }
            for (const auto& [path, bytes] : c.installed) WriteLocal(path, bytes);
            worker_->options.downloadThreads = c.threads;
            worker_->options.freeSpace = [free](const std::wstring& folder, std::uint64_t& freeBytes) {
                EXPECT_EQ(folder, GetLauncherDir());
                freeBytes = free;
                return true;
            };
            const std::size_t logStart = TestServer::RequestLogLines().size();
            UseRelease(c.scenario);
            const UpdateStatus status = Run(true);
            if (free == c.needed) {
                EXPECT_EQ(status.statusText, c.done);
                continue;
            }
            ExpectStatus(status, UpdatePhase::Failed,
                         L"Not enough disk space - " + FormatSize(static_cast<std::int64_t>(c.needed)) + L" needed, " +
                             FormatSize(static_cast<std::int64_t>(free)) + L" free",
                         -1.0);
            EXPECT_TRUE(TestServer::RequestsSince(logStart, "/files/").empty());
        }
    }
}

// The launcher owns what it installed: a read-only file is replaced, and a
// read-only file that a release dropped is deleted.
TEST_F(UpdateRun, ReadOnlyFilesAreReplacedAndDeleted) {
    UseRelease(L"cleanup-v1");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    WriteLocal(L"keep.txt", "kept, but changed");
    for (const wchar_t* path : {L"keep.txt", L"shared/gone2.txt"})
        ASSERT_TRUE(::SetFileAttributesW(MakeLauncherPath(path).c_str(), FILE_ATTRIBUTE_READONLY));
    UseRelease(L"cleanup-v2");
    worker_->run.release.reset();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 2.0", 1.0);
    EXPECT_EQ(ReadLocal(L"keep.txt"), "keep");
    EXPECT_FALSE(LocalExists(L"shared/gone2.txt"));
}

// The file system resolves 8.3 aliases, so "SCREEN~1/mine.jpg" is the
// player's screenshot. Nothing replaces or deletes a file whose long name is
// protected, whatever name a manifest gives it.
TEST_F(UpdateRun, ProtectedFilesStayUnderTheirShortNames) {
    const struct {
        const wchar_t* path;
        const char* contents;
    } files[] = {{L"screenshot/mine.jpg", "the player's screenshot"}, {L"lootfilter.cfg", "the player's filter"}};
    const std::wstring shortDir = [] {
        wchar_t buffer[MAX_PATH] = {};
        ::GetShortPathNameW(GetLauncherDir().c_str(), buffer, MAX_PATH);
        return std::wstring(buffer);
    }();
    for (const auto& file : files) {
        SCOPED_TRACE(Utf16ToUtf8(file.path));
        WriteLocal(file.path, file.contents);
        wchar_t buffer[MAX_PATH] = {};
        ASSERT_NE(::GetShortPathNameW(MakeLauncherPath(file.path).c_str(), buffer, MAX_PATH), 0u);
        const std::wstring full = buffer;
        ASSERT_EQ(full.compare(0, shortDir.size(), shortDir), 0);
        std::wstring alias = full.substr(shortDir.size() + 1);
        std::replace(alias.begin(), alias.end(), L'\\', L'/');
        ASSERT_NE(alias, file.path) << "no 8.3 alias on this volume";
        EXPECT_FALSE(IsProtectedPath(alias));  // the manifest's spelling alone passes
        EXPECT_TRUE(IsProtectedOnDisk(alias));

        const ManifestEntry entry{alias, 3, std::string(64, 'a')};
        RemoveObsoleteFiles({entry}, {});
        EXPECT_EQ(ReadLocal(file.path), file.contents);

        WriteLocal(alias + L".part", "new");
        std::wstring error;
        EXPECT_FALSE(InstallVerifiedPart(entry, error));
        EXPECT_EQ(error, alias + L": the name leads to a protected file, which is left alone");
        EXPECT_EQ(ReadLocal(file.path), file.contents);
        EXPECT_FALSE(LocalExists(alias + L".part"));
    }
    EXPECT_FALSE(IsProtectedOnDisk(L"game.dat"));
    EXPECT_FALSE(IsProtectedOnDisk(L"new folder/new.dat"));
    EXPECT_TRUE(IsProtectedOnDisk(L"Screenshot/new.jpg"));  // as written, too
}


// The same version published again with a file changed at its size: the
// check compares the served manifest's entries with the recorded ones, and a
// path whose size or digest changed is needed without hashing anything; a
// path the record does not list is hashed; the others keep the size check.
// Paths match as the file system matches names. The apply's own examination
// follows the same rule, and records the new publication.
TEST_F(UpdateRun, SameVersionPublishedAgainUpdatesWhatChanged) {
    UseRelease(L"republish-a");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 9.0", 1.0);
    WriteLocal(L"a.dat", "aXaa");  // same size, other content: trusted, as before
    WriteLocal(L"d.dat", "dddd");  // not recorded: hashed, and it matches

    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"republish-b");
    worker_->run.release.reset();
    UpdateStatus status = Run(false);
    ExpectStatus(status, UpdatePhase::Finished, L"Update 9.0 available - 1 file, 0 KB", 0.0);
    status = Run(true);  // with the check's release: the apply examines again
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 9.0", 1.0);
    EXPECT_EQ(ReadLocal(L"b.dat"), "BBBB");
    EXPECT_EQ(ReadLocal(L"a.dat"), "aXaa");
    EXPECT_EQ(ReadLocal(L"c.dat"), "cccc");  // listed as C.DAT: the same file, kept
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"republish-b", L"manifest.json"));
    std::vector<std::string> files = TestServer::RequestsSince(logStart, "/files/");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("/files/b.dat?"), std::string::npos);

    ExpectStatus(Run(false), UpdatePhase::Finished, L"Up to date - version 9.0", 1.0);
}

// A manifest that fails the way a retry may mend is asked for again after the
// run's waits, as a file is; a missing one is not. A close request during a
// wait ends the check without a verdict.
TEST_F(UpdateRun, ManifestTransferFailuresAreRetried) {
    const struct {
        const char* name;
        std::wstring faults;
        std::vector<std::string> statuses;
        std::wstring status;
    } cases[] = {
        {"busy twice", L"/_fault/only=manifest.json,busy=2," + FreshKey(), {"503", "503", "200"},
         L"Update 1.0 available - 4 files, 3 MB"},
        {"busy for good", L"/_fault/only=manifest.json,status=503", {"503", "503", "503", "503"},
         L"Could not check for updates - the server answered 503"},
        {"not found", L"/_fault/only=manifest.json,status=404", {"404"},
         L"Could not check for updates - the server does not have that file (404)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithNothingInstalled();
        const std::size_t logStart = TestServer::RequestLogLines().size();
        UseRelease(L"fresh", c.faults);
        EXPECT_EQ(Run(false).statusText, c.status);
        EXPECT_EQ(StatusesSince(logStart, "manifest.json"), c.statuses);
    }

    // A host that lets the first request of the run wait out its whole
    // timeout is down: asking three times more would cost minutes.
    {
        SCOPED_TRACE("never answers");
        worker_->options.timeouts.receiveResponseMs = 1000;
        const std::size_t logStart = TestServer::RequestLogLines().size();
        UseRelease(L"fresh", L"/_fault/only=manifest.json,nohead");
        const UpdateStatus status = Run(false);
        EXPECT_EQ(status.statusText.rfind(L"Could not check for updates - no response from the server: ", 0), 0u)
            << Utf16ToUtf8(status.statusText);
        EXPECT_EQ(StatusesSince(logStart, "manifest.json"), std::vector<std::string>{"0"});
        worker_->options.timeouts = HttpTimeouts{};
    }

    // Waits longer than Run() waits for the run: only a cut-short wait ends it.
    for (std::uint32_t& delay : worker_->options.retryDelaysMs) delay = 600000;
    const std::size_t logStart = TestServer::RequestLogLines().size();
    UseRelease(L"fresh", L"/_fault/only=manifest.json,status=503");
    const UpdateStatus status = Run(false, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (seen.phase == UpdatePhase::CheckingForUpdates) worker.cancelRequested.exchange(1);
    });
    EXPECT_EQ(status.phase, UpdatePhase::CheckingForUpdates);
    EXPECT_EQ(StatusesSince(logStart, "manifest.json").size(), 1u);
}

// A server that takes connections and never answers (or resets them) while
// nothing of this run has been answered: one file probes it through its
// retries and its failure ends the run; the other files do not each wait out
// retries of their own. A server that answers, however busy, is asked for
// every file as before.
TEST_F(UpdateRun, DeadServerCostsOneFilesRetries) {
    worker_->options.timeouts.receiveMs = 3000;
    worker_->options.timeouts.receiveResponseMs = 1000;
    const struct {
        const char* name;
        std::wstring faults;
        std::wstring reason;  // empty: the update succeeds
    } cases[] = {
        {"never answers", L"/_fault/nohead", L": no response from the server: "},
        {"resets", L"/_fault/reset", L""},
        {"answers busy first", L"/_fault/only=.pak,busy=1," + FreshKey(), L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithNothingInstalled();
        UseRelease(L"parallel");
        ExpectStatus(Run(false), UpdatePhase::Finished, L"Update 8.0 available - 10 files, 4 MB", 0.0);
        const std::size_t logStart = TestServer::RequestLogLines().size();
        UseRelease(L"parallel", c.faults);
        const UpdateStatus status = Run(true);  // the check's release: nothing answered in this run yet
        const std::vector<std::string> files = TestServer::RequestsSince(logStart, "/files/");
        if (std::string(c.name) == "answers busy first") {
            EXPECT_EQ(status.statusText, L"Up to date - version 8.0");
            const std::vector<std::string> busy = StatusesSince(logStart, ".pak");
            EXPECT_EQ(std::count(busy.begin(), busy.end(), "503"), 4);  // every large file asked again
            continue;
        }
        EXPECT_EQ(status.phase, UpdatePhase::Failed);
        const std::wregex text(L"Update failed - (packs|small)/[^:]+: " +
                               (c.reason.empty() ? std::wstring(L"[a-z ]+: ") : c.reason.substr(2)) + L".*");
        EXPECT_TRUE(std::regex_match(status.statusText, text)) << Utf16ToUtf8(status.statusText);
        // Never answering: one request, whose whole timeout shows the host is
        // down. Resetting: one file, the first request and three retries.
        EXPECT_LE(files.size(), std::string(c.name) == "never answers" ? 1u : 4u);
        EXPECT_FALSE(LocalExists(L"launcher.state.json"));
    }
}

// The installed files are read with one listing per folder; what it says
// about each path is what a lookup of that path says.
TEST_F(UpdateRun, ListingSeesWhatLookupsSee) {
    WriteLocal(L"Data/Pack.bin", "12345");
    WriteLocal(L"data/pack.bin.part", "12");
    WriteLocal(L"data/sub/deep.txt", "deep");
    WriteLocal(L"top.txt", "");
    WriteLocal(L"file", "a file where a folder could be");
    const std::vector<ManifestEntry> files = {
        {L"data/pack.bin", 5, std::string(64, 'a')},
        {L"data/sub/deep.txt", 4, std::string(64, 'a')},
        {L"top.txt", 0, std::string(64, 'a')},
        {L"file/inside.txt", 1, std::string(64, 'a')},
        {L"missing/x.txt", 1, std::string(64, 'a')},
    };
    const InstalledListing listing(files);
    for (const wchar_t* path : {L"data/pack.bin", L"DATA/PACK.BIN", L"data/pack.bin.part", L"data/sub/deep.txt",
                                L"data/sub", L"data", L"top.txt", L"file", L"file/inside.txt", L"missing",
                                L"missing/x.txt", L"data/absent.bin", L"data/sub/deep.txt.part"}) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        const std::wstring local = MakeLauncherPath(path);
        const DWORD attributes = ::GetFileAttributesW(local.c_str());
        const InstalledListing::Kind kind = attributes == INVALID_FILE_ATTRIBUTES ? InstalledListing::Kind::Missing
                                            : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? InstalledListing::Kind::Folder
                                                                                      : InstalledListing::Kind::File;
        EXPECT_EQ(listing.Find(path).kind, kind);
        EXPECT_EQ(listing.FileSize(path), QueryFileSize(local));
    }
}

namespace {

std::uint64_t PartSize(const std::wstring& path) {
    const std::int64_t size = QueryFileSize(MakeLauncherPath(path + L".part"));
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// The two large files of the "large" release.
const std::wstring kLargeFiles[] = {L"large/a.pak", L"large/b.pak"};

}  // namespace

// A pause in the middle of two large downloads: within a second the server
// sends nothing more and the transfers' connections are closed, the ".part"
// files stay, and the status says how far the update got. The resume
// continues both files with Range requests and examines nothing again.
// (Wine keeps a finished request's connection in a pool of its own for 30 s,
// whatever the session, so the run gets a host name of its own, and its
// connections are counted against those open before it.)
TEST_F(UpdateRun, PauseEndsEveryTransferAndResumeContinuesThem) {
    worker_->downloadLimit.Set(4u << 20);  // slow enough to pause in the middle
    std::wstring base = TestServer::HttpUrl(L"/update/large/client");
    base.replace(base.find(L"127.0.0.1"), 9, L"localhost");
    OverrideEndpointsForTesting({base, L"", L""});
    const std::size_t logStart = TestServer::RequestLogLines().size();
    const TestServer::LogMark mark = TestServer::Mark();
    const std::size_t supportLogStart = LogLinesSince(0).size();
    const int openBefore = varnholt::testing::ReadServerCounters().open;
    ASSERT_GE(openBefore, 0);
    bool pauseAsked = false, resumed = false, examinedAfterResume = false;
    DWORD pressed = 0, quietAfter = 0;
    int openWhilePaused = -1;
    UpdateStatus paused;
    std::size_t pausedAnswers = 0, askedWhilePaused = 0;
    std::uint64_t keptBytes = 0, grewWhilePaused = 0;
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (!pauseAsked && seen.phase == UpdatePhase::Downloading && seen.progress > 0.15) {
            pauseAsked = true;
            pressed = ::GetTickCount();
            PauseDownloads(worker);
        } else if (pauseAsked && !resumed && seen.phase == UpdatePhase::Paused) {
            // Quiet: the run's connections closed, and nothing sent between
            // two readings 200 ms apart. A server thread that the machine's
            // load kept waiting may still count a few bytes of a send it
            // began before the close; once the connection is gone it cannot.
            std::uint64_t last = UINT64_MAX;
            varnholt::testing::WaitUntil(
                [&] {
                    const varnholt::testing::ServerCounters now = varnholt::testing::ReadServerCounters();
                    const bool still = now.sent == last && now.open <= openBefore;
                    last = now.sent;
                    if (!still) ::Sleep(200);
                    return still;
                },
                5000);
            quietAfter = ::GetTickCount() - pressed - 200;
            // The server logs an answer once its thread is done with it: once
            // both are logged, nothing of the paused transfers can be sent.
            // (The server's byte count is not the measure here: under load it
            // has risen by a few bytes with no transfer open.)
            pausedAnswers = TestServer::TransfersSince(mark, ".pak").size();
            const std::size_t asked = TestServer::RequestsSince(logStart, "large/").size();
            std::uint64_t keptAtQuiet = 0;
            for (const std::wstring& path : kLargeFiles) keptAtQuiet += PartSize(path);
            ::Sleep(1500);
            openWhilePaused = varnholt::testing::ReadServerCounters().open;
            askedWhilePaused = TestServer::RequestsSince(logStart, "large/").size() - asked;
            for (const std::wstring& path : kLargeFiles) keptBytes += PartSize(path);
            grewWhilePaused = keptBytes - keptAtQuiet;
            paused = CopyUpdateStatus(worker);
            resumed = true;
            ResumeDownloads(worker);
        } else if (resumed && seen.phase == UpdatePhase::CheckingFiles) {
            examinedAfterResume = true;
        }
    });
    ASSERT_TRUE(resumed);
    EXPECT_LT(quietAfter, 1000u) << "the transfers went on after the press";
    EXPECT_EQ(pausedAnswers, 2u) << "a paused transfer's answer went on";
    EXPECT_EQ(askedWhilePaused, 0u) << "the paused run asked for more";
    EXPECT_EQ(grewWhilePaused, 0u) << "a .part grew while paused";
    EXPECT_LE(openWhilePaused, openBefore) << "a connection of the paused run stayed open";
    EXPECT_GT(keptBytes, 0u);
    EXPECT_TRUE(std::regex_match(Utf16ToUtf8(paused.statusText), std::regex("Paused - [0-9]+ MB of 80 MB")))
        << Utf16ToUtf8(paused.statusText);
    EXPECT_GT(paused.progress, 0.1);
    EXPECT_LT(paused.progress, 1.0);
    EXPECT_FALSE(examinedAfterResume);
    ExpectStatus(status, UpdatePhase::Finished, L"Up to date - version 10.0", 1.0);
    for (const std::wstring& path : kLargeFiles) {
        EXPECT_EQ(ReadLocal(path), ReadServed(L"large", L"files/" + path));
        EXPECT_EQ(StatusesSince(logStart, Utf16ToUtf8(path)), (std::vector<std::string>{"200", "206"}));
    }
    ExpectNoPartFiles({kLargeFiles[0], kLargeFiles[1]});
    const std::vector<std::string> lines = LogLinesSince(supportLogStart);
    const auto logged = [&](const char* pattern) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return std::regex_search(line, std::regex(pattern)); });
    };
    EXPECT_TRUE(logged("download paused: \"Paused - [0-9]+ MB of 80 MB\" kept in .part files, 2 files to go, no "
                       "connection open"));
    EXPECT_TRUE(logged("download resumed after [0-9.]+ s: 2 files to go"));
}

// Closing the window while paused ends the run as a close during a download
// does: no further status, the ".part" files kept; the next start continues them.
TEST_F(UpdateRun, ClosedWhilePausedContinuesAtTheNextStart) {
    worker_->downloadLimit.Set(8u << 20);
    UseRelease(L"large");
    bool pauseAsked = false;
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (!pauseAsked && seen.phase == UpdatePhase::Downloading && seen.progress > 0.1) {
            pauseAsked = true;
            PauseDownloads(worker);
        } else if (pauseAsked && seen.phase == UpdatePhase::Paused) {
            worker.cancelRequested.exchange(1);
        }
    });
    EXPECT_EQ(status.phase, UpdatePhase::Paused);
    for (const std::wstring& path : kLargeFiles) EXPECT_GT(PartSize(path), 0u) << Utf16ToUtf8(path);
    EXPECT_FALSE(LocalExists(L"launcher.state.json"));

    // A new start of the launcher: no check of an earlier run.
    worker_->run.release.reset();
    worker_->downloadLimit.Set(0);
    const std::size_t logStart = TestServer::RequestLogLines().size();
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 10.0", 1.0);
    for (const std::wstring& path : kLargeFiles) {
        EXPECT_EQ(ReadLocal(path), ReadServed(L"large", L"files/" + path));
        EXPECT_EQ(StatusesSince(logStart, Utf16ToUtf8(path)), std::vector<std::string>{"206"});
    }
}

// The limit, measured by the server: 1 MB/s over 10 s, then 5 MB/s over 10 s
// from a second after the player changed it in the middle of the download,
// each within 10 %. Both connections of the run share the one budget, and the
// status line says what the limit is.
TEST_F(UpdateRun, LimitHoldsAndAChangeTakesEffectWithinASecond) {
    constexpr std::uint32_t kMiB = 1048576;
    worker_->downloadLimit.Set(1 * kMiB);
    UseRelease(L"large");
    DWORD start = 0;
    int step = 0;
    varnholt::testing::ServerCounters marks[4];
    std::vector<std::wstring> texts;
    // When each mark is taken, in ms after the first download report; the
    // limit changes at the second mark.
    const DWORD at[] = {2000, 12000, 13000, 23000};
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (seen.phase != UpdatePhase::Downloading || step == 4) return;
        if (start == 0) start = ::GetTickCount();
        texts.push_back(seen.statusText);
        if (::GetTickCount() - start < at[step]) return;
        marks[step] = varnholt::testing::ReadServerCounters();
        if (step == 1) worker.downloadLimit.Set(5 * kMiB);
        if (++step == 4) worker.cancelRequested.exchange(1);
    });
    ASSERT_EQ(step, 4) << "the download ended before the measurements";
    const double before = varnholt::testing::ServerRate(marks[0], marks[1]);
    const double after = varnholt::testing::ServerRate(marks[2], marks[3]);
    EXPECT_NEAR(before, 1.0 * kMiB, 0.1 * kMiB);
    EXPECT_NEAR(after, 5.0 * kMiB, 0.5 * kMiB);
    const auto shows = [&](const wchar_t* suffix) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::wstring& text) { return text.ends_with(suffix); });
    };
    EXPECT_TRUE(shows(L" (limited to 1 MB/s)"));
    EXPECT_TRUE(shows(L" (limited to 5 MB/s)"));
    EXPECT_EQ(status.phase, UpdatePhase::Downloading);  // closed during the download
}

// A repair hashes every listed file whatever the state file says: a damaged
// file of the right size and one with a byte too many are found and replaced,
// and nothing else is downloaded or touched, the player's files least of all.
TEST_F(UpdateRun, RepairReplacesDamagedFilesAndTouchesNothingElse) {
    UseRelease(L"fresh");
    WriteLocal(L"talvor.cfg", "player settings");
    WriteLocal(L"login.inf", "player login");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    // Nothing damaged: nothing fetched but the manifest.
    std::size_t logStart = TestServer::RequestLogLines().size();
    ExpectStatus(Repair(), UpdatePhase::Finished, L"Repair: no damaged files - version 1.0", 1.0);
    EXPECT_EQ(TestServer::RequestsSince(logStart, "/files/").size(), 0u);

    std::string map = ReadServed(L"fresh", L"files/data/maps/town map.dat");
    map[2500] ^= 0x5A;
    WriteLocal(L"data/maps/town map.dat", map);
    WriteLocal(L"game.dat", ReadServed(L"fresh", L"files/game.dat") + "x");
    const auto lastWrite = [](const std::wstring& path) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ::GetFileAttributesExW(MakeLauncherPath(path).c_str(), GetFileExInfoStandard, &data);
        return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    };
    const std::wstring untouched[] = {L"TalvorDistribute.exe", L"data/big.pak", L"screenshot/shot.png"};
    std::map<std::wstring, std::uint64_t> written;
    for (const std::wstring& path : untouched) written[path] = lastWrite(path);
    ::Sleep(50);  // a rewrite would show in the times

    logStart = TestServer::RequestLogLines().size();
    const std::size_t supportLogStart = LogLinesSince(0).size();
    ExpectStatus(Repair(), UpdatePhase::Finished, L"Repair: 2 files replaced - version 1.0", 1.0);
    for (const wchar_t* path : {L"data/maps/town map.dat", L"game.dat"})
        EXPECT_EQ(ReadLocal(path), ReadServed(L"fresh", std::wstring(L"files/") + path)) << Utf16ToUtf8(path);
    std::vector<std::string> fetched;
    for (const std::string& line : TestServer::RequestsSince(logStart, "/files/"))
        fetched.push_back(line.substr(line.find("/files/")));
    std::sort(fetched.begin(), fetched.end());
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_TRUE(fetched[0].starts_with("/files/data/maps/town%20map.dat")) << fetched[0];
    EXPECT_TRUE(fetched[1].starts_with("/files/game.dat")) << fetched[1];
    for (const std::wstring& path : untouched) EXPECT_EQ(lastWrite(path), written[path]) << Utf16ToUtf8(path);
    EXPECT_EQ(ReadLocal(L"talvor.cfg"), "player settings");
    EXPECT_EQ(ReadLocal(L"login.inf"), "player login");
    bool found = false;
    for (const std::string& line : LogLinesSince(supportLogStart))
        found = found || line.find("Repair: 2 files damaged - 5 KB: data/maps/town map.dat, game.dat") != std::string::npos;
    EXPECT_TRUE(found);
}

// A file that another program holds open cannot be read: a repair, a deep
// check and an apply's own examination each name it as in use, count nothing
// as damaged and download nothing. With the game itself running, a repair is
// refused before anything is asked of the server.
TEST_F(UpdateRun, AHeldFileIsInUseNeverDamaged) {
    UseRelease(L"fresh");
    ExpectStatus(Run(true), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);
    const std::string served = ReadServed(L"fresh", L"files/game.dat");
    {
        FileHolder holder(MakeLauncherPath(L"game.dat"));
        ASSERT_TRUE(holder.held());
        const std::wstring inUse = L"game.dat: the file is in use. Close the game and try again.";
        const std::size_t logStart = TestServer::RequestLogLines().size();
        ExpectStatus(Repair(), UpdatePhase::Failed, L"Repair failed - " + inUse, -1.0);
        ::DeleteFileW(MakeLauncherPath(L"launcher.state.json").c_str());  // the next check hashes every file
        ExpectStatus(Run(false), UpdatePhase::Failed, L"Could not check for updates - " + inUse, -1.0);
        ExpectStatus(Run(true), UpdatePhase::Failed, L"Update failed - " + inUse, -1.0);  // with the check's release
        EXPECT_EQ(TestServer::RequestsSince(logStart, "/files/"), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadLocal(L"game.dat"), served);
    ExpectStatus(Run(false), UpdatePhase::Finished, L"Up to date - version 1.0", 1.0);

    RunningGameClient game(GetLauncherDir());
    ASSERT_TRUE(game.running());
    const std::size_t logStart = TestServer::RequestLogLines().size();
    ExpectStatus(Repair(), UpdatePhase::Failed, L"Close the game to repair its files", -1.0);
    EXPECT_EQ(TestServer::RequestsSince(logStart, "/update/fresh/"), std::vector<std::string>{});
}

// The host publishes another release while the download is paused. RESUME
// asks for the manifest again and plans for the new release: the file that
// stayed the same continues from its ".part", the changed one comes whole
// from the start (its ".part" held the old bytes), the new one comes too, and
// nothing is downloaded that could not verify. The launcher's executable,
// verified in its ".part" before the pause, is still swapped in at the end.
TEST_F(UpdateRun, ResumeAfterANewReleasePlansForIt) {
    worker_->downloadLimit.Set(8u << 20);  // slow enough to pause in the middle
    UseRelease(L"resume-a");
    std::size_t resumedAt = 0;
    bool paused = false, resumed = false;
    const UpdateStatus status = Run(true, [&](UpdateWorker& worker, const UpdateStatus& seen) {
        if (!paused && seen.phase == UpdatePhase::Downloading && seen.progress > 0.1) {
            paused = true;
            PauseDownloads(worker);
        } else if (paused && !resumed && seen.phase == UpdatePhase::Paused) {
            resumed = true;
            EXPECT_GT(PartSize(L"large/a.pak"), 0u);
            EXPECT_GT(PartSize(L"large/b.pak"), 0u);
            UseRelease(L"resume-b");
            resumedAt = TestServer::RequestLogLines().size();
            worker.downloadLimit.Set(0);
            ResumeDownloads(worker);
        }
    });
    ASSERT_TRUE(resumed);
    ExpectStatus(status, UpdatePhase::Finished, L"The launcher was updated and needs to restart", 1.0);
    EXPECT_EQ(status.remoteVersion, L"11.1");
    for (const wchar_t* path : {L"VarnholtLauncher.exe", L"large/a.pak", L"large/b.pak", L"large/c.pak", L"keep.txt"})
        EXPECT_EQ(ReadLocal(path), ReadServed(L"resume-b", std::wstring(L"files/") + path)) << Utf16ToUtf8(path);
    EXPECT_EQ(ReadLocal(L"launcher.state.json"), ReadServed(L"resume-b", L"manifest.json"));
    EXPECT_FALSE(LocalExists(L"launcher.apply.json"));
    ExpectNoPartFiles({L"large/a.pak", L"large/b.pak", L"large/c.pak"});
    EXPECT_EQ(StatusesSince(resumedAt, "manifest.json"), std::vector<std::string>{"200"});
    EXPECT_EQ(StatusesSince(resumedAt, "large/a.pak"), std::vector<std::string>{"206"});
    EXPECT_EQ(StatusesSince(resumedAt, "large/b.pak"), std::vector<std::string>{"200"});
    EXPECT_EQ(StatusesSince(resumedAt, "large/c.pak"), std::vector<std::string>{"200"});
}
