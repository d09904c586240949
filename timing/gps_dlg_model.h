#pragma once
// The GPS clock dialogs without their widgets. The GPS dialog sets or checks the clock of a
// recorder with its own GPS receiver (commands 0x1021, 0x1022, state 0x1026, stop 0x1027);
// the SCD dialog the clock of the SCD time unit, recorder 65500 (0x25 time, 0x21 or 0x22,
// state 0x26, stop 0x27). Both poll on a timer and show the state until the operation ends
// or is cancelled. Everything runs in the GUI thread.

#include "link/rss/rss_command_layer.h"
#include "timing/gps_time.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace timing {

constexpr uint32_t WM_TIME_DLG_STEP = 0x400 + 100;

// The PC's date and time texts of the dialogs (short date, long time); EConvertError for a
// count that is no date.
QString DayText(TDays t);
QString ClockText(TDays t);
TDays DaysOfDateTime(const QDateTime& t);
// A recorder's clock as its answers give it: year, month, day, hour, minute, second, the first
// six of c. EConvertError for one that forms no date.
TDays RecorderClock(const uint16_t* c);

// Where a GPS dialog sends a fixed position unless its owner replaces onPosition: the
// coordinates window sits above this layer, so the program's entry installs it here. Each
// dialog takes the routine installed when it is made.
using TGPSPositionRoutine = std::function<void(int rss, float lat, float lon, float height)>;
void SetGPSPositionRoutine(TGPSPositionRoutine routine);
const TGPSPositionRoutine& GPSPositionRoutine();

struct TClockDlgOptions {
    std::function<QDateTime()> now;  // the PC clock; none: the system's
    // How long a set or check may run before it is cancelled.
    int limitMs = -1;  // -1: the dialog's own (20 minutes GPS, 10 minutes SCD)
};

// What both dialogs show.
struct TClockDlgView {
    QString intDate, intTime;    // the PC
    QString extDate, extTime;    // GPS time (GPS dialog) or the unit's clock (SCD dialog)
    QString rssDate, rssTime;    // the recorder's clock (GPS dialog)
    QString error, coord, gpsStatus, gpsError, setStatus, status;
    bool setEnabled = false, checkEnabled = false, cancelEnabled = false, okEnabled = true;
};

class TUUTVTimeDlgModel : public QObject {
    Q_OBJECT
public:
    TUUTVTimeDlgModel(int rss, TClockDlgOptions options = {}, QObject* parent = nullptr);
    ~TUUTVTimeDlgModel() override;

    int RSS() const { return rss_; }
    QString Caption() const;
    QString RSSTimeCaption() const;  // "SSR time" and the recorder's number text
    const TClockDlgView& View() const { return view_; }
    int Pending() const { return pending_; }
    bool Result() const { return result_; }
    const TGPSTimeState& Last() const { return last_; }
    bool TimerActive() const { return timer_.isActive(); }
    int TimerInterval() const { return timer_.interval(); }

    // The timer's tick (also run once at creation).
    void Tick();
    void SetClick(bool check);
    void CancelClick();
    // Closing: with an operation pending the question is asked (0 cancel: stays open, 1 yes:
    // closes and stops, 2 no: closes without stopping). True when the dialog may close.
    bool CloseQuery();
    // Closing for good (after CloseQuery): the link's pending work ends, a stop goes out when
    // asked.
    void Close();

    std::function<void()> onChanged;
    std::function<void(const QString& text)> onError;
    std::function<void(const QString& text)> onInfo;
    // 0 cancel, 1 yes, 2 no.
    std::function<int(const QString& question)> onAsk;
    // A fixed position for the coordinates window (recorder, latitude in radians, longitude
    // in radians, height in metres); GPSPositionRoutine() at creation.
    TGPSPositionRoutine onPosition;

protected:
    bool event(QEvent* e) override;

private:
    void StateAnswer(int code);
    void OpAnswer(int code);
    void StopAnswer(int code);
    void ResetOperation();
    void AskState();
    void Changed();
    QString LinkText(int status) const;
    QString AnswerText(int code) const;
    QDateTime Now() const;

    int rss_;
    TClockDlgOptions opts_;
    TClockDlgView view_;
    int pending_ = 0;
    QDateTime start_;
    bool firstAnswer_ = true;
    TGPSTimeState last_;
    bool stopOnClose_ = true;
    bool result_ = false;
    QTimer timer_;
};

class TBPTVTimeDlgModel : public QObject {
    Q_OBJECT
public:
    explicit TBPTVTimeDlgModel(TClockDlgOptions options = {}, QObject* parent = nullptr);
    ~TBPTVTimeDlgModel() override;

    QString Caption() const;
    const TClockDlgView& View() const { return view_; }
    int Pending() const { return pending_; }
    bool CheckAllowed() const { return checkAllowed_; }
    bool TimerActive() const { return timer_.isActive(); }

    void Tick();
    void SetClick(bool check);
    void CancelClick();

    std::function<void()> onChanged;
    std::function<void(const QString& text)> onError;
    std::function<void(const QString& text)> onInfo;

protected:
    bool event(QEvent* e) override;

private:
    void TimeAnswer(int code);
    void StateAnswer(int code);
    void OpAnswer(int code);
    void StopAnswer(int code);
    void Reset();
    void Changed();
    QDateTime Now() const;

    TClockDlgOptions opts_;
    TClockDlgView view_;
    int pending_ = 0;
    bool checkAllowed_ = false;
    QDateTime start_;
    QTimer timer_;
};

}  // namespace timing
