#pragma once
// The alarm window: the alarm list, the event log and the HTTP page over the alarm rules,
// the notification-area icon that blinks while an alarm is unacknowledged (a plain window
// title change where the desktop has no notification area), and the entry points through
// which every other part of the program raises alarms and logs events.
// GUI thread only.

#include "monitor/http_alarm.h"
#include "monitor/rss_alarm.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QListWidget;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QAction;

namespace monitor {

class TRSSAlarmForm : public QWidget {
    Q_OBJECT
public:
    explicit TRSSAlarmForm(TAlarmEnv env = {}, QWidget* parent = nullptr);
    ~TRSSAlarmForm() override;

    TRSSAlarmModel& Model() { return model_; }

    void AddAlarm(const QString& station, const QString& event, double time, const QString& params, bool beep,
                  QString& summary) {
        model_.AddAlarm(station, event, time, params, beep, summary);
    }
    void ShowAlarmWindow(bool force, bool alarmPage) { model_.ShowAlarmWindow(force, alarmPage); }
    // Queues an HTTP notification while the group layer is in use (the HTTP page shows
    // exactly then) and starts a sending.
    void PostHTTPMessage(const QString& text);
    TAlarmHttpSender& HttpSender() { return *sender_; }

    // The restore-on-alarm choice, kept equal to the main window's menu item.
    void SetRestoreOnAlarm(bool on);
    bool RestoreOnAlarm() const { return model_.RestoreOnAlarm; }

    // For tests: the parts of the window.
    QTreeWidget* AlarmList() const { return alarmList_; }
    QListWidget* EventList() const { return eventList_; }
    QListWidget* HTTPList() const { return httpList_; }
    QTabWidget* Pages() const { return pages_; }
    QPushButton* DelEventBtn() const { return delBtn_; }
    QPushButton* DelAllEventsBtn() const { return delAllBtn_; }
    QPushButton* CloseBtn() const { return closeBtn_; }
    QTimer* AlarmTimer() const { return timer_; }
    bool HasTrayIcon() const { return tray_ != nullptr; }
    // The icon the notification area shows now ("MAINICON" or "Z_ALARMICON").
    QString IconName() const;

signals:
    // The restore-on-alarm choice changed here.
    void RestoreOnAlarmChanged(bool on);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Refresh();
    void ShowWindow(bool force, bool alarmPage);
    void OnTick();
    void OnDelete();
    void OnDeleteAll();
    void OnPageChanged(int index);
    void ColourTabs();
    void LoadState();
    void SaveState();

    TRSSAlarmModel model_;
    TAlarmHttpSender* sender_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTreeWidget* alarmList_ = nullptr;
    QListWidget* eventList_ = nullptr;
    QListWidget* httpList_ = nullptr;
    QPushButton* delBtn_ = nullptr;
    QPushButton* delAllBtn_ = nullptr;
    QPushButton* closeBtn_ = nullptr;
    QPushButton* testBtn_ = nullptr;
    QCheckBox* saveFlag_ = nullptr;
    QCheckBox* appendFlag_ = nullptr;
    QTimer* timer_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* iconMenu_ = nullptr;
    QAction* pmRestore_ = nullptr;
    QIcon mainIcon_, alarmIcon_;
    std::array<int, 3> tabTags_{};
    uint64_t shownAdded_ = 0;  // the model's added-row count the list shows
    int currentPage_ = 0;
};

// The single alarm window, none before the first use in a viewer.
TRSSAlarmForm* RSSAlarmForm();
// Creates the window when there is none (the main window does so at start in control mode).
TRSSAlarmForm* CreateRSSAlarmForm();
// Frees it at program end.
void FreeRSSAlarmForm();

// The entry points of the rest of the program; each creates the window on first use.
void AddLogEvent(const QString& text, bool show);
void AddLogEventAndShow(const QString& text);

// The environment the program's alarm window reads: the settings' groups, log folder and
// fixed multiplier, the trace.
TAlarmEnv ProgramAlarmEnv();
// What the program's alarm window does when a group saw an event (the fragment download of
// the recorder's page); without it nothing is fetched.
void SetASSKDownloadStarter(std::function<void(int rss, double time)> starter);

// Installs the link's hooks (event log, supply-voltage alarms) so they reach this window.
void InstallAlarmServices();

}  // namespace monitor
