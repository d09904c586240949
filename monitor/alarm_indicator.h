#pragma once
// The rules of the alarm indicator: the list of alarms still in force, each line carrying a
// tag no other line carries, the flashing and when the window shows, and the daily
// indicator log. The window (alarm_indicator_form.h) only draws this.

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace monitor {

struct TIndicatorEnv {
    std::function<bool()> UseGroups;
    std::function<QDateTime()> Now;       // local time
    std::function<QString()> LogFolder;   // with a trailing "/"; empty: no log
    std::function<bool()> SaveEvents;     // the alarm window's "Save events in file"; empty: off
    std::function<bool()> AppendFile;     // its "Append to file"
    std::function<bool()> RestoreOnAlarm; // the main window's restore-on-alarm item
};

class TAlarmIndicatorModel {
public:
    struct TLine {
        int tag = 0;
        QString text;
    };

    explicit TAlarmIndicatorModel(TIndicatorEnv env = {}) : env_(std::move(env)) {}

    // The new line's tag, or -1 when nothing was added (groups off, or an empty text,
    // which only brings the window into being).
    int Add(const QString& text);
    // Removes the line with the tag; nothing when none carries it.
    void Remove(int tag);

    const std::vector<TLine>& Lines() const { return lines_; }
    bool Created() const { return created_; }
    bool Flashing() const { return !lines_.empty(); }
    // Whether the window should show after the last change.
    bool ShouldShow() const;
    // The panel colour of the current flash phase (0x00FFFF yellow, 0x0000FF red, BGR).
    uint32_t PanelColour() const { return red_ ? 0x0000FFu : 0x00FFFFu; }
    void Tick() { red_ = !red_; }

    // "yyyy-mm-dd_alrm.log" in the log folder, of the date given.
    QString LogFileName(const QDate& day) const;

private:
    void WriteLog(const QDateTime& when, const QString& line);
    QDateTime Now() const;

    TIndicatorEnv env_;
    std::vector<TLine> lines_;
    bool created_ = false;
    bool red_ = false;
};

}  // namespace monitor
