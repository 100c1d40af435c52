#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_window.h"
#include "support/wait.h"
#include "update/update_worker.h"

using namespace varnholt;

namespace {
// The window chooses the message of update reports; any will do here.
constexpr UINT kUpdateMessage = WM_APP + 1;

UpdateStatus MakeStatus(bool odd) {
    UpdateStatus s;
    s.phase = odd ? UpdatePhase::Downloading : UpdatePhase::CheckingFiles;
    s.statusText = odd ? L"odd status text, long enough to live on the heap" : L"even";
    s.progress = odd ? 0.75 : 0.25;
    s.clientPresent = odd;
    s.updateAvailable = odd;
    s.restartNeeded = odd;
    s.swappedLauncherSha256 = std::string(64, odd ? 'a' : 'b');
    s.remoteVersion = odd ? L"odd-version-with-a-long-name-too" : L"even";
    s.installedVersion = odd ? L"odd-installed-version-with-a-long-name" : L"1.0";
    s.launcherOnly = odd;
    return s;
}

bool SameStatus(const UpdateStatus& a, const UpdateStatus& b) {
    return a.phase == b.phase && a.statusText == b.statusText && a.progress == b.progress &&
           a.clientPresent == b.clientPresent && a.updateAvailable == b.updateAvailable &&
           a.restartNeeded == b.restartNeeded && a.swappedLauncherSha256 == b.swappedLauncherSha256 &&
           a.remoteVersion == b.remoteVersion && a.installedVersion == b.installedVersion &&
           a.launcherOnly == b.launcherOnly;
}
}  // namespace

// One thread keeps switching the block between two states whose fields
// all differ; every copy taken meanwhile must be wholly one of them.
TEST(UpdateStatus, CopyNeverMixesOldAndNewFields) {
    const UpdateStatus odd = MakeStatus(true), even = MakeStatus(false);
    UpdateWorker worker;
    {
        CsLock lock(worker.lock);
        worker.status = even;
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread publisher([&] {
        for (int i = 0; !stop.load(); ++i) {
            CsLock lock(worker.lock);
            worker.status = (i % 2) ? odd : even;
            started = true;
        }
    });
    // On a loaded machine the publisher may not run at once: copy until it
    // has (up to 10 s), and on until it has been seen switching.
    const DWORD begin = ::GetTickCount();
    varnholt::testing::WaitUntil([&] { return started.load(); }, 10000);
    int mixed = 0, seenOdd = 0;
    for (int i = 0; i < 200000 || (seenOdd == 0 && ::GetTickCount() - begin < 10000); ++i) {
        const UpdateStatus copy = CopyUpdateStatus(worker);
        if (SameStatus(copy, odd)) ++seenOdd;
        else if (!SameStatus(copy, even)) ++mixed;
    }
    stop = true;
    publisher.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(seenOdd, 0);
}

TEST(UpdateStatus, PublishPostsOneMessageWithoutData) {
    const varnholt::testing::unique_hwnd owned = varnholt::testing::MakeMessageWindow();
    ASSERT_TRUE(owned);
    const HWND window = owned.get();
    UpdateWorker worker;
    worker.notifyWindow = window;
    worker.notifyMessage = kUpdateMessage;
    PublishStatus(worker, UpdatePhase::Finished, L"Up to date - version 1", 1.0);
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, window, kUpdateMessage, kUpdateMessage, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_FALSE(::PeekMessageW(&msg, window, kUpdateMessage, kUpdateMessage, PM_REMOVE));
    EXPECT_EQ(CopyUpdateStatus(worker).statusText, L"Up to date - version 1");
}

// However often a run publishes, one report at most waits for the window;
// taking it lets the next change post again, and nothing is lost meanwhile.
TEST(UpdateStatus, AtMostOneReportWaits) {
    const varnholt::testing::unique_hwnd owned = varnholt::testing::MakeMessageWindow();
    ASSERT_TRUE(owned);
    const HWND window = owned.get();
    UpdateWorker worker;
    worker.notifyWindow = window;
    worker.notifyMessage = kUpdateMessage;
    const auto queued = [&] {
        int count = 0;
        MSG msg;
        while (::PeekMessageW(&msg, window, kUpdateMessage, kUpdateMessage, PM_REMOVE)) ++count;
        return count;
    };
    for (int i = 0; i <= 100; ++i) PublishStatus(worker, UpdatePhase::Downloading, std::to_wstring(i), i / 100.0);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(TakeUpdateReport(worker).statusText, L"100");  // the latest, whole
    PublishStatus(worker, UpdatePhase::Finished, L"Up to date - version 1", 1.0);
    EXPECT_EQ(queued(), 1);
    PublishStatus(worker, UpdatePhase::Failed, L"not taken yet", -1.0);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(TakeUpdateReport(worker).statusText, L"not taken yet");
}
