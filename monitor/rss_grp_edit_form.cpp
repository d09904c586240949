#include "monitor/rss_grp_edit_form.h"

#include "monitor/alarm_texts.h"
#include "settings/names_texts.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace monitor {

namespace {

// The stored colour is 0x00BBGGRR.
QColor RowColour(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr TAlarmText kSpinLabels[8] = {atGrpTimeInterval, atGrpCriticalCount, atGrpPreHistory, atGrpPostHistory,
                                       atGrpAlarmThr,     atGrpCrashThr,      atGrpMK104Thr,   atGrpMK104Time};

}  // namespace

TRSSGrpEditForm::TRSSGrpEditForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TRSSGrpEditForm"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    asskFlag_ = new QRadioButton(app::GlbText(app::txtASSK));
    lssFlag_ = new QRadioButton(app::GlbText(app::txtLSS));
    grid->addWidget(asskFlag_, 0, 0);
    grid->addWidget(lssFlag_, 0, 1);
    for (int i = 0; i < 8; ++i) {
        const TGroupParamRange& r = kGroupParamRanges[i];
        spins_[i] = new QSpinBox;
        spins_[i]->setRange(r.lo, r.hi);
        grid->addWidget(new QLabel(AlarmText(kSpinLabels[i])), 1 + i, 0);
        grid->addWidget(spins_[i], 1 + i, 1);
    }
    mk104Use_ = new QCheckBox(AlarmText(atGrpUse));
    grid->addWidget(mk104Use_, 8, 2);
    top->addLayout(grid);

    list_ = new QTreeWidget;
    list_->setRootIsDecorated(false);
    QStringList cols{app::GlbText(app::txtSSR), AlarmText(atGrpColKey)};
    for (int i = 1; i <= 3; ++i)
        cols << AlarmText(atGrpColFactor) + QStringLiteral(" %1").arg(i);
    for (int i = 1; i <= 3; ++i)
        cols << AlarmText(atGrpColThr) + QStringLiteral(" %1").arg(i);
    cols << AlarmText(atGrpColPoint) << AlarmText(atGrpColATS);
    list_->setHeaderLabels(cols);
    const QFontMetrics fm(font());
    const int wide[10] = {5, 3, 8, 8, 8, 8, 8, 8, 6, 6};
    for (int i = 0; i < 10; ++i)
        list_->header()->resizeSection(i, fm.horizontalAdvance(QString(wide[i], 'W')));
    top->addWidget(list_);
}

void TRSSGrpEditForm::LoadGroup(int index, const QString& name) {
    const TRSSGroup g = monitor::LoadGroup(index, name);
    index_ = index;
    setWindowTitle(name);
    list_->clear();
    for (const TGroupRow& row : g.rows) {
        QStringList texts;
        for (int i = 0; i < gfColor; ++i)
            texts << row[i];
        auto* item = new QTreeWidgetItem(texts);
        item->setData(0, Qt::UserRole, row[gfColor]);
        const QColor back = RowColour(GroupRowColor(row));
        for (int c = 0; c < gfColor; ++c) {
            item->setBackground(c, back);
            item->setForeground(c, palette().color(c == 0 ? QPalette::Window : QPalette::Highlight));
        }
        list_->addTopLevelItem(item);
    }
    asskFlag_->setChecked(g.IsASSK());
    lssFlag_->setChecked(!g.IsASSK());
    for (int i = 0; i < 8; ++i)
        spins_[i]->setValue(g.params.*kGroupParamRanges[i].field);
    mk104Use_->setChecked(g.params.ASSKMK104TimeUse != 0);
}

void TRSSGrpEditForm::GetGroupParams(TRSSGroupParams* params) const {
    if (!params)
        return;
    params->ASSK = asskFlag_->isChecked() ? -1 : 0;
    for (int i = 0; i < 8; ++i)
        params->*kGroupParamRanges[i].field = spins_[i]->value();
    params->ASSKMK104TimeUse = mk104Use_->isChecked() ? -1 : 0;
}

TRSSGroup TRSSGrpEditForm::Group() const {
    TRSSGroup g;
    g.name = windowTitle();
    g.index = index_;
    GetGroupParams(&g.params);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = list_->topLevelItem(i);
        TGroupRow row;
        for (int c = 0; c < gfColor; ++c)
            row[c] = it->text(c);
        row[gfColor] = it->data(0, Qt::UserRole).toString();
        g.rows.push_back(std::move(row));
    }
    return g;
}

}  // namespace monitor
