#include "link/transport/com_setup_dialog.h"

#include "link/transport/port_serial.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace zlink {

TComSetupDialog::TComSetupDialog(const TComPortParams& cfg, bool deviceEditable, QWidget* parent)
    : QDialog(parent), model_(cfg) {
    setObjectName(QStringLiteral("ComSetupDialog"));
    setWindowTitle(ComText(ctxDialogCaption));
    auto* form = new QFormLayout;
    device_ = new QComboBox(this);
    device_->setEditable(true);
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        device_->addItem(p.systemLocation());
    device_->setCurrentText(model_.device);
    device_->setEnabled(deviceEditable);
    rate_ = new QComboBox(this);
    for (uint32_t r : TComSetupModel::Rates())
        rate_->addItem(QString::number(r), r);
    if (rate_->findData(model_.baud) < 0)
        rate_->addItem(QString::number(model_.baud), model_.baud);  // shown as it is, refused on OK
    rate_->setCurrentIndex(rate_->findData(model_.baud));
    bits_ = new QComboBox(this);
    for (int b = 5; b <= 8; ++b)
        bits_->addItem(QString::number(b), b);
    bits_->setCurrentIndex(bits_->findData(model_.bits));
    parity_ = new QComboBox(this);
    parity_->addItems(TComSetupModel::ParityNames());
    parity_->setCurrentIndex(model_.parity);
    stop_ = new QComboBox(this);
    stop_->addItems(TComSetupModel::StopBitNames());
    stop_->setCurrentIndex(model_.stopBits);
    flow_ = new QComboBox(this);
    flow_->addItems(TComSetupModel::FlowNames());
    flow_->setCurrentIndex(model_.flow);
    form->addRow(ComText(ctxPort), device_);
    form->addRow(ComText(ctxBaud), rate_);
    form->addRow(ComText(ctxBits), bits_);
    form->addRow(ComText(ctxParity), parity_);
    form->addRow(ComText(ctxStopBits), stop_);
    form->addRow(ComText(ctxFlow), flow_);
    error_ = new QLabel(this);
    error_->setStyleSheet(QStringLiteral("color: #b00000"));
    error_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TComSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TComSetupDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(error_);
    v->addWidget(buttons);
}

void TComSetupDialog::Take() {
    model_.device = device_->currentText();
    model_.baud = rate_->currentData().toUInt();
    model_.bits = bits_->currentData().isValid() ? bits_->currentData().toInt() : 0;
    model_.parity = parity_->currentIndex();
    model_.stopBits = stop_->currentIndex();
    model_.flow = flow_->currentIndex();
}

void TComSetupDialog::accept() {
    Take();
    const QString why = model_.Validate();
    if (!why.isEmpty()) {
        error_->setText(why);
        error_->show();
        return;
    }
    QDialog::accept();
}

bool ExecComSetupDialog(QWidget* parent, TComPortParams& cfg, bool deviceEditable) {
    TComSetupDialog d(cfg, deviceEditable, parent);
    if (d.exec() != QDialog::Accepted)
        return false;
    cfg = d.Result();
    return true;
}

void InstallComSetupDialog() {
    SetComSetupDialog([](QObject* parent, TComPortParams& cfg) {
        return ExecComSetupDialog(qobject_cast<QWidget*>(parent), cfg, false);
    });
}

}  // namespace zlink
