#include <gtest/gtest.h>

#include <string>

#include "update/transfer_progress.h"
#include "update/update_check.h"

using namespace varnholt;

namespace {
constexpr std::int64_t kMiB = 1048576;
}  // namespace

TEST(TransferProgressText, SpeedAndTimeLeft) {
    const struct {
        double bytesPerSecond;
        const wchar_t* text;
    } speeds[] = {{0, L"0 KB/s"}, {870400, L"850 KB/s"}, {1048576, L"1.0 MB/s"}, {11.3 * kMiB, L"11.3 MB/s"}};
    for (const auto& c : speeds) EXPECT_EQ(FormatSpeed(c.bytesPerSecond), c.text);
    const struct {
        double seconds;
        const wchar_t* text;
    } times[] = {{0.2, L"1 s left"}, {44.1, L"45 s left"}, {60, L"1 min left"}, {170, L"3 min left"},
                 {3600, L"1 h 0 min left"}, {7500, L"2 h 5 min left"}};
    for (const auto& c : times) EXPECT_EQ(FormatTimeLeft(c.seconds), c.text);
}

// The line names the file in flight longest, both sizes over the whole
// update, the speed once a second has passed and the time left after three.
TEST(TransferProgressText, FollowsTheTransfer) {
    TransferProgress progress(2000 * kMiB, 2);
    std::wstring text;
    double fraction = 0.0;
    progress.FileStarted(0, L"data/world.pak");
    progress.FileStarted(1, L"data/small.dat");
    progress.FileBytes(1, kMiB);
    ASSERT_TRUE(progress.Snapshot(10000, text, fraction));
    EXPECT_EQ(text, L"data/world.pak  1 MB of 2.0 GB");
    EXPECT_DOUBLE_EQ(fraction, 1.0 / 2000);

    progress.FileEnded(1, kMiB);
    progress.FileBytes(0, 10 * kMiB);
    ASSERT_TRUE(progress.Snapshot(11000, text, fraction));
    EXPECT_EQ(text, L"data/world.pak  11 MB of 2.0 GB - 10.0 MB/s");
    EXPECT_FALSE(progress.Snapshot(11000, text, fraction));  // nothing new to publish

    progress.FileBytes(0, 40 * kMiB);
    ASSERT_TRUE(progress.Snapshot(13000, text, fraction));
    EXPECT_EQ(text, L"data/world.pak  41 MB of 2.0 GB - 13.3 MB/s - 3 min left");

    // A retry's notice shows for its wait, then the running line returns.
    progress.ShowNotice(L"data/world.pak: connection dropped - retrying in 2 s", 2000);
    const DWORD now = ::GetTickCount();
    ASSERT_TRUE(progress.Snapshot(now, text, fraction));
    EXPECT_EQ(text, L"data/world.pak: connection dropped - retrying in 2 s");
    ASSERT_TRUE(progress.Snapshot(now + 2001, text, fraction));
    EXPECT_TRUE(text.starts_with(L"data/world.pak  41 MB of 2.0 GB")) << std::string(text.begin(), text.end());
}

// A continued file's kept bytes count as done but not as received, and a
// file that starts over gives its bytes back.
TEST(TransferProgressText, KeptBytesAreNotSpeed) {
    TransferProgress progress(100 * kMiB, 1);
    std::wstring text;
    double fraction = 0.0;
    progress.FileStarted(0, L"big.pak");
    ASSERT_TRUE(progress.Snapshot(0, text, fraction));
    progress.FileRestarted(0, 50 * kMiB);
    progress.FileBytes(0, 51 * kMiB);
    ASSERT_TRUE(progress.Snapshot(1000, text, fraction));
    EXPECT_EQ(text, L"big.pak  51 MB of 100 MB - 1.0 MB/s");
    EXPECT_DOUBLE_EQ(fraction, 0.51);
    progress.FileRestarted(0, 0);
    ASSERT_TRUE(progress.Snapshot(1500, text, fraction));
    EXPECT_DOUBLE_EQ(fraction, 0.0);
    progress.FileEnded(0, -1);
    progress.FileStarted(0, L"next.pak");
    progress.FileBytes(0, kMiB);
    ASSERT_TRUE(progress.Snapshot(2000, text, fraction));
    EXPECT_DOUBLE_EQ(fraction, 0.01);
}

// A repair's line: its count held until a given tick, then the running line
// behind its lead.
TEST(TransferProgressText, HeldNoticeThenTheLeadingLine) {
    TransferProgress progress(19 * kMiB, 1);
    progress.SetLead(L"Repair: ");
    progress.ShowNoticeUntil(L"Repair: 2 files damaged - 19 MB", 5000);
    progress.FileStarted(0, L"music.pak");
    progress.FileBytes(0, 2 * kMiB);
    std::wstring text;
    double fraction = 0.0;
    ASSERT_TRUE(progress.Snapshot(4000, text, fraction));
    EXPECT_EQ(text, L"Repair: 2 files damaged - 19 MB");
    EXPECT_DOUBLE_EQ(fraction, 2.0 / 19);
    progress.FileBytes(0, 4 * kMiB);
    ASSERT_TRUE(progress.Snapshot(5000, text, fraction));
    EXPECT_EQ(text, L"Repair: music.pak  4 MB of 19 MB - 2.0 MB/s");
}

TEST(FormatSize, ChoosesUnitAndRounding) {
    const struct {
        std::int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 KB"},
        {1, L"0 KB"},
        {512, L"0 KB"},
        {1536, L"2 KB"},
        {2560, L"2 KB"},  // exact halves round to even
        {1342177280, L"1.2 GB"},
        {1048575, L"1024 KB"},
        {1048576, L"1 MB"},
        {1073741823, L"1024 MB"},
        {1610612736, L"1.5 GB"},
        {-2048, L"-2 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
    }
}
