#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "support/wait.h"
#include "util/handles.h"
#include "util/worker_thread.h"

using namespace varnholt;
using varnholt::testing::WaitUntil;

namespace {
// A block like the ones the window shares with its workers.
struct Block {
    CriticalSection lock;
    std::wstring statusText;
    unique_handle thread;
};
HANDLE gRelease = nullptr;
void WaitThenTouch(Block& feed) {
    ::WaitForSingleObject(gRelease, INFINITE);
    CsLock lock(feed.lock);
    feed.statusText = L"late";
}
}  // namespace

TEST(WorkerThread, OutlivesItsWaitWithoutLosingItsBlock) {
    unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gRelease = release.get();
    auto feed = std::make_shared<Block>();
    std::weak_ptr<Block> watch = feed;
    feed->thread = StartWorkerThread(feed, &WaitThenTouch);
    ASSERT_TRUE(feed->thread);
    unique_handle thread(::OpenThread(SYNCHRONIZE, FALSE, ::GetThreadId(feed->thread.get())));

    EXPECT_FALSE(EndWorkerThread(feed->thread, 50));  // abandoned after its wait
    feed.reset();                                      // the owner lets go
    EXPECT_FALSE(watch.expired());                     // the thread still holds its block

    ::SetEvent(release.get());
    ASSERT_EQ(::WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    WaitUntil([&] { return watch.expired(); }, 5000);
    EXPECT_TRUE(watch.expired());  // freed by the thread as it ended
}

// Each index runs once, all at the same time (each waits until every other
// has started), while the calling thread ticks: index 0 does not end before
// the first tick, so the run lasts as long as a tick needs, however late the
// caller gets the processor.
TEST(WorkerThread, RunInParallelRunsEveryIndexAtOnce) {
    constexpr unsigned kCount = 4;
    std::atomic<unsigned> started{0};
    std::atomic<unsigned> calls[kCount] = {};
    std::atomic<bool> allMet{true};
    std::atomic<int> ticks{0};
    const DWORD caller = ::GetCurrentThreadId();
    std::atomic<bool> onCaller{false};
    RunInParallel(
        kCount,
        [&](unsigned index) {
            ++calls[index];
            if (::GetCurrentThreadId() == caller) onCaller = true;
            ++started;
            if (!WaitUntil([&] { return started.load() == kCount; }, 10000)) allMet = false;
            if (index == 0) WaitUntil([&] { return ticks.load() > 0; }, 10000);
        },
        5, [&] { ++ticks; });
    for (const auto& count : calls) EXPECT_EQ(count.load(), 1u);
    EXPECT_TRUE(allMet.load());
    EXPECT_FALSE(onCaller.load());
    EXPECT_GT(ticks.load(), 0);
}
