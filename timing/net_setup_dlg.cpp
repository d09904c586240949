#include "timing/net_setup_dlg.h"

#include "link/conn/conn_manager.h"
#include "settings/settings_glb.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace timing {

namespace {
QPointer<TRSSNetSetupForm> gOpen;
}

TRSSNetSetupForm::TRSSNetSetupForm(TNetSetupEnv env, std::unique_ptr<IPinger> pinger, QWidget* parent)
    : QDialog(parent), model_(std::move(env), std::move(pinger)) {
    setObjectName(QStringLiteral("RSSNetSetupForm"));
    setWindowTitle(model_.Caption());
    auto* top = new QVBoxLayout(this);
    auto* heads = new QHBoxLayout;
    heads->addSpacing(60);
    heads->addWidget(new QLabel(model_.RSSHeader()), 2);
    heads->addWidget(new QLabel(model_.NewHeader()), 2);
    top->addLayout(heads);
    grid_ = new QTableWidget(0, NetColCount);
    grid_->setObjectName(QStringLiteral("IPGrid"));
    QStringList headers;
    for (int c = 0; c < NetColCount; ++c)
        headers << model_.Header(c);
    grid_->setHorizontalHeaderLabels(headers);
    grid_->verticalHeader()->hide();
    grid_->setColumnWidth(ncUse, 26);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top->addWidget(grid_, 2);
    auto* range = new QHBoxLayout;
    start_ = new QSpinBox;
    start_->setObjectName(QStringLiteral("IPStartStr"));
    stop_ = new QSpinBox;
    stop_->setObjectName(QStringLiteral("IPStopStr"));
    for (QSpinBox* s : {start_, stop_})
        s->setRange(1, 240);
    top->addLayout(range);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("StatusLbl"));
    top->addWidget(status_);
    console_ = new QPlainTextEdit;
    console_->setObjectName(QStringLiteral("ConsoleMemo"));
    console_->setReadOnly(true);
    console_->setMaximumBlockCount(2000);
    top->addWidget(console_, 1);
    auto* bl = new QHBoxLayout;
    close_ = new QPushButton;
    close_->setObjectName(QStringLiteral("CloseBtn"));
    close_->setDefault(true);
    closeConnect_ = new QPushButton;
    closeConnect_->setObjectName(QStringLiteral("CloseConnectBtn"));
    bl->addStretch(1);
    bl->addWidget(closeConnect_);
    bl->addWidget(close_);
    top->addLayout(bl);
    resize(760, 520);
    range->addWidget(new QLabel(model_.RangeText(true)));
    range->addWidget(start_);
    range->addWidget(new QLabel(model_.RangeText(false)));
    range->addWidget(stop_);
    range->addStretch(1);
    close_->setText(model_.CloseText(false));
    closeConnect_->setText(model_.CloseText(true));

    model_.onChanged = [this] { Update(); };
    model_.onError = [this](const QString& t) { QMessageBox::critical(this, windowTitle(), t); };
    model_.Pinger().onLine = [this](const QString& l) { console_->appendPlainText(l); };
    connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) { model_.ClickCell(r, c); });
    auto rangeChanged = [this] {
        if (!updating_)
            model_.SetRange(start_->value(), stop_->value());
    };
    connect(start_, &QSpinBox::valueChanged, this, rangeChanged);
    connect(stop_, &QSpinBox::valueChanged, this, rangeChanged);
    connect(close_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(closeConnect_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    Update();
}

TRSSNetSetupForm::~TRSSNetSetupForm() {
    model_.onChanged = nullptr;
    model_.Pinger().onLine = nullptr;
}

void TRSSNetSetupForm::Update() {
    updating_ = true;
    grid_->setRowCount(model_.RowCount());
    for (int r = 0; r < model_.RowCount(); ++r)
        for (int c = 0; c < NetColCount; ++c) {
            QTableWidgetItem* it = grid_->item(r, c);
            if (!it)
                grid_->setItem(r, c, it = new QTableWidgetItem);
            it->setText(model_.Row(r)[size_t(c)]);
        }
    start_->setValue(model_.RangeStart());
    stop_->setValue(model_.RangeStop());
    status_->setText(model_.Status());
    close_->setEnabled(model_.CloseEnabled());
    closeConnect_->setEnabled(model_.CloseConnectEnabled());
    start_->setEnabled(model_.RangeEnabled());
    stop_->setEnabled(model_.RangeEnabled());
    updating_ = false;
}

void TRSSNetSetupForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    model_.RequestBuild();
}

void TRSSNetSetupForm::closeEvent(QCloseEvent* e) {
    if (!model_.CloseEnabled())
        return e->ignore();
    QDialog::closeEvent(e);
}

void TRSSNetSetupForm::reject() {
    if (model_.CloseEnabled())
        QDialog::reject();
}

bool ExecuteNetSetup(std::vector<QStringList>& rows, bool& adapterChosen) {
    if (gOpen || !app::GlbDlg() || !zlink::RSSConnForm())
        return false;
    TNetSetupEnv env = ProgramNetSetupEnv();
    TRSSNetSetupForm* form = nullptr;
    env.choose = [&form](const QString& caption, const QString& prompt, const QStringList& items) {
        bool ok = false;
        const QString item = QInputDialog::getItem(form, caption, prompt, items, 0, false, &ok);
        return ok ? int(items.indexOf(item)) : -1;
    };
    TRSSNetSetupForm dlg(env, std::make_unique<TSystemPinger>());
    form = &dlg;
    gOpen = &dlg;
    dlg.Model().LoadGrid(rows);
    const int result = dlg.exec();
    rows = dlg.Model().SaveGrid();
    adapterChosen = dlg.Model().AdapterChosen();
    return result == QDialog::Accepted;
}

void AbortNetSetup() {
    if (gOpen && app::GlbDlg())
        gOpen->Model().Stop();
}

bool NetSetupOpen() { return !gOpen.isNull(); }

}  // namespace timing
