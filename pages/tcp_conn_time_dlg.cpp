#include "pages/tcp_conn_time_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pages {

TTCPConnTimeDlg::TTCPConnTimeDlg(const QStringList& recorders, double& connTime, std::function<QDateTime()> now,
                                 QWidget* parent)
    : QDialog(parent), model_(recorders, connTime, std::move(now)) {
    setObjectName(QStringLiteral("TTCPConnTimeDlg"));
    setWindowTitle(model_.Caption());
    auto* v = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("RSSList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({model_.RecorderHeader(), model_.StateHeader()});
    v->addWidget(list_, 1);
    auto* line = new QHBoxLayout;
    auto* lbl = new QLabel(model_.EditLabel(), this);
    lbl->setObjectName(QStringLiteral("TCPConnTimeLbl"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("TCPConnTimeStr"));
    edit_->setInputMask(QStringLiteral("00/00/0000 00:00:00;_"));
    set_ = new QPushButton(this);
    set_->setObjectName(QStringLiteral("SetTCPConnTimeBtn"));
    set_->setAutoDefault(false);
    line->addWidget(lbl);
    line->addWidget(edit_, 1);
    line->addWidget(set_);
    v->addLayout(line);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLbl"));
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->addWidget(status_);
    warning_ = new QLabel(model_.Warning(), this);
    warning_->setObjectName(QStringLiteral("WarningLbl"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    v->addWidget(warning_);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("OKBtn"));
    cancel_ = new QPushButton(model_.CancelText(), this);
    cancel_->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);
    for (const auto& r : model_.Rows())
        new QTreeWidgetItem(list_, QStringList{r.text, r.state});
    edit_->setText(model_.EditText());

    connect(set_, &QPushButton::clicked, this, [this] {
        model_.SetEditText(edit_->text());
        model_.SetClick(true);
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    model_.onChanged = [this] { Update(); };
    model_.onError = [this](const QString& text) {
        Update();
        QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ConnTimeError"));
        box.exec();
    };
    Update();
}

void TTCPConnTimeDlg::Update() {
    const auto& rows = model_.Rows();
    for (int i = 0; i < list_->topLevelItemCount() && i < int(rows.size()); ++i)
        list_->topLevelItem(i)->setText(1, rows[size_t(i)].state);
    if (edit_->text() != model_.EditText())
        edit_->setText(model_.EditText());
    const bool editing = model_.Editing();
    set_->setText(model_.ButtonText());
    set_->setEnabled(model_.SetEnabled());
    edit_->setEnabled(editing);
    ok_->setEnabled(editing);
    cancel_->setEnabled(editing);
    status_->setText(model_.StatusText());
}

bool ExecuteTCPConnTimeDlg(const QStringList& recorders, double& connTime) {
    TTCPConnTimeDlg dlg(recorders, connTime);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok)
        dlg.Model().Accept();
    return ok;
}

}  // namespace pages
