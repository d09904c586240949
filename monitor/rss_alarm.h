#pragma once
// The alarm window's rules without the window: the alarm list, the event log, the detection
// handler for recorder event messages (code 2) with the group rules, the daily alarm file and
// the blinking state. The window shows this state and forwards its commands here.
// GUI thread only.

#include "monitor/rss_groups.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace zlink {
struct TRSSMessage;
}

namespace monitor {

// The parameter block of a recorder event message, little-endian: packed DOS date and time
// (the year field holds the two-digit year), signal and noise sums as 48-bit values, and in
// the 26-byte form the maximum amplitude, channel, amplifier code and recorder number.
struct TDetectionRecord {
    uint32_t dateTime = 0;
    uint64_t signal = 0;
    uint64_t noise = 0;
    bool extended = false;
    int32_t maxAmp = 0;
    uint16_t channel = 0;
    uint16_t ampCode = 0;
    uint16_t rss = 0;
};
constexpr int kDetectionBasicSize = 16;
constexpr int kDetectionExtendedSize = 26;
// The record of a parameter block of paramLen bytes of which available were received; none
// when fewer than 16 bytes are there. The 26-byte form needs all 26 bytes.
std::optional<TDetectionRecord> DecodeDetection(const uint8_t* params, int paramLen, int available);

// "Detect" and the other event kinds in the current language.
QString EventKindText(int kind);

struct TAlarmRow {
    QString time, station, event, params;
};

// What the rules read of the rest of the program. Every member may be empty.
struct TAlarmEnv {
    std::function<double()> Now;  // local time, days since 30 December 1899
    std::function<bool()> UseGroups;
    std::function<const TRSSGroup*(int rss)> FindGroup;
    std::function<QString()> LogFolder;  // with a trailing "/"
    std::function<int()> FixedMult;
    // Whether the sender's route carries the named recorder's events (a relay): only then is
    // the number an extended record names believed.
    std::function<bool(int sender, int named)> IsRelay;
    std::function<bool()> DirectRecvExists;
    std::function<void(int rss, double time)> StartASSKDownload;
    std::function<void(const QString& line)> Trace;
};

// What the rules ask of the window.
struct TAlarmView {
    std::function<void(bool force, bool alarmPage)> ShowAlarmWindow;
    std::function<void()> Beep;
    std::function<void()> Changed;  // lists or captions changed
};

class TRSSAlarmModel {
public:
    static constexpr int kDetectRowCap = 101;  // detections keep the alarm list at this
    static constexpr int kEventLogCap = 100;
    static constexpr int kLSSSlots = 4;

    explicit TRSSAlarmModel(TAlarmEnv env = {});
    void SetView(TAlarmView view) { view_ = std::move(view); }
    TAlarmEnv& Env() { return env_; }

    // The event log, newest first; the selection follows the line it was on.
    void AddLogEvent(const QString& text, bool show);
    // A row at the top of the alarm list, written to the daily file; summary: the station,
    // event and parameters joined by ": ".
    void AddAlarm(const QString& station, const QString& event, double time, const QString& params, bool beep,
                  QString& summary);
    void ShowAlarmWindow(bool force, bool alarmPage);
    // Every received event message; rss: the route's recorder.
    void DetectHandler(int rss, const zlink::TRSSMessage& msg);
    // The parameter block of an event message, as DetectHandler takes it from the message.
    void HandleDetection(int rss, const uint8_t* params, int paramLen, int available);

    // The blinking: one tick of the 500 ms timer. True when the alarm icon shows.
    void Tick(bool windowVisible, bool windowActive);
    bool TimerOn() const { return timerOn_; }
    bool AlarmIconShown() const { return alarmIcon_; }
    bool Acknowledged() const { return acknowledged_; }
    // The user closed the window.
    void Acknowledge() { acknowledged_ = true; }

    const std::deque<TAlarmRow>& Alarms() const { return alarms_; }
    // How many rows were ever put at the top of the alarm list: a view keeps its selection on
    // the same rows as they move down.
    uint64_t AlarmsAdded() const { return added_; }
    const QStringList& Events() const { return events_; }
    int EventSelection() const { return eventSelection_; }
    void SetEventSelection(int i) { eventSelection_ = i; }
    void RemoveAlarms(std::vector<int> rows);
    void ClearAlarms();
    void ClearEvents();

    QString AlarmTabCaption() const;
    QString EventTabCaption() const;

    bool SaveEvents = true;
    bool AppendFile = true;
    bool RestoreOnAlarm = false;

    struct TLSSSlot {
        int rss = 0;  // 0: free
        std::array<uint8_t, kDetectionExtendedSize> record{};
    };
    const std::array<TLSSSlot, kLSSSlots>& LSSSlots() const { return slots_; }

    // The daily file of today's date.
    QString AlarmFileName() const;

private:
    double Now() const;
    void Trace(const QString& line) const;
    void WriteAlarmFile(const TAlarmRow& row);
    void LSSRule(int rss, const uint8_t* record, int size);
    void Alert();

    TAlarmEnv env_;
    TAlarmView view_;
    std::deque<TAlarmRow> alarms_;
    uint64_t added_ = 0;
    QStringList events_;
    int eventSelection_ = -1;
    std::array<TLSSSlot, kLSSSlots> slots_{};
    bool acknowledged_ = true;
    bool timerOn_ = false;
    bool alarmIcon_ = false;
    unsigned phase_ = 0;
};

// Date and time texts in the record formats: "short date" + " " + "long time".
QString AlarmDateTimeText(double dt);

}  // namespace monitor
