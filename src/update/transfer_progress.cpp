/*
 * Tracks download bytes per thread slot under one lock and turns them into a status line and a
 * fraction. Download threads report through FileStarted, FileRestarted, FileBytes and FileEnded
 * for their own slot. The publishing thread calls Snapshot, which copies the shared counters under
 * the lock. It then works out speed and time left from its own unlocked sample queue. Overall
 * includes restart offsets, while `received_` counts only network bytes and drives the speed.
 */
#include "update/transfer_progress.h"

#include <cmath>

#include "update/update_check.h"
#include "util/text.h"

namespace varnholt {
namespace {

// Speed is averaged over this much of the recent past, and shown once that
// past spans a second; the time left waits until the speed has settled.
constexpr DWORD kSpeedWindowMs = 5000;
constexpr DWORD kSpeedMinSpanMs = 1000;
constexpr DWORD kTimeLeftAfterMs = 3000;

// Compares through the signed difference, so GetTickCount wrap-around is handled: now 0xFFFFFF00
// and until 0x100 differ by 0x200, so it is still before.
bool IsBefore(DWORD now, DWORD until) { return static_cast<LONG>(until - now) > 0; }

}  // namespace

std::wstring FormatSpeed(double bytesPerSecond) {
    wchar_t buffer[32];
    // MB here means 1048576 bytes, so 1572864 B/s prints "1.5 MB/s".
    if (bytesPerSecond >= 1048576.0) {
        FormatToBuffer(buffer, L"%.1f MB/s", bytesPerSecond / 1048576.0);
    } else {
        FormatToBuffer(buffer, L"%.0f KB/s", bytesPerSecond / 1024.0);
    }
    return buffer;
}

std::wstring FormatTimeLeft(double seconds) {
    wchar_t buffer[32];
    // Rounded up at each step: 59.2 s becomes 60 and prints "1 min left", while 3725 s becomes 63
    // minutes and prints "1 h 3 min left".
    const double whole = std::ceil(seconds);
    if (whole < 60.0) {
        FormatToBuffer(buffer, L"%.0f s left", whole < 1.0 ? 1.0 : whole);
    } else if (whole < 3600.0) {
        FormatToBuffer(buffer, L"%.0f min left", std::ceil(whole / 60.0));
    } else {
        const double minutes = std::ceil(whole / 60.0);
        FormatToBuffer(buffer, L"%.0f h %.0f min left", std::floor(minutes / 60.0), std::fmod(minutes, 60.0));
    }
    return buffer;
}

std::wstring FormatLimit(std::uint32_t bytesPerSecond) {
    wchar_t buffer[48];
    FormatToBuffer(buffer, L"(limited to %.0f MB/s)", bytesPerSecond / 1048576.0);
    return buffer;
}

TransferProgress::TransferProgress(std::int64_t total, unsigned slots, std::uint64_t done, const RateLimit* limit)
    : limit_(limit), total_(total), slots_(slots), done_(done) {}

std::uint64_t TransferProgress::Overall() {
    CsLock lock(lock_);
    std::uint64_t overall = done_;
    for (const Slot& slot : slots_) overall += slot.bytes;
    return overall;
}

void TransferProgress::GrowTotal(std::uint64_t bytes) {
    CsLock lock(lock_);
    total_ = bytes > static_cast<std::uint64_t>(INT64_MAX - total_) ? INT64_MAX : total_ + static_cast<std::int64_t>(bytes);
}

void TransferProgress::FileStarted(unsigned slot, const std::wstring& label) {
    CsLock lock(lock_);
    // The counter starts orders at 1, keeping 0 for an idle slot; `lastLabel_` names the line when
    // no slot is busy.
    slots_[slot] = Slot{label, 0, ++started_};
    lastLabel_ = label;
}

void TransferProgress::FileRestarted(unsigned slot, std::uint64_t offset) {
    CsLock lock(lock_);
    // Sets the slot's bytes without touching `received_`, so restarting at 400 and then reporting
    // 450 adds only 50 received bytes.
    slots_[slot].bytes = offset;
}

void TransferProgress::FileBytes(unsigned slot, std::uint64_t fileBytes) {
    CsLock lock(lock_);
    Slot& current = slots_[slot];
    if (fileBytes > current.bytes) received_ += fileBytes - current.bytes;
    current.bytes = fileBytes;
}

void TransferProgress::FileEnded(unsigned slot, std::int64_t size) {
    CsLock lock(lock_);
    // An abandoned file (size -1) adds nothing, and clearing the slot takes its in-flight bytes
    // out of Overall.
    if (size > 0) done_ += static_cast<std::uint64_t>(size);
    slots_[slot] = Slot{};
}

void TransferProgress::ShowNotice(std::wstring text, DWORD milliseconds) {
    ShowNoticeUntil(std::move(text), ::GetTickCount() + milliseconds);
}

void TransferProgress::ShowNoticeUntil(std::wstring text, DWORD until) {
    CsLock lock(lock_);
    notice_ = std::move(text);
    noticeUntil_ = until;
}

void TransferProgress::SetLead(std::wstring lead) {
    CsLock lock(lock_);
    lead_ = std::move(lead);
}

// The file that has been in flight longest names the line: with the largest
// files started first, that is the one the update mostly waits for.
std::wstring TransferProgress::RunningLine(DWORD now) {
    std::uint64_t overall = 0, received = 0;
    std::int64_t total = 0;
    std::wstring label, lead;
    {
        CsLock lock(lock_);
        lead = lead_;
        total = total_;
        overall = done_;
        std::uint64_t earliest = 0;
        for (const Slot& slot : slots_) {
            overall += slot.bytes;
            if (slot.order != 0 && (earliest == 0 || slot.order < earliest)) {
                earliest = slot.order;
                label = slot.label;
            }
        }
        if (earliest == 0) label = lastLabel_;
        received = received_;
    }
    if (!ticking_) {
        firstTick_ = now;
        ticking_ = true;
    }
    samples_.push_back(Sample{now, received});
    while (samples_.size() > 1 && now - samples_.front().tick > kSpeedWindowMs) samples_.pop_front();

    // Capped at the total, so the bytes left for the time estimate never go negative.
    const std::int64_t shown = overall > static_cast<std::uint64_t>(total) ? total : static_cast<std::int64_t>(overall);
    std::wstring text = lead + label + L"  " + FormatSize(shown) + L" of " + FormatSize(total);
    const DWORD span = now - samples_.front().tick;
    if (span >= kSpeedMinSpanMs) {
        // For example, 10485760 bytes received over 2000 ms give 5242880 B/s, shown as "5.0 MB/s";
        // 52428800 bytes left then read "10 s left".
        const double speed = static_cast<double>(received - samples_.front().received) * 1000.0 / span;
        text += L" - " + FormatSpeed(speed);
        if (now - firstTick_ >= kTimeLeftAfterMs && speed > 0.0)
            text += L" - " + FormatTimeLeft(static_cast<double>(total - shown) / speed);
    }
    if (const std::uint32_t limit = limit_ ? limit_->Get() : 0) text += L" " + FormatLimit(limit);
    return text;
}

bool TransferProgress::Snapshot(DWORD now, std::wstring& text, double& fraction) {
    const std::uint64_t overall = Overall();
    std::int64_t total = 0;
    std::wstring notice;
    {
        CsLock lock(lock_);
        total = total_;
        if (!notice_.empty() && IsBefore(now, noticeUntil_)) notice = notice_;
    }
    // With no total yet, nothing is published.
    if (total <= 0) return false;
    // Computed even while a notice shows, so speed samples keep accumulating.
    text = RunningLine(now);
    if (!notice.empty()) text = notice;
    fraction = static_cast<double>(overall) / static_cast<double>(total);
    if (fraction > 1.0) fraction = 1.0;
    // Bytes, not the fraction: on x87 a fresh double need not equal its stored copy.
    if (text == lastText_ && overall == lastOverall_) return false;
    lastText_ = text;
    lastOverall_ = overall;
    return true;
}

}  // namespace varnholt
