#pragma once
// The supply-voltage check of a recorder's status answer. Recorders that belong to a group
// (ASSK or LSS) raise an alarm row, an alarm-indicator line and an HTTP notification when
// their supply drops below the group's critical voltage, and clear them when it is back.
// Without groups in use nothing happens. The group settings and the clock are injectable;
// the alarm window's side is an interface that the windows above install.
// GUI thread only.

#include "core/lang.h"
#include "link/conn/conn_routes.h"

#include <QChar>
#include <QString>

#include <functional>

namespace zlink {

// What the check reads of the group settings. Every member may be empty; an empty member
// gives the no-group default (no group, threshold 0, naming by kind, empty texts).
struct TVoltageSettings {
    std::function<bool()> UseGroups;
    // Group name and kind text of the recorder; false when it is in no group.
    std::function<bool(int rss, QString& name, QString& kind)> FindGroup;
    std::function<double()> ASSKMinVoltage;
    std::function<double()> LSSMinVoltage;
    // 0: the alarm row names the group by its kind, 1: by its name.
    std::function<int()> VoltageNameSltr;
    std::function<QString(int rss)> PointName;
    // The HTTP message of an event (empty: nothing to send).
    std::function<QString(int rss, const QString& prefix, const QString& place, const QString& description,
                          const QString& value)>
        MakeHTTPEventRequest;
    // Recorder number text.
    std::function<QString(int rss)> RecorderText;
    // The group kind texts of the current language.
    std::function<QString()> ASSKKindText;
    std::function<QString()> LSSKindText;
    // Local time now, days since 30 December 1899.
    std::function<double()> Now;
    // QDate / QTime patterns of the head text and the locale's decimal separator.
    QString DateFormat;
    QString TimeFormat;
    QChar DecimalSeparator;
};

// The alarm window's operations the check uses.
class IVoltageAlarms {
public:
    virtual ~IVoltageAlarms() = default;
    // A row at the top of the alarm list; summary receives the row's indicator text (station,
    // event and parameters joined by ": "), empty when the row gave none.
    virtual void AddAlarm(const QString& station, const QString& event, double time, const QString& params,
                          bool bringUp, QString& summary) = 0;
    // Opens an alarm-indicator line; its id, or -1 when no line was opened.
    virtual int AddSuperAlarm(const QString& text, int rss) = 0;
    virtual void RemoveSuperAlarm(int id, int rss) = 0;
    // Queues an HTTP notification.
    virtual void PostHTTPMessage(const QString& text) = 0;
};

// Installed by the windows above; none clears. Install in the GUI thread.
void SetVoltageAlarms(IVoltageAlarms* alarms);
IVoltageAlarms* VoltageAlarms();

// The settings the check reads from the global settings (the program's default).
TVoltageSettings GlobalVoltageSettings();
// Replaces what the check reads; an empty UseGroups member restores the global settings.
void SetVoltageSettings(TVoltageSettings settings);

// The check, for a route whose last status answer carried a voltage (FLastVoltage >= 0);
// keeps its state in the route's FLowVoltCount, FLowVoltTime and FAlarmId.
void RSSVoltageCheck(TRSSTableAbstractItem& route, int rss);

// The voltage texts (they are the link's own texts).
enum TVoltText : size_t {
    vtLow,         // low-voltage alarm row
    vtLowRepeat,   // repeated low-voltage alarm row
    vtCritical,    // critical-voltage HTTP message
    vtOk,          // voltage-restored HTTP message
};

}  // namespace zlink
