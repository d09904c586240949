#include "pages/sync_start_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pages {

TSyncStartDlg::TSyncStartDlg(TSyncStart& run, QWidget* parent) : QDialog(parent), run_(run) {
    setObjectName(QStringLiteral("TSyncStartDlg"));
    setWindowTitle(run.Caption());
    auto* v = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLbl"));
    status_->setWordWrap(true);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("StatusProgress"));
    progress_->hide();
    v->addWidget(status_);
    v->addWidget(progress_);
    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(run.StartText(), this);
    start_->setObjectName(QStringLiteral("StartBtn"));
    askStatus_ = new QPushButton(run.StatusButtonText(), this);
    askStatus_->setObjectName(QStringLiteral("AskStatusBtn"));
    ok_ = new QPushButton(run.CloseText(), this);
    ok_->setObjectName(QStringLiteral("OKBtn"));
    start_->setAutoDefault(false);
    askStatus_->setAutoDefault(false);
    buttons->addWidget(start_);
    buttons->addWidget(askStatus_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    v->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, [this] { run_.StartPass(); });
    connect(askStatus_, &QPushButton::clicked, this, [this] { run_.AskStatusAgain(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    run_.onChanged = [this] { Update(); };
    run_.onMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("SyncStartClosing"));
        box.exec();
    };
    Update();
}

void TSyncStartDlg::Update() {
    status_->setText(run_.StatusText());
    start_->setEnabled(run_.StartEnabled());
    askStatus_->setEnabled(run_.StatusEnabled());
    progress_->setMaximum(std::max(run_.ProgressMax(), 1));
    progress_->setValue(run_.ProgressPos());
    progress_->setVisible(run_.ProgressVisible());
}

void TSyncStartDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Showing the window starts the first pass.
    if (!shown_) {
        shown_ = true;
        run_.StartPass();
    }
}

void InstallSyncStartDialog() {
    SetSyncStartShower([](TSyncStart& run) {
        TSyncStartDlg dlg(run);
        dlg.exec();
        run.onChanged = {};
        run.onMessage = {};
    });
}

}  // namespace pages
