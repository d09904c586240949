#include "monitor/analyser_form.h"

#include "monitor/rss_alarm_form.h"
#include "monitor/watch_texts.h"
#include "settings/settings_glb.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace monitor {

namespace {
TRSSFileAnalizeWin* g_analyser = nullptr;
}

TRSSFileAnalizeWin::TRSSFileAnalizeWin(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setWindowTitle(WatchText(wtAnCaption));
    setObjectName(QStringLiteral("RSSFileAnalizeWin"));
    auto* l = new QVBoxLayout(this);
    info_ = new QLabel;
    list_ = new QListWidget;
    l->addWidget(info_);
    l->addWidget(list_, 1);
    queue_ = new TFileAnalyserQueue(this);
    if (app::TGlbDlg* d = app::GlbDlg())
        queue_->FixedMult = d->GetFixedMultIndex();
    connect(queue_, &TFileAnalyserQueue::Changed, this, &TRSSFileAnalizeWin::Sync);
    connect(queue_, &TFileAnalyserQueue::Analysed, this, &TRSSFileAnalizeWin::Report);
    resize(520, 240);
}

void TRSSFileAnalizeWin::AnalizeFile(const QString& fileName) {
    queue_->Add(fileName);
    if (queue_->Waiting().size() > 1)
        show();
}

void TRSSFileAnalizeWin::Sync() {
    info_->setText(queue_->Current());
    list_->clear();
    list_->addItems(queue_->Waiting());
    if (!queue_->Busy() && queue_->Waiting().isEmpty())
        hide();
}

void TRSSFileAnalizeWin::Report(const QString& fileName, bool ok, const TFileIntensity& r, const QString& error) {
    const QString shown = QString::asprintf(WatchTexts().Utf8(wtAnFile), fileName.toUtf8().constData());
    TRSSAlarmForm* alarms = RSSAlarmForm();
    if (!ok) {
        if (!error.isEmpty() && alarms)
            monitor::AddLogEvent(error, false);
        return;
    }
    monitor::AddLogEvent(shown, false);
    if (!alarms)
        return;
    QString station = r.recorder, group, kind;
    if (const app::TGlbDlg* d = app::GlbDlg(); d && d->FindStationGroup(r.recorder, group, nullptr, kind))
        station = QStringLiteral("%1 (%2)").arg(r.recorder, group);
    QString summary;
    alarms->AddAlarm(station, shown, r.eventTime, r.text, true, summary);
}

bool AnalizeFile(const QString& fileName) {
    if (!g_analyser)
        g_analyser = new TRSSFileAnalizeWin;
    g_analyser->AnalizeFile(fileName);
    return true;
}

void FreeRSSFileAnalizeWin() {
    delete g_analyser;
    g_analyser = nullptr;
}

}  // namespace monitor
