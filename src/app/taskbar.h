#pragma once
// The launcher's taskbar button during an install: its progress, paused or
// failed state, and one flash when a long install ends while the window is
// minimised. The report handling decides; the button itself sits behind
// TaskbarButton, so tests record what it was asked to show.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "update/update_worker.h"

namespace varnholt {

// The shell's TBPFLAG values (taskbar.cpp checks them).
enum class TaskbarState : std::uint32_t { None = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };

// The progress is set in these steps: a button shows no finer ones, and each
// change is a call into the shell.
constexpr std::uint32_t kTaskbarSteps = 1000;

// An install that ran at least this long and ends while the window is
// minimised flashes the button: the player has most likely turned to
// something else.
constexpr std::uint32_t kLongInstallMs = 30000;

class TaskbarButton {
public:
    virtual ~TaskbarButton() = default;
    // The shell made the button (again, after Explorer restarted): what was
    // shown before must be shown anew.
    virtual void ButtonCreated() = 0;
    virtual void SetState(TaskbarState state) = 0;
    // `done` of kTaskbarSteps.
    virtual void SetValue(std::uint32_t done) = 0;
    virtual void Flash() = 0;
};

// ITaskbarList3, made once the shell has announced the button, and
// FlashWindowEx.
std::unique_ptr<TaskbarButton> MakeSystemTaskbarButton(HWND window);

struct TaskbarProgress {
    TaskbarState state = TaskbarState::None;
    double fraction = -1.0;  // negative: the value stays as it is
};

// What the button shows for a report. Only an install (or a repair) shows
// progress: a check runs at every start and is no download to watch.
TaskbarProgress TaskbarProgressFor(const UpdateStatus& status, bool installRun);

// The window's button: passes each change on once, and notes how long an
// install has run. Without a button attached it does nothing.
class TaskbarView {
public:
    void Attach(std::unique_ptr<TaskbarButton> button) { button_ = std::move(button); }
    void ButtonCreated();
    // `tick` is GetTickCount now; `minimised`, whether the window is.
    void Show(const UpdateStatus& status, bool installRun, std::uint32_t tick, bool minimised);

private:
    void SetState(TaskbarState state);
    void SetValue(std::uint32_t steps);

    std::unique_ptr<TaskbarButton> button_;
    TaskbarState state_ = TaskbarState::None;
    std::int64_t steps_ = -1;  // the value last set; -1: none yet
    bool installing_ = false;
    std::uint32_t installStart_ = 0;
};

}  // namespace varnholt
