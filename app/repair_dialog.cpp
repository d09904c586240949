#include "app/repair_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <set>

#include "records/tool_texts.h"

namespace app {

using namespace records;

TRSSFileRepairDlg::TRSSFileRepairDlg(const QStringList& files, QWidget* parent) : QDialog(parent), model_(files) {
    setObjectName(QStringLiteral("TRSSFileRepairDlg"));
    setWindowTitle(RpText(rpCaption));
    auto* top = new QVBoxLayout(this);
    FileGrid = new QTableWidget(0, 4, this);
    FileGrid->setObjectName(QStringLiteral("FileGrid"));
    FileGrid->horizontalHeader()->hide();
    FileGrid->verticalHeader()->hide();
    FileGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileGrid->setWordWrap(false);
    FileGrid->setTextElideMode(Qt::ElideMiddle);
    top->addWidget(FileGrid, 1);
    auto* buttons = new QHBoxLayout;
    RepairBtn = new QPushButton(RpText(rpRepair), this);
    RepairBtn->setObjectName(QStringLiteral("RepairBtn"));
    RepairAllBtn = new QPushButton(RpText(rpRepairAll), this);
    RepairAllBtn->setObjectName(QStringLiteral("RepairAllBtn"));
    CloseBtn = new QPushButton(RpText(rpClose), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    for (QPushButton* b : {RepairBtn, RepairAllBtn, CloseBtn}) b->setAutoDefault(false);
    buttons->addWidget(RepairBtn);
    buttons->addWidget(RepairAllBtn);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    top->addLayout(buttons);
    connect(RepairBtn, &QPushButton::clicked, this, [this] { RepairRows(false); });
    connect(RepairAllBtn, &QPushButton::clicked, this, [this] { RepairRows(true); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // A click selects its row (also the row already selected); the keyboard's moves do too.
    // (A press moves the current cell before it reports itself: that move is the press's.)
    // The second click of a double click is a press too. The grid's first current cell,
    // given when it takes the focus, is nobody's selection.
    connect(FileGrid, &QTableWidget::cellPressed, this, [this](int row, int) { SelectRow(row); });
    connect(FileGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { SelectRow(row); });
    connect(FileGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int oldRow, int) {
        if (row >= 0 && oldRow >= 0 && row != oldRow && !(QApplication::mouseButtons() & Qt::LeftButton))
            SelectRow(row);
    });
    resize(900, 320);
    Fill();
}

void TRSSFileRepairDlg::SelectRow(int row) {
    model_.Select(row);
    FillRow(row);
}

void TRSSFileRepairDlg::FillRow(int row) {
    if (row < 0 || row >= static_cast<int>(model_.Rows().size()))
        return;
    const TRepairRow& r = model_.Rows()[static_cast<size_t>(row)];
    const QString texts[4] = {r.Path, r.Values, r.Result, r.ChosenText()};
    for (int c = 0; c < 4; ++c) {
        QTableWidgetItem* it = FileGrid->item(row, c);
        if (!it) {
            it = new QTableWidgetItem;
            FileGrid->setItem(row, c, it);
        }
        it->setText(texts[c]);
        it->setTextAlignment(c == 1 || c == 3 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        if (c == 3)
            it->setToolTip(r.CandidateList().trimmed());
    }
    FileGrid->item(row, 0)->setData(Qt::UserRole, static_cast<qlonglong>(r.Size));
    FileGrid->item(row, 2)->setData(Qt::UserRole, r.Kind);
    FileGrid->item(row, 3)->setData(Qt::UserRole, r.PackedChoice());
}

void TRSSFileRepairDlg::Fill() {
    FileGrid->setRowCount(static_cast<int>(model_.Rows().size()));
    for (int i = 0; i < FileGrid->rowCount(); ++i) FillRow(i);
}

void TRSSFileRepairDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    int bar = FileGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FileGrid);
    if (bar <= 0)
        bar = 24;
    const int client = FileGrid->width() - 2 * FileGrid->frameWidth();
    const int w = std::max(40, (client - bar) / 3);
    FileGrid->setColumnWidth(0, w);
    FileGrid->setColumnWidth(1, w / 2);
    FileGrid->setColumnWidth(2, w);
    FileGrid->setColumnWidth(3, w / 2);
}

void TRSSFileRepairDlg::RepairRows(bool all) {
    std::vector<int> rows;
    if (all) {
        for (int i = 0; i < static_cast<int>(model_.Rows().size()); ++i) rows.push_back(i);
    } else {
        std::set<int> picked;
        for (const QModelIndex& i : FileGrid->selectionModel()->selectedRows()) picked.insert(i.row());
        if (picked.empty() && FileGrid->currentRow() >= 0)
            picked.insert(FileGrid->currentRow());
        rows.assign(picked.begin(), picked.end());
    }
    TRepairUi ui;
    ui.confirmCut = [this](const QString& text) {
        const int a = askCut ? askCut(text)
                             : QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                                     QMessageBox::No);
        return a == QMessageBox::Yes;
    };
    ui.message = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    try {
        model_.Repair(rows, ui);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
    Fill();
}

bool ExecuteFileRepairDlg(const QStringList& files, QWidget* parent) {
    if (files.isEmpty())
        return false;
    TRSSFileRepairDlg d(files, parent);
    d.exec();
    return d.Model().Repaired();
}

}  // namespace app
