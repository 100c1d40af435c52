#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/launcher_app.h"
#include "app/launcher_window_test.h"
#include "app/report_handling.h"
#include "app/taskbar.h"

using namespace varnholt;
using varnholt::testing::LauncherWindowTest;

namespace {

using P = UpdatePhase;
using S = TaskbarState;

// Writes what the button was asked to show: "normal", "250", "flash".
class RecordingTaskbar final : public TaskbarButton {
public:
    explicit RecordingTaskbar(std::string& log) : log_(log) {}
    void ButtonCreated() override { Note("created"); }
    void SetState(TaskbarState state) override { Note(Name(state)); }
    void SetValue(std::uint32_t done) override { Note(std::to_string(done)); }
    void Flash() override { Note("flash"); }

private:
    static const char* Name(TaskbarState state) {
        switch (state) {
        case S::None: return "none";
        case S::Indeterminate: return "indeterminate";
        case S::Normal: return "normal";
        case S::Error: return "error";
        case S::Paused: return "paused";
        }
        return "?";
    }
    void Note(const std::string& word) { log_ += (log_.empty() ? "" : " ") + word; }
    std::string& log_;
};

class TaskbarTest : public LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        app.taskbar.Attach(std::make_unique<RecordingTaskbar>(log));
        app.restartStarted = true;  // no restart is started here
        app.shortcutsMade = true;
    }
    // A report of the run in `applyMode`, handled as the window handles it.
    std::string Report(UpdatePhase phase, double progress, bool applyMode) {
        {
            CsLock lock(app.update->lock);
            app.update->status.phase = phase;
            app.update->status.progress = progress;
        }
        app.update->applyMode = applyMode;
        log.clear();
        HandleUpdateReport(app);
        return log;
    }
    // Restored, the window stays shown: hiding it again costs Wine seconds.
    void Minimise(bool minimised) {
        ::ShowWindow(window, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
        ASSERT_EQ(::IsIconic(window) != FALSE, minimised);
    }

    std::string log;
};

// One journey of reports through the table: each row's report and what the
// button was asked for. A change is passed on once; the value comes before
// the state it belongs to.
TEST_F(TaskbarTest, EachPhaseSetsItsState) {
    const struct {
        const char* name;
        UpdatePhase phase;
        double progress;
        bool install;
        const char* expected;
    } rows[] = {
        {"the check at start shows nothing", P::CheckingForUpdates, -1.0, false, ""},
        {"hashing in a check shows nothing", P::CheckingFiles, 0.4, false, ""},
        {"an update offered", P::Finished, -1.0, false, ""},
        {"an install fetching its manifest", P::CheckingForUpdates, -1.0, true, "indeterminate"},
        {"an install hashing", P::CheckingFiles, 0.2, true, "200 normal"},
        {"downloading", P::Downloading, 0.25, true, "250"},
        {"further", P::Downloading, 0.5, true, "500"},
        {"a step too small to show", P::Downloading, 0.5002, true, ""},
        {"paused", P::Paused, 0.5, true, "paused"},
        {"resumed", P::Downloading, 0.6, true, "600 normal"},
        {"a failure keeps the value", P::Failed, -1.0, true, "error"},
        {"the check that PLAY starts clears it", P::CheckingForUpdates, -1.0, false, "none"},
        {"another install", P::Downloading, 0.1, true, "100 normal"},
        {"done", P::Finished, -1.0, true, "none"},
        {"up to date", P::Finished, -1.0, false, ""},
        {"a repair failing before any value", P::Failed, -1.0, true, "1000 error"},
    };
    for (const auto& row : rows) EXPECT_EQ(Report(row.phase, row.progress, row.install), row.expected) << row.name;
}

// The player who minimised the window during a long install learns of its
// end from the button; a short one, a visible window or a check does not
// call for it.
TEST_F(TaskbarTest, ALongInstallEndingMinimisedFlashesOnce) {
    const struct {
        const char* name;
        std::uint32_t runMs;
        bool minimised, install;
        UpdatePhase end;
        bool flashes;
    } cases[] = {
        {"long, minimised", kLongInstallMs, true, true, P::Finished, true},
        {"long, minimised, failed", kLongInstallMs + 5000, true, true, P::Failed, true},
        {"short", kLongInstallMs - 1, true, true, P::Finished, false},
        {"window shown", kLongInstallMs * 4, false, true, P::Finished, false},
        {"a long check", kLongInstallMs * 4, true, false, P::Finished, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Minimise(false);
        actions.tick = 0xFFFFF000u;  // the tick count wraps during the install
        Report(P::Downloading, 0.1, c.install);
        actions.tick += c.runMs / 2;
        Report(P::Downloading, 0.5, c.install);
        actions.tick += c.runMs - c.runMs / 2;
        Minimise(c.minimised);
        const std::string end = Report(c.end, -1.0, c.install);
        EXPECT_EQ(end.find("flash") != std::string::npos, c.flashes) << end;
        EXPECT_EQ(Report(c.end, -1.0, c.install).find("flash"), std::string::npos) << "a second report of the end";
    }
}

// The shell announces the button with a registered message; only then does
// ITaskbarList3 take a progress.
TEST_F(TaskbarTest, TheShellsAnnouncementReachesTheButton) {
    ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    EXPECT_EQ(log, "created");
}

}  // namespace
