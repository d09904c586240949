#pragma once
// The scheduled set and check of the station table's clocks through the time-service window:
// when a run is due, and the thread that drives the window's own buttons for each station
// (list, check, set, check), waiting for each button to come back before the next step.

#include "core/threads.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace timing {

class TUUTVMainModel;

// The settings' interval in hours, kept within 1..24.
int ClampScheduleInterval(int hours);
// The full hours a run is due: h mod interval = 0, minute 0, second 0.
bool IsScheduleTime(bool autoUse, int interval, int hour, int minute, int second);
// Whether a tick at now (seconds of the local day count) starts a run: a due instant in
// (lastTick, now] of the same hour, so a run of ticks that skips second 0 still starts the
// hour's run once. lastTick < 0: the first tick, which starts a run only at a due instant.
bool ScheduleDue(bool autoUse, int interval, int64_t lastTick, int64_t now);

// The buttons the thread waits for.
enum TScheduleButton : int { sbSendOptions, sbTestTime, sbSetTime };

class TSetCheckTimeThread : public core::TThreadPublicSync {
public:
    // stations: the recorder names of the run; buttonWaitMs: how long one button may stay
    // disabled before the step counts as failed.
    TSetCheckTimeThread(TUUTVMainModel* form, QStringList stations, int buttonWaitMs);
    ~TSetCheckTimeThread() override;

    bool Failed() const { return failed_.load(); }
    bool Finished() const { return finished_.load(); }
    int CurIndex() const { return curIndex_.load(); }
    // Steps run in the GUI thread, in order (for the trace and the tests): 'G' search, 'L'
    // list, 'C' check, 'S' set.
    QString Steps() const;

protected:
    void Execute() override;

private:
    bool WaitButton(TScheduleButton b);
    // Until the request of a click has left (counted by the window).
    bool WaitSent(uint16_t code, int before, TScheduleButton b);
    void Fail(TScheduleButton b);
    bool Gui(const std::function<void()>& f, const char* what);

    TUUTVMainModel* form_;
    QStringList stations_;
    int buttonWaitMs_;
    std::atomic<int> curIndex_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex stepsLock_;
    QString steps_;
};

}  // namespace timing
