#include "timing/uutv_schedule.h"

#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "timing/uutv_model.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace timing {

int ClampScheduleInterval(int hours) { return std::clamp(hours, 1, 24); }

bool IsScheduleTime(bool autoUse, int interval, int hour, int minute, int second) {
    return autoUse && hour % ClampScheduleInterval(interval) == 0 && minute == 0 && second == 0;
}

bool ScheduleDue(bool autoUse, int interval, int64_t lastTick, int64_t now) {
    if (!autoUse)
        return false;
    const int n = ClampScheduleInterval(interval);
    // The latest due instant at or before now: back from the current full hour to the first
    // hour of the day that the interval divides.
    const int64_t day = now >= 0 ? now / 86400 : -((-now + 86399) / 86400);
    int64_t hourStart = now - ((now - day * 86400) % 3600);
    int hour = int((hourStart - day * 86400) / 3600);
    if (hour % n != 0)
        return false;  // the due instant lies in an earlier hour: that hour has passed
    if (lastTick < 0)
        return now == hourStart;
    return lastTick < hourStart && hourStart <= now;
}

// ---- the run ------------------------------------------------------------------------------

TSetCheckTimeThread::TSetCheckTimeThread(TUUTVMainModel* form, QStringList stations, int buttonWaitMs)
    : core::TThreadPublicSync(form), form_(form), stations_(std::move(stations)), buttonWaitMs_(buttonWaitMs) {
    SetPriority(core::tpLower);
}

TSetCheckTimeThread::~TSetCheckTimeThread() {
    Terminate();
    WaitFor();
}

QString TSetCheckTimeThread::Steps() const {
    std::lock_guard g(stepsLock_);
    return steps_;
}

bool TSetCheckTimeThread::Gui(const std::function<void()>& f, const char* what) { return PostSyncMethod(f, what); }

bool TSetCheckTimeThread::WaitButton(TScheduleButton b) {
    static constexpr TUUTVControl kControls[3] = {ucSendOptions, ucTestTime, ucSetTime};
    static const char* const kNames[3] = {"ButtonSendOptions", "ButtonTestTime", "ButtonSetTime"};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(buttonWaitMs_);
    while (!Terminated() && std::chrono::steady_clock::now() < end) {
        bool enabled = false;
        if (!Gui([&] { enabled = form_->EffectivelyEnabled(kControls[b]); }, "TSetCheckTimeThread.WaitButton"))
            break;
        if (enabled)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    TimingTrace(QStringLiteral("TSetCheckTimeThread.SetRSS: break when terminated or %1 is not enabled").arg(kNames[b]));
    Fail(b);
    return false;
}

bool TSetCheckTimeThread::WaitSent(uint16_t code, int before, TScheduleButton b) {
    // The click may wait for the dialogue to become idle before its request leaves; the next
    // button is read only once it has.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(buttonWaitMs_);
    while (!Terminated() && std::chrono::steady_clock::now() < end) {
        int sent = before;
        if (!Gui([&] { sent = form_->Sent(code); }, "TSetCheckTimeThread.WaitSent"))
            break;
        if (sent > before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Fail(b);
    return false;
}

void TSetCheckTimeThread::Fail(TScheduleButton b) {
    static constexpr TUUTVText kVisible[3] = {utSchedList, utSchedCheck, utSchedSet};
    static constexpr TUUTVText kHidden[3] = {utSchedListAlarm, utSchedCheckAlarm, utSchedSetAlarm};
    failed_.store(true);
    const int i = curIndex_.load();
    const QString station = i >= 0 && i < stations_.size() ? stations_[i] : QString();
    Gui(
        [&] {
            if (form_->Visible()) {
                if (form_->onMessage)
                    form_->onMessage(UT(kVisible[b]));
            } else {
                RaiseTimingAlarm(station, UT(utSchedulerEvent), UT(kHidden[b]), true);
            }
        },
        "TSetCheckTimeThread.Fail");
}

void TSetCheckTimeThread::Execute() {
    auto step = [this](QChar c) {
        std::lock_guard g(stepsLock_);
        steps_ += c;
    };
    Gui(
        [&] {
            form_->statusTimer_.stop();
            form_->statusTag_ = 0;
            if (form_->EffectivelyEnabled(ucSearchBtn)) {
                TimingTrace(QStringLiteral("TSetCheckTimeThread.GetUUTV: Search UUTV"));
                step('G');
                form_->SearchBtnClick();
                return;
            }
            TimingTrace(QStringLiteral("TSetCheckTimeThread.GetUUTV: Exit when SearchBtn is not enabled"));
            failed_.store(true);
            const QString station = stations_.isEmpty() ? QString() : stations_.front();
            if (form_->Visible()) {
                if (form_->onMessage)
                    form_->onMessage(UT(utSchedSearch));
            } else {
                RaiseTimingAlarm(station, UT(utSchedulerEvent), UT(utSchedSearchAlarm), true);
            }
        },
        "TSetCheckTimeThread.GetUUTV");
    for (int i = 0; i < stations_.size() && !Terminated() && !failed_.load(); ++i) {
        curIndex_.store(i);
        const QString station = stations_[i];
        if (!WaitButton(sbSendOptions))
            break;
        int before = 0;
        Gui(
            [&] {
                QString addr;
                if (const app::TGlbDlg* glb = app::GlbDlg())
                    addr = glb->GetStationAddress(app::StrToDeviceNumber(station));
                form_->SetRSSCount(1);
                form_->rows_.assign(1, {station, addr, QStringLiteral(" "), QStringLiteral(" ")});
                form_->rssListSent_ = false;
                TimingTrace(QStringLiteral("TSetCheckTimeThread.SetRSS: Send options about %1").arg(station));
                step('L');
                before = form_->Sent(cSendRSSList);
                form_->ButtonSendOptionsClick();
            },
            "TSetCheckTimeThread.SetRSS");
        if (!WaitSent(cSendRSSList, before, sbSendOptions))
            break;
        // Check, set, check.
        static constexpr TScheduleButton kButtons[3] = {sbTestTime, sbSetTime, sbTestTime};
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            const TScheduleButton b = kButtons[k];
            const uint16_t code = b == sbSetTime ? cSetTime : cCheckTime;
            if (!WaitButton(b)) {
                ok = false;
                break;
            }
            Gui(
                [&] {
                    TimingTrace(b == sbSetTime
                                    ? QStringLiteral("TSetCheckTimeThread.SetRSSTime: Set RSS %1 time").arg(station)
                                    : QStringLiteral("TSetCheckTimeThread.CheckRSSTime: Check RSS %1 time").arg(station));
                    step(b == sbSetTime ? 'S' : 'C');
                    before = form_->Sent(code);
                    if (b == sbSetTime)
                        form_->ButtonSetTimeClick();
                    else
                        form_->ButtonTestTimeClick();
                },
                b == sbSetTime ? "TSetCheckTimeThread.SetRSSTime" : "TSetCheckTimeThread.CheckRSSTime");
            ok = WaitSent(code, before, b);
        }
        if (!ok)
            break;
    }
    finished_.store(true);
}

}  // namespace timing
