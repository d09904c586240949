#include "link/conn/conn_scenario_form.h"

#include "platform/paths.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zlink {

TScenarioPanel::TScenarioPanel(TScenarioModel::TTarget target, QWidget* parent)
    : QWidget(parent), model_(std::move(target)) {
    setObjectName(QStringLiteral("ScenarioPanel"));
    show_ = new QPushButton(QStringLiteral("v"), this);
    show_->setObjectName(QStringLiteral("ShowScenarioBtn"));
    show_->setFixedWidth(show_->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 12);
    grid_ = new QTableWidget(1, scColumns, this);
    grid_->setObjectName(QStringLiteral("ScenarioGrid"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    if (!QFontDatabase::hasFamily(mono.family()))
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    grid_->setFont(mono);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    const QFontMetrics fm(mono);
    const int pad = 10;
    grid_->setColumnWidth(scDest, fm.horizontalAdvance(QStringLiteral("WWW.WWW.WWW.WWW:WWWWW")) + pad);
    grid_->setColumnWidth(scCommand, fm.horizontalAdvance(QStringLiteral("0xWWWW")) + pad);
    grid_->setColumnWidth(scAnswer, fm.horizontalAdvance(QStringLiteral("W")) + pad);
    grid_->setColumnWidth(scBroadcast, fm.horizontalAdvance(QStringLiteral("W")) + pad);
    grid_->horizontalHeader()->setSectionResizeMode(scWords, QHeaderView::Stretch);

    tools_ = new QWidget(this);
    tools_->setObjectName(QStringLiteral("ScenarioToolBar"));
    auto* tl = new QVBoxLayout(tools_);
    tl->setContentsMargins(0, 0, 0, 0);
    auto tool = [this, tl](const QString& text, const char* name) {
        auto* b = new QToolButton(tools_);
        b->setText(text);
        b->setObjectName(QLatin1String(name));
        tl->addWidget(b);
        return b;
    };
    runRow_ = tool(QStringLiteral(">"), "btnScRunRow");
    runAll_ = tool(QStringLiteral(">>"), "btnScRunAll");
    load_ = tool(ScText(stLoad), "btnScLoad");
    save_ = tool(ScText(stSave), "btnScSave");
    tl->addStretch(1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ScStatusStr"));

    auto* row = new QHBoxLayout;
    row->addWidget(grid_, 1);
    row->addWidget(tools_);
    auto* right = new QVBoxLayout;
    right->addLayout(row, 1);
    right->addWidget(status_);
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->addLayout(right, 1);
    top->addWidget(show_, 0, Qt::AlignTop | Qt::AlignRight);

    connect(show_, &QPushButton::clicked, this, &TScenarioPanel::ToggleExpanded);
    connect(grid_, &QTableWidget::cellChanged, this, &TScenarioPanel::OnCellChanged);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
        if (c == scAnswer || c == scBroadcast)
            model_.ToggleFlag(r, c);
    });
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (!filling_ && r >= 0)
            model_.SelectRow(r);
    });
    connect(runRow_, &QToolButton::clicked, this, [this] { model_.SendRow(grid_->currentRow()); });
    connect(runAll_, &QToolButton::clicked, this, [this] { model_.RunAll(); });
    connect(load_, &QToolButton::clicked, this, &TScenarioPanel::OnLoad);
    connect(save_, &QToolButton::clicked, this, &TScenarioPanel::OnSave);
    connect(&model_, &TScenarioModel::CellsChanged, this, &TScenarioPanel::Refill);
    connect(&model_, &TScenarioModel::StatusChanged, status_, &QLabel::setText);
    connect(&model_, &TScenarioModel::ButtonsChanged, this, [this](bool on) {
        runRow_->setEnabled(on);
        runAll_->setEnabled(on);
    });
    connect(&model_, &TScenarioModel::RowSelected, this, [this](int r) {
        filling_ = true;
        grid_->selectRow(r);
        filling_ = false;
    });
    Refill();
    // Collapsed at start: the button alone.
    grid_->hide();
    tools_->hide();
    status_->hide();
}

TScenarioPanel::~TScenarioPanel() { model_.Stop(); }

bool TScenarioPanel::Expanded() const { return grid_->isVisibleTo(this); }

void TScenarioPanel::ToggleExpanded() {
    const bool expand = !Expanded();
    grid_->setVisible(expand);
    tools_->setVisible(expand);
    status_->setVisible(expand);
    show_->setText(expand ? QStringLiteral("^") : QStringLiteral("v"));
    emit ExpandedChanged(expand);
}

void TScenarioPanel::Refill() {
    filling_ = true;
    const int current = grid_->currentRow();
    grid_->setRowCount(model_.RowCount());
    for (int r = 0; r < model_.RowCount(); ++r)
        for (int c = 0; c < scColumns; ++c) {
            QTableWidgetItem* it = grid_->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                grid_->setItem(r, c, it);
            }
            it->setText(model_.Cell(r, c));
            // The two flag columns are switched by a double click, never typed into.
            if (c == scAnswer || c == scBroadcast)
                it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            it->setTextAlignment(c == scAnswer || c == scBroadcast ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        }
    if (current >= 0 && current < grid_->rowCount())
        grid_->setCurrentCell(current, grid_->currentColumn() < 0 ? 0 : grid_->currentColumn());
    filling_ = false;
}

void TScenarioPanel::OnCellChanged(int row, int col) {
    if (filling_ || col > scWords)
        return;
    model_.SetCell(row, col, grid_->item(row, col)->text());
}

void TScenarioPanel::LoadFrom(const QString& path) { model_.Load(path); }

void TScenarioPanel::SaveTo(const QString& path) { model_.Save(path); }

void TScenarioPanel::OnLoad() {
    if (folder_.isEmpty())
        folder_ = platform::ProgramDir();
    const QString path = QFileDialog::getOpenFileName(this, ScText(stLoad), folder_, ScText(stFilter));
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    LoadFrom(path);
}

void TScenarioPanel::OnSave() {
    if (folder_.isEmpty())
        folder_ = platform::ProgramDir();
    QFileDialog d(this, ScText(stSave), folder_, ScText(stFilter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("txt"));
    d.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return;
    const QString path = d.selectedFiles().front();
    folder_ = QFileInfo(path).absolutePath();
    SaveTo(path);
}

}  // namespace zlink
