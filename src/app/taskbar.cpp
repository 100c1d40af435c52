/*
 * Drives the window's taskbar progress from update reports. SystemTaskbarButton keeps the last
 * state and value itself, so they can be replayed once the shell's ITaskbarList3 exists or is made
 * again. TaskbarProgressFor maps a report's phase and progress to a state and fraction.
 * TaskbarView passes on only changes, sets the value before the state, and notes when an install
 * began so that a long one ending while minimised flashes the button.
 */
#include "app/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cmath>

#include "util/handles.h"

namespace varnholt {
namespace {

using Microsoft::WRL::ComPtr;

// These asserts make the plain casts from TaskbarState to TBPFLAG below valid.
static_assert(static_cast<std::uint32_t>(TaskbarState::None) == TBPF_NOPROGRESS);
static_assert(static_cast<std::uint32_t>(TaskbarState::Indeterminate) == TBPF_INDETERMINATE);
static_assert(static_cast<std::uint32_t>(TaskbarState::Normal) == TBPF_NORMAL);
static_assert(static_cast<std::uint32_t>(TaskbarState::Error) == TBPF_ERROR);
static_assert(static_cast<std::uint32_t>(TaskbarState::Paused) == TBPF_PAUSED);

// The shell's list exists only once the button does ("TaskbarButtonCreated"),
// and is made again when Explorer restarts; until then the state is only
// remembered.
class SystemTaskbarButton final : public TaskbarButton {
public:
    explicit SystemTaskbarButton(HWND window) : window_(window) {}

    void ButtonCreated() override {
        // Drops any earlier list first; if creation or HrInit fails, list_ stays empty and the
        // setters only remember their values.
        list_.Reset();
        ComPtr<ITaskbarList3> list;
        if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(list.GetAddressOf()))) ||
            FAILED(list->HrInit()))
            return;
        list_ = std::move(list);
        // The value is replayed only if one was ever set; the state always is, since None is a
        // valid state.
        if (haveValue_) list_->SetProgressValue(window_, value_, kTaskbarSteps);
        list_->SetProgressState(window_, static_cast<TBPFLAG>(state_));
    }
    void SetState(TaskbarState state) override {
        state_ = state;
        if (list_) list_->SetProgressState(window_, static_cast<TBPFLAG>(state));
    }
    void SetValue(std::uint32_t done) override {
        value_ = done;
        haveValue_ = true;
        if (list_) list_->SetProgressValue(window_, done, kTaskbarSteps);
    }
    // Once: the button then stays highlighted until the window is activated.
    void Flash() override {
        // FLASHW_TRAY flashes the taskbar button only, with a count of 1 and the default rate (0).
        FLASHWINFO flash{sizeof flash, window_, FLASHW_TRAY, 1, 0};
        ::FlashWindowEx(&flash);
    }

private:
    ComScope com_;  // declared first: released after the list
    HWND window_;
    ComPtr<ITaskbarList3> list_;
    TaskbarState state_ = TaskbarState::None;
    std::uint32_t value_ = 0;
    // Tells an unset value apart from a value of 0.
    bool haveValue_ = false;
};

bool IsRunning(UpdatePhase phase) {
    return phase == UpdatePhase::CheckingForUpdates || phase == UpdatePhase::CheckingFiles ||
           phase == UpdatePhase::Downloading || phase == UpdatePhase::Paused;
}

// Only values above 1 are clamped; Show calls this only for a fraction of at least 0. Example:
// 0.4567 * 1000 = 456.7, rounded to 457.
std::uint32_t ToSteps(double fraction) {
    const double clamped = fraction > 1.0 ? 1.0 : fraction;
    return static_cast<std::uint32_t>(std::lround(clamped * kTaskbarSteps));
}

}  // namespace

std::unique_ptr<TaskbarButton> MakeSystemTaskbarButton(HWND window) {
    return std::make_unique<SystemTaskbarButton>(window);
}

TaskbarProgress TaskbarProgressFor(const UpdateStatus& status, bool installRun) {
    if (!installRun) return {};
    switch (status.phase) {
    case UpdatePhase::CheckingForUpdates:
    case UpdatePhase::CheckingFiles:
    case UpdatePhase::Downloading:
        // A negative progress gives -1, so the bar goes indeterminate and the value already set is
        // kept.
        if (status.progress < 0.0) return {TaskbarState::Indeterminate, -1.0};
        return {TaskbarState::Normal, status.progress};
    case UpdatePhase::Paused:
        // Paused and Failed pass the progress on as it is; when it is negative, Show leaves the
        // value alone.
        return {TaskbarState::Paused, status.progress};
    case UpdatePhase::Failed:
        return {TaskbarState::Error, status.progress};
    case UpdatePhase::Idle:
    case UpdatePhase::Finished:
        break;
    }
    return {};
}

void TaskbarView::ButtonCreated() {
    if (button_) button_->ButtonCreated();
}

void TaskbarView::Show(const UpdateStatus& status, bool installRun, std::uint32_t tick, bool minimised) {
    if (!button_) return;
    const TaskbarProgress progress = TaskbarProgressFor(status, installRun);
    // The value first: a state shown before it would flicker at the old one.
    if (progress.fraction >= 0.0) SetValue(ToSteps(progress.fraction));
    // A failure with no value yet shows a full red bar rather than none.
    else if (progress.state == TaskbarState::Error && steps_ < 0) SetValue(kTaskbarSteps);
    SetState(progress.state);

    // installStart_ is set only on the first running report of an install, not on each report.
    if (installRun && IsRunning(status.phase) && !installing_) {
        installing_ = true;
        installStart_ = tick;
    }
    const bool ended = status.phase == UpdatePhase::Finished || status.phase == UpdatePhase::Failed;
    if (!installRun || ended || status.phase == UpdatePhase::Idle) {
        // The unsigned subtraction stays correct across the tick counter's wrap: a start of
        // 0xFFFFF000 and a tick of 0x00006000 give 28672 ms, too short to flash.
        if (installing_ && ended && minimised && tick - installStart_ >= kLongInstallMs) button_->Flash();
        installing_ = false;
    }
}

void TaskbarView::SetState(TaskbarState state) {
    if (state == state_) return;
    state_ = state;
    // No progress forgets the value: the next bar starts from its own.
    if (state == TaskbarState::None) steps_ = -1;
    button_->SetState(state);
}

void TaskbarView::SetValue(std::uint32_t steps) {
    // steps_ is 64-bit, so its -1 never equals any 32-bit step count.
    if (steps_ == steps) return;
    steps_ = steps;
    button_->SetValue(steps);
}

}  // namespace varnholt
