#include "monitor/rss_alarm_form.h"

#include "core/cmdline.h"
#include "core/trace.h"
#include "link/conn/conn_dispatch.h"
#include "link/conn/conn_interfaces.h"
#include "link/rss/rss_voltage.h"
#include "monitor/alarm_indicator_form.h"
#include "monitor/alarm_texts.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace monitor {

namespace {

QPointer<TRSSAlarmForm> g_form;

QIcon MakeIcon(const QColor& fill) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setBrush(fill);
    g.setPen(Qt::black);
    g.drawEllipse(1, 1, 14, 14);
    return QIcon(p);
}

const QString kRestore = QStringLiteral("Alarm_Restore");
const QString kSaveEvents = QStringLiteral("Alarm_SaveEvents");
const QString kAppendFile = QStringLiteral("Alarm_AppendFile");

enum { kAlarmPage = 0, kLogPage = 1, kHTTPPage = 2 };

}  // namespace

TRSSAlarmForm::TRSSAlarmForm(TAlarmEnv env, QWidget* parent) : QWidget(parent), model_(std::move(env)) {
    setObjectName(QStringLiteral("TRSSAlarmForm"));
    setWindowTitle(AlarmText(atCaption));
    mainIcon_ = MakeIcon(QColor(0, 128, 0));
    alarmIcon_ = MakeIcon(QColor(220, 0, 0));

    auto* top = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    top->addWidget(pages_);

    auto* alarmPage = new QWidget;
    auto* al = new QVBoxLayout(alarmPage);
    alarmList_ = new QTreeWidget;
    alarmList_->setRootIsDecorated(false);
    alarmList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    alarmList_->setHeaderLabels(
        {AlarmText(atColTime), AlarmText(atColSSR), AlarmText(atColEvent), AlarmText(atColParams)});
    al->addWidget(alarmList_);
    pages_->addTab(alarmPage, AlarmText(atAlarmsTab));

    auto* logPage = new QWidget;
    auto* ll = new QVBoxLayout(logPage);
    eventList_ = new QListWidget;
    eventList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ll->addWidget(eventList_);
    pages_->addTab(logPage, AlarmText(atEventsTab));

    auto* httpPage = new QWidget;
    auto* hl = new QVBoxLayout(httpPage);
    httpList_ = new QListWidget;
    hl->addWidget(httpList_);
    pages_->addTab(httpPage, AlarmText(atHTTPPage));
    // The HTTP page belongs to the group layer.
    const bool groups = model_.Env().UseGroups && model_.Env().UseGroups();
    pages_->setTabVisible(kHTTPPage, groups);
    sender_ = new TAlarmHttpSender(this);
    sender_->Enabled = [this] { return pages_->isTabVisible(kHTTPPage); };
    sender_->Trace = [this](const QString& line) {
        if (model_.Env().Trace)
            model_.Env().Trace(line);
    };
    connect(sender_, &TAlarmHttpSender::Shown, this, [this](const QString& line) {
        httpList_->addItem(line);
        // The page keeps what one day of alarms brings, not the program's whole run.
        while (httpList_->count() > 2000)
            delete httpList_->takeItem(0);
        httpList_->scrollToBottom();
    });

    auto* buttons = new QHBoxLayout;
    delBtn_ = new QPushButton(AlarmText(atRemove));
    delBtn_->setToolTip(AlarmText(atRemoveHint));
    delAllBtn_ = new QPushButton(AlarmText(atClear));
    delAllBtn_->setToolTip(AlarmText(atClearHint));
    saveFlag_ = new QCheckBox(AlarmText(atSaveEvents));
    appendFlag_ = new QCheckBox(AlarmText(atAppendFile));
    testBtn_ = new QPushButton(AlarmText(atTest));
    testBtn_->setVisible(core::IsCmdLineParam(QStringLiteral("HTTPTest")));
    closeBtn_ = new QPushButton(AlarmText(atClose));
    buttons->addWidget(delBtn_);
    buttons->addWidget(delAllBtn_);
    buttons->addWidget(saveFlag_);
    buttons->addWidget(appendFlag_);
    buttons->addStretch();
    buttons->addWidget(testBtn_);
    buttons->addWidget(closeBtn_);
    top->addLayout(buttons);

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &TRSSAlarmForm::OnTick);
    connect(delBtn_, &QPushButton::clicked, this, &TRSSAlarmForm::OnDelete);
    connect(delAllBtn_, &QPushButton::clicked, this, &TRSSAlarmForm::OnDeleteAll);
    connect(closeBtn_, &QPushButton::clicked, this, &QWidget::close);
    connect(pages_, &QTabWidget::currentChanged, this, &TRSSAlarmForm::OnPageChanged);
    connect(saveFlag_, &QCheckBox::toggled, this, [this](bool on) { model_.SaveEvents = on; });
    connect(appendFlag_, &QCheckBox::toggled, this, [this](bool on) { model_.AppendFile = on; });
    connect(testBtn_, &QPushButton::clicked, this, [this] {
        if (pages_->currentIndex() != kHTTPPage && model_.Env().StartASSKDownload && model_.Env().Now)
            model_.Env().StartASSKDownload(65499, model_.Env().Now());
    });

    iconMenu_ = new QMenu(this);
    QAction* open = iconMenu_->addAction(AlarmText(atMenuOpen));
    QAction* closeAct = iconMenu_->addAction(AlarmText(atMenuClose));
    iconMenu_->addSeparator();
    pmRestore_ = iconMenu_->addAction(AlarmText(atMenuRestore));
    pmRestore_->setCheckable(true);
    connect(open, &QAction::triggered, this, [this] { model_.ShowAlarmWindow(true, true); });
    connect(closeAct, &QAction::triggered, this, &QWidget::close);
    connect(pmRestore_, &QAction::toggled, this, [this](bool on) {
        if (model_.RestoreOnAlarm == on)
            return;
        model_.RestoreOnAlarm = on;
        emit RestoreOnAlarmChanged(on);
    });

    // Without a notification area the window title carries the alarm state instead.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(mainIcon_, this);
        tray_->setToolTip(QApplication::applicationName());
        tray_->setContextMenu(iconMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick)
                model_.ShowAlarmWindow(true, true);
            else if (r == QSystemTrayIcon::Context)
                pmRestore_->setChecked(model_.RestoreOnAlarm);
        });
        tray_->show();
    }
    setWindowIcon(mainIcon_);

    TAlarmView view;
    view.ShowAlarmWindow = [this](bool force, bool alarmPage) { ShowWindow(force, alarmPage); };
    view.Beep = [] { QApplication::beep(); };
    view.Changed = [this] { Refresh(); };
    model_.SetView(std::move(view));

    LoadState();
    saveFlag_->setChecked(model_.SaveEvents);
    appendFlag_->setChecked(model_.AppendFile);
    pmRestore_->setChecked(model_.RestoreOnAlarm);

    zlink::SetRSSAlarmHandler([this](int rss, const zlink::TRSSMessage& msg) { model_.DetectHandler(rss, msg); });
    Refresh();
}

TRSSAlarmForm::~TRSSAlarmForm() {
    zlink::SetRSSAlarmHandler({});
    timer_->stop();
    if (tray_)
        tray_->hide();
    SaveState();
}

void TRSSAlarmForm::LoadState() {
    platform::RegistryKey key(app::GetAppRegistryKey());
    model_.RestoreOnAlarm = key.ReadBool(QString(), kRestore, false);
    model_.SaveEvents = key.ReadBool(QString(), kSaveEvents, true);
    model_.AppendFile = key.ReadBool(QString(), kAppendFile, true);
    const QSize design(640, 360);
    const int w = std::max(design.width(), key.ReadInteger(QString(), QStringLiteral("Alarm_Width"), 0));
    const int h = std::max(design.height(), key.ReadInteger(QString(), QStringLiteral("Alarm_Height"), 0));
    resize(w, h);
    move(key.ReadInteger(QString(), QStringLiteral("Alarm_Left"), 0),
         key.ReadInteger(QString(), QStringLiteral("Alarm_Top"), 0));
}

void TRSSAlarmForm::SaveState() {
    platform::RegistryKey key(app::GetAppRegistryKey());
    key.WriteBool(QString(), kRestore, model_.RestoreOnAlarm);
    key.WriteBool(QString(), kSaveEvents, model_.SaveEvents);
    key.WriteBool(QString(), kAppendFile, model_.AppendFile);
    key.WriteInteger(QString(), QStringLiteral("Alarm_Left"), x());
    key.WriteInteger(QString(), QStringLiteral("Alarm_Top"), y());
    key.WriteInteger(QString(), QStringLiteral("Alarm_Width"), width());
    key.WriteInteger(QString(), QStringLiteral("Alarm_Height"), height());
    key.Flush();
}

void TRSSAlarmForm::SetRestoreOnAlarm(bool on) { pmRestore_->setChecked(on); }

void TRSSAlarmForm::PostHTTPMessage(const QString& text) {
    pages_->setTabVisible(kHTTPPage, model_.Env().UseGroups && model_.Env().UseGroups());
    sender_->Post(text);
}

QString TRSSAlarmForm::IconName() const {
    return model_.AlarmIconShown() ? QStringLiteral("Z_ALARMICON") : QStringLiteral("MAINICON");
}

void TRSSAlarmForm::Refresh() {
    const auto& rows = model_.Alarms();
    // Rows are only ever added at the top or removed, so the widget is rebuilt cheaply from
    // the model; the lists are capped near a hundred rows. The operator's selection moves
    // down with its rows as new ones arrive above them.
    const int moved = static_cast<int>(model_.AlarmsAdded() - shownAdded_);
    shownAdded_ = model_.AlarmsAdded();
    std::vector<int> selected;
    for (QTreeWidgetItem* it : alarmList_->selectedItems())
        selected.push_back(alarmList_->indexOfTopLevelItem(it) + moved);
    const int current = alarmList_->currentItem() ? alarmList_->indexOfTopLevelItem(alarmList_->currentItem()) + moved : -1;
    alarmList_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(rows.size()));
    for (const TAlarmRow& r : rows)
        items << new QTreeWidgetItem(QStringList{r.time, r.station, r.event, r.params});
    alarmList_->addTopLevelItems(items);
    if (current >= 0 && current < alarmList_->topLevelItemCount())
        alarmList_->setCurrentItem(alarmList_->topLevelItem(current), 0, QItemSelectionModel::NoUpdate);
    for (int i : selected)
        if (i >= 0 && i < alarmList_->topLevelItemCount())
            alarmList_->topLevelItem(i)->setSelected(true);

    eventList_->clear();
    eventList_->addItems(model_.Events());
    if (model_.EventSelection() >= 0 && model_.EventSelection() < eventList_->count())
        eventList_->setCurrentRow(model_.EventSelection());
    pages_->setTabText(kLogPage, model_.EventTabCaption());
    ColourTabs();
    if (timer_->isActive() != model_.TimerOn()) {
        if (model_.TimerOn())
            timer_->start();
        else
            timer_->stop();
    }
}

void TRSSAlarmForm::ShowWindow(bool /*force*/, bool alarmPage) {
    QApplication::setActiveWindow(this);
    showNormal();
    raise();
    if (alarmPage) {
        pages_->setTabText(kAlarmPage, model_.AlarmTabCaption());
        pages_->setCurrentIndex(kAlarmPage);
    }
}

void TRSSAlarmForm::OnTick() {
    model_.Tick(isVisible(), isActiveWindow());
    const QIcon& icon = model_.AlarmIconShown() ? alarmIcon_ : mainIcon_;
    if (tray_)
        tray_->setIcon(icon);
    setWindowIcon(icon);
    if (!model_.TimerOn())
        timer_->stop();
}

void TRSSAlarmForm::OnDelete() {
    std::vector<int> rows;
    const auto selected = alarmList_->selectedItems();
    if (selected.size() > 1) {
        for (QTreeWidgetItem* it : selected)
            rows.push_back(alarmList_->indexOfTopLevelItem(it));
    } else if (QTreeWidgetItem* it = alarmList_->currentItem()) {
        rows.push_back(alarmList_->indexOfTopLevelItem(it));
    }
    // The removed rows take their selection with them.
    alarmList_->clearSelection();
    alarmList_->setCurrentItem(nullptr);
    model_.RemoveAlarms(std::move(rows));
}

void TRSSAlarmForm::OnDeleteAll() {
    switch (pages_->currentIndex()) {
    case kLogPage:
        model_.ClearEvents();
        break;
    case kHTTPPage:
        httpList_->clear();
        break;
    default:
        model_.ClearAlarms();
        break;
    }
}

void TRSSAlarmForm::OnPageChanged(int index) {
    // The page left remembers how many rows it showed; more rows later turn its tab red.
    tabTags_[currentPage_] =
        currentPage_ == kLogPage ? static_cast<int>(model_.Events().size()) : static_cast<int>(model_.Alarms().size());
    currentPage_ = index;
    ColourTabs();
}

void TRSSAlarmForm::ColourTabs() {
    const int events = static_cast<int>(model_.Events().size());
    const int alarms = static_cast<int>(model_.Alarms().size());
    const QColor normal = palette().color(QPalette::WindowText);
    pages_->tabBar()->setTabTextColor(kLogPage, events > tabTags_[kLogPage] ? Qt::red : normal);
    pages_->tabBar()->setTabTextColor(kAlarmPage, alarms > tabTags_[kAlarmPage] ? Qt::red : normal);
    pages_->tabBar()->setTabTextColor(kHTTPPage, alarms > tabTags_[kAlarmPage] ? Qt::red : normal);
}

void TRSSAlarmForm::closeEvent(QCloseEvent* e) {
    model_.Acknowledge();
    hide();
    e->ignore();
}

void TRSSAlarmForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The window ends 4 pixels below its close button.
    const int bottom = closeBtn_->geometry().bottom() + 4;
    if (bottom > 4 && bottom < height())
        resize(width(), bottom + layout()->contentsMargins().bottom());
}

TRSSAlarmForm* RSSAlarmForm() { return g_form.data(); }

TRSSAlarmForm* CreateRSSAlarmForm() {
    if (!g_form)
        g_form = new TRSSAlarmForm(ProgramAlarmEnv());
    return g_form.data();
}

void FreeRSSAlarmForm() { delete g_form.data(); }

void AddLogEvent(const QString& text, bool show) { CreateRSSAlarmForm()->Model().AddLogEvent(text, show); }

void AddLogEventAndShow(const QString& text) { AddLogEvent(text, true); }

namespace {

TRSSGroupSet& ProgramGroups() {
    static TRSSGroupSet groups;
    return groups;
}

class TLinkAlarmLog final : public zlink::IAlarmLog {
public:
    void AddLogEvent(const QString& text, bool flag) override { monitor::AddLogEvent(text, flag); }
    // Station states feed nothing in this program.
    void NotifyStationState(int, const std::string&, bool) override {}
};

class TLinkVoltageAlarms final : public zlink::IVoltageAlarms {
public:
    void AddAlarm(const QString& station, const QString& event, double time, const QString& params, bool bringUp,
                  QString& summary) override {
        CreateRSSAlarmForm()->AddAlarm(station, event, time, params, bringUp, summary);
    }
    int AddSuperAlarm(const QString& text, int rss) override { return monitor::AddSuperAlarm(text, rss); }
    void RemoveSuperAlarm(int tag, int rss) override { monitor::RemoveSuperAlarm(tag, rss); }
    void PostHTTPMessage(const QString& text) override { CreateRSSAlarmForm()->PostHTTPMessage(text); }
};

}  // namespace

namespace {
std::function<void(int, double)> g_asskStarter;
}  // namespace

void SetASSKDownloadStarter(std::function<void(int rss, double time)> starter) { g_asskStarter = std::move(starter); }

TAlarmEnv ProgramAlarmEnv() {
    TAlarmEnv env;
    env.StartASSKDownload = [](int rss, double time) {
        if (g_asskStarter)
            g_asskStarter(rss, time);
    };
    env.UseGroups = [] {
        const app::TGlbDlg* d = app::GlbDlg();
        return d && d->UseRSSGrpFlag();
    };
    env.FindGroup = [](int rss) { return ProgramGroups().FindByNumber(rss); };
    env.LogFolder = [] {
        app::TGlbDlg* d = app::GlbDlg();
        return d ? d->GetLogFolder() : QString();
    };
    env.FixedMult = [] {
        const app::TGlbDlg* d = app::GlbDlg();
        return d ? d->GetFixedMultIndex() : 0;
    };
    // A recorder relays for those that the settings reach through its own address: their
    // events come over its route.
    env.IsRelay = [](int sender, int named) {
        const app::TGlbDlg* d = app::GlbDlg();
        if (!d || !app::IsValidDeviceNumber(named))
            return false;
        const QString via = d->GetStationAddress(named);
        return !via.isEmpty() && via == d->GetStationAddress(sender);
    };
    env.Trace = [](const QString& line) {
        const int level = core::IsCmdLineParam(QStringLiteral("1")) ? 1 : -1;
        core::DebugWriteLn(core::DebugFile(), level, line);
    };
    return env;
}

void InstallAlarmServices() {
    static TLinkAlarmLog log;
    static TLinkVoltageAlarms voltage;
    zlink::SetAlarmLog(&log);
    zlink::SetVoltageAlarms(&voltage);
}

}  // namespace monitor
