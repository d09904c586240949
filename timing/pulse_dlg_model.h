#pragma once
// The minute-pulse clock dialog without its widgets: it reads a recorder's clock and sets it
// at the next minute pulse to an entered date and time (0x21, then the operation's state
// 0x26 until it is done, 0x27 to stop it), or checks it at the pulse of an entered hour and
// minute (0x22, answered when the pulse came). Everything runs in the GUI thread.

#include "link/rss/rss_command_layer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace timing {

// The operation: 0 idle, 1 set running, 2 check running, 3 set waiting for a free link, 4
// check waiting for a free link.
enum TTimeOp : int { toIdle = 0, toSet = 1, toCheck = 2, toSetQueued = 3, toCheckQueued = 4 };

// The edits' forms: the date as dd/MM/yy, the time as hh:mm.
QString PulseDateText(const QDate& d);
QString PulseTimeText(const QTime& t);
std::optional<QDate> ParsePulseDate(const QString& text);
std::optional<QTime> ParsePulseTime(const QString& text);

struct TPulseDlgOptions {
    std::function<QDateTime()> now;  // the PC clock; none: the system's
    bool timer = true;               // the dialog's own timer (tests tick by hand)
};

class TTimeDlgModel : public QObject {
    Q_OBJECT
public:
    TTimeDlgModel(int rss, TPulseDlgOptions options = {}, QObject* parent = nullptr);
    ~TTimeDlgModel() override;

    int RSS() const { return rss_; }
    QString Caption() const;
    QString GroupCaption() const;  // "SSR time" and the recorder's number text
    enum TCaption { pcTimeToSet, pcOnCurrent, pcSet, pcCheck, pcBreak, pcClose };
    QString CaptionOf(TCaption c) const;
    int TimeOp() const { return op_; }
    bool Result() const { return result_; }

    // The operator.
    void SetDateText(const QString& t) { date_ = t; }
    void SetTimeText(const QString& t) { time_ = t; }
    void SetNowClick();
    void SetClick();
    // Asks the confirmation on the first try only (a retry of a queued check does not).
    void CheckClick();
    void CancelClick();
    // The timer's tick.
    void Tick();
    void Close();

    // What it shows.
    QString DateText() const { return date_; }
    QString TimeText() const { return time_; }
    QString IntDate() const { return intDate_; }
    QString IntTime() const { return intTime_; }
    QString ExtDate() const { return extDate_; }
    QString ExtTime() const { return extTime_; }
    QString ErrorText() const { return error_; }
    QString Status() const { return status_; }
    bool SetEnabled() const { return setEnabled_; }
    bool CheckEnabled() const { return checkEnabled_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    bool OKEnabled() const { return okEnabled_; }
    bool TimerActive() const { return timerOn_; }
    int TimerInterval() const { return timer_.interval(); }

    std::function<void()> onChanged;
    std::function<void(const QString& text)> onError;
    std::function<void(const QString& text)> onInfo;
    // Yes/No; true for Yes.
    std::function<bool(const QString& question)> onConfirm;

protected:
    bool event(QEvent* e) override;

private:
    void DoSet();
    void DoCheck();
    void TimeAnswer(int code);
    void SetAnswer(int code);
    void StateAnswer(int code);
    void CheckAnswer(int code);
    void StopAnswer(int code);
    void Reset();
    void Buttons(bool set, bool check, bool ok, bool cancel);
    void StartTimer();
    void StopTimer();
    void Changed();
    void Trace(const QString& step, int result) const;
    QDateTime Now() const;
    QString AnswerText(int code) const;

    int rss_;
    TPulseDlgOptions opts_;
    int op_ = toIdle;
    QDateTime start_;
    bool result_ = false;
    QString date_, time_, intDate_, intTime_, extDate_, extTime_, error_, status_;
    bool setEnabled_ = true, checkEnabled_ = true, cancelEnabled_ = false, okEnabled_ = true;
    QTimer timer_;
    bool timerOn_ = false;
};

}  // namespace timing
