#include "monitor/alarm_indicator_form.h"

#include "monitor/rss_alarm_form.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace monitor {

namespace {

TRSSAlarmIndicator* g_indicator = nullptr;
std::function<bool()> g_restore;

QString Css(uint32_t bgr) {
    const int r = static_cast<int>(bgr & 0xFF), g = static_cast<int>((bgr >> 8) & 0xFF),
              b = static_cast<int>((bgr >> 16) & 0xFF);
    return QStringLiteral("background-color: rgb(%1,%2,%3); color: red;").arg(r).arg(g).arg(b);
}

TIndicatorEnv ProgramIndicatorEnv() {
    TIndicatorEnv e;
    e.UseGroups = [] {
        const app::TGlbDlg* d = app::GlbDlg();
        return d && d->UseRSSGrpFlag();
    };
    e.LogFolder = [] {
        app::TGlbDlg* d = app::GlbDlg();
        return d ? d->GetLogFolder() : QString();
    };
    e.SaveEvents = [] { return RSSAlarmForm() && RSSAlarmForm()->Model().SaveEvents; };
    e.AppendFile = [] { return RSSAlarmForm() && RSSAlarmForm()->Model().AppendFile; };
    e.RestoreOnAlarm = [] { return !g_restore || g_restore(); };
    return e;
}

}  // namespace

TRSSAlarmIndicator::TRSSAlarmIndicator(TIndicatorEnv env, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), model_(std::move(env)) {
    setWindowTitle(WatchText(wtIndicatorCaption));
    setObjectName(QStringLiteral("RSSAlarmIndicator"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    panel_ = new QLabel(WatchText(wtIndicatorCaption));
    QFont pf = panel_->font();
    pf.setBold(true);
    pf.setPixelSize(21);
    panel_->setFont(pf);
    panel_->setAlignment(Qt::AlignCenter);
    panel_->setAutoFillBackground(true);
    panel_->setStyleSheet(Css(model_.PanelColour()));
    l->addWidget(panel_);
    list_ = new QListWidget;
    QFont lf = list_->font();
    lf.setBold(true);
    lf.setPixelSize(19);
    list_->setFont(lf);
    list_->setStyleSheet(QStringLiteral("QListWidget { background-color: yellow; color: red; }"));
    l->addWidget(list_, 1);
    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] {
        model_.Tick();
        panel_->setStyleSheet(Css(model_.PanelColour()));
    });
    resize(520, 220);
    platform::RegistryKey reg(app::GetAppRegistryKey());
    move(reg.ReadInteger(QString(), QStringLiteral("SuperAlarm_Left"), 0),
         reg.ReadInteger(QString(), QStringLiteral("SuperAlarm_Top"), 0));
}

TRSSAlarmIndicator::~TRSSAlarmIndicator() {
    platform::RegistryKey reg(app::GetAppRegistryKey());
    reg.WriteInteger(QString(), QStringLiteral("SuperAlarm_Left"), x());
    reg.WriteInteger(QString(), QStringLiteral("SuperAlarm_Top"), y());
}

int TRSSAlarmIndicator::AddSuperAlarm(const QString& text) {
    const int tag = model_.Add(text);
    if (tag >= 0)
        Sync();
    return tag;
}

void TRSSAlarmIndicator::RemoveSuperAlarm(int tag) {
    model_.Remove(tag);
    Sync();
    if (model_.Lines().empty())
        hide();  // even when it was shown by hand
}

void TRSSAlarmIndicator::Sync() {
    list_->clear();
    for (const auto& line : model_.Lines()) {
        auto* it = new QListWidgetItem(line.text, list_);
        it->setData(Qt::UserRole, line.tag);
    }
    if (model_.Flashing() && !timer_->isActive())
        timer_->start();
    else if (!model_.Flashing()) {
        timer_->stop();
        panel_->setStyleSheet(Css(0x00FFFF));
    }
    if (model_.ShouldShow()) {
        show();
        raise();
    } else if (model_.Lines().empty())
        hide();
}

TRSSAlarmIndicator* RSSAlarmIndicator() { return g_indicator; }

int AddSuperAlarm(const QString& text, int) {
    const app::TGlbDlg* d = app::GlbDlg();
    if (!d || !d->UseRSSGrpFlag())
        return -1;
    if (!g_indicator)
        g_indicator = new TRSSAlarmIndicator(ProgramIndicatorEnv());
    return g_indicator->AddSuperAlarm(text);
}

void RemoveSuperAlarm(int tag, int) {
    if (g_indicator)
        g_indicator->RemoveSuperAlarm(tag);
}

void ShowSuperAlarms(bool show) {
    if (show)
        AddSuperAlarm(QString(), 0);
    if (g_indicator) {
        g_indicator->setVisible(show);
        if (show)
            g_indicator->raise();
    }
}

void SetIndicatorRestoreOnAlarm(std::function<bool()> restore) { g_restore = std::move(restore); }

void FreeRSSAlarmIndicator() {
    delete g_indicator;
    g_indicator = nullptr;
}

}  // namespace monitor
