#pragma once
// The alarm indicator window: a flashing panel over the list of alarms still in force, a
// stay-on-top tool window drawn from TAlarmIndicatorModel. GUI thread only.

#include "monitor/alarm_indicator.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QTimer;

namespace monitor {

class TRSSAlarmIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TRSSAlarmIndicator(TIndicatorEnv env, QWidget* parent = nullptr);
    ~TRSSAlarmIndicator() override;

    int AddSuperAlarm(const QString& text);
    void RemoveSuperAlarm(int tag);
    TAlarmIndicatorModel& Model() { return model_; }

    QLabel* Panel() const { return panel_; }
    QListWidget* List() const { return list_; }
    QTimer* Timer() const { return timer_; }

private:
    void Sync();
    TAlarmIndicatorModel model_;
    QLabel* panel_ = nullptr;
    QListWidget* list_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The single indicator; none until the group layer adds its first line.
TRSSAlarmIndicator* RSSAlarmIndicator();
// The entry points; nothing (and -1) while "Use SSR groups" is off. The recorder has no effect.
int AddSuperAlarm(const QString& text, int recorder);
void RemoveSuperAlarm(int tag, int recorder);
// The View menu's show and hide.
void ShowSuperAlarms(bool show);
// The main window's restore-on-alarm item for the indicator.
void SetIndicatorRestoreOnAlarm(std::function<bool()> restore);
void FreeRSSAlarmIndicator();

}  // namespace monitor
