#include "monitor/geo_form.h"

#include "core/cmdline.h"
#include "monitor/alarm_indicator_form.h"
#include "monitor/map_form.h"
#include "monitor/rss_alarm_form.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace monitor {

namespace {
TRSSGeoForm* g_geo = nullptr;

TGeoTable::TEnv ProgramGeoEnv() {
    TGeoTable::TEnv e;
    e.AddSuperAlarm = [](const QString& t) { return monitor::AddSuperAlarm(t, 0); };
    e.RemoveSuperAlarm = [](int tag) { monitor::RemoveSuperAlarm(tag, 0); };
    e.AddAlarm = [](const QString& station, const QString& event) {
        if (TRSSAlarmForm* f = RSSAlarmForm()) {
            QString summary;
            const auto& now = f->Model().Env().Now;
            f->AddAlarm(station, event, now ? now() : 0.0, QString(), false, summary);
        }
    };
    e.RefreshMaps = [] {
        if (TRSSMapForm* m = RSSMapForm())
            m->RefreshMaps();
    };
    return e;
}
}  // namespace

TRSSGeoForm::TRSSGeoForm(QWidget* parent) : QWidget(parent), table_(ProgramGeoEnv()) {
    setWindowTitle(WatchText(wtGeoCaption));
    setObjectName(QStringLiteral("RSSGeoForm"));
    auto* l = new QVBoxLayout(this);
    grid_ = new QTableWidget(0, gcColumnCount);
    grid_->setHorizontalHeaderLabels({QString(), WatchText(wtLatitude), WatchText(wtLongitude), WatchText(wtAltitude),
                                      WatchText(wtCoordTime), QString(), QString(), WatchText(wtPoint), QString(),
                                      QString()});
    grid_->verticalHeader()->hide();
    l->addWidget(grid_, 1);
    auto* panel = new QHBoxLayout;
    autoAccept_ = new QCheckBox(WatchText(wtAutoAccept));
    auto* apply = new QPushButton(WatchText(wtApplyClose));
    panel->addWidget(autoAccept_);
    panel->addStretch();
    panel->addWidget(apply);
    l->addLayout(panel);
    connect(apply, &QPushButton::clicked, this, &QWidget::close);
    connect(autoAccept_, &QCheckBox::toggled, this, [this](bool on) { table_.AcceptAuto = on; });
    connect(grid_, &QTableWidget::cellChanged, this, [this](int row, int col) {
        if (filling_)
            return;
        // The table's row 0 is the header row of the model.
        if (table_.Edit(false, static_cast<size_t>(row) + 1, col, grid_->item(row, col)->text()))
            ShowTable();
    });
    checkup_ = new QTimer(this);
    checkup_->setInterval(core::IsCmdLineParam(QStringLiteral("FastCheckup")) ? 60000 : 3600000);
    connect(checkup_, &QTimer::timeout, this, [this] {
        table_.CheckupTick();
        ShowTable();
    });
    resize(900, 300);
}

TRSSGeoForm::~TRSSGeoForm() { Save(); }

void TRSSGeoForm::Fill(const QStringList& recorders, const QStringList& points) {
    platform::RegistryKey reg(app::GetAppRegistryKey());
    table_.Fill(recorders, points, &reg, false);
    autoAccept_->setChecked(table_.AcceptAuto);
    ShowTable();
}

void TRSSGeoForm::ShowTable() {
    filling_ = true;
    const auto& rows = table_.Rows();
    grid_->setRowCount(rows.empty() ? 0 : static_cast<int>(rows.size()) - 1);
    if (!rows.empty()) {
        QStringList heads;
        for (int c = 0; c < gcColumnCount; ++c)
            heads << grid_->horizontalHeaderItem(c)->text();
        heads[0] = rows[0][gcRecorder];
        grid_->setHorizontalHeaderLabels(heads);
    }
    for (size_t r = 1; r < rows.size(); ++r)
        for (int c = 0; c < gcColumnCount; ++c) {
            auto* it = new QTableWidgetItem(rows[r][static_cast<size_t>(c)]);
            if (c != gcLatitude && c != gcLongitude && c != gcAltitude && c != gcPoint)
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            grid_->setItem(static_cast<int>(r) - 1, c, it);
        }
    grid_->resizeColumnsToContents();
    filling_ = false;
}

void TRSSGeoForm::Save() {
    platform::RegistryKey reg(app::GetAppRegistryKey());
    table_.Save(reg);
}

void TRSSGeoForm::closeEvent(QCloseEvent* e) {
    Save();
    checkup_->start();  // the checkup runs while the window is out of the operator's way
    if (TRSSMapForm* m = RSSMapForm())
        m->RefreshMaps();
    QWidget::closeEvent(e);
}

void TRSSGeoForm::showEvent(QShowEvent* e) {
    checkup_->stop();
    QWidget::showEvent(e);
}

TRSSGeoForm* RSSGeoForm() { return g_geo; }

TRSSGeoForm* ShowGeoForm() {
    if (!g_geo)
        g_geo = new TRSSGeoForm;
    QStringList recorders{WatchText(wtCamSSR)}, points{QString()};
    if (const app::TGlbDlg* d = app::GlbDlg()) {
        const app::TGroupLayerState s = d->GroupLayer();
        for (const auto& g : s.groups)
            for (const auto& row : g.rows)
                if (!recorders.contains(row[0])) {
                    recorders << row[0];
                    points << row[8];
                }
    }
    if (recorders.size() > 1)
        g_geo->Fill(recorders, points);
    g_geo->show();
    g_geo->raise();
    return g_geo;
}

std::vector<TRSSMapLabel> GeoMapLabels() { return g_geo ? g_geo->Table().BuildMapLabels() : std::vector<TRSSMapLabel>{}; }

void AcceptAutoCoordinates(int recorder, double latRad, double lonRad, double altitude) {
    if (g_geo && g_geo->Table().AcceptAutoCoordinates(app::DeviceNumberToStr(recorder), latRad, lonRad, altitude))
        g_geo->ShowTable();
}

void FreeRSSGeoForm() {
    delete g_geo;
    g_geo = nullptr;
}

}  // namespace monitor
