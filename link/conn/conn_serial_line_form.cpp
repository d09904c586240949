#include "link/conn/conn_serial_line_form.h"

#include "link/transport/com_setup_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>

namespace zlink {

TSerialLinePanel::TSerialLinePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SerialLinePanel"));
    kind_ = new QComboBox(this);
    kind_->addItem(SlText(slKindSerial), 3);
    kind_->addItem(SlText(slKindRadio), 4);
    kind_->addItem(SlText(slKindModem), 5);
    device_ = new QComboBox(this);
    device_->setEditable(true);
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        device_->addItem(p.systemLocation());
    address_ = new QSpinBox(this);
    address_->setRange(1, 65535);
    keyUpLabel_ = new QLabel(SlText(slKeyUp), this);
    keyUp_ = new QSpinBox(this);
    keyUp_->setRange(0, 10000);
    phoneLabel_ = new QLabel(SlText(slPhone), this);
    phone_ = new QLineEdit(this);
    dialMode_ = new QComboBox(this);
    dialMode_->addItem(SlText(slDialTone), 0);
    dialMode_->addItem(SlText(slDialPulse), 1);
    dialMode_->addItem(SlText(slDialPlain), 2);
    dialMode_->addItem(SlText(slDialSignal), 3);
    setup_ = new QPushButton(SlText(slSetup), this);
    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(new QLabel(SlText(slKind), this), 0, 0);
    g->addWidget(kind_, 0, 1);
    g->addWidget(new QLabel(SlText(slPort), this), 0, 2);
    g->addWidget(device_, 0, 3);
    g->addWidget(setup_, 0, 4);
    g->addWidget(new QLabel(SlText(slAddress), this), 1, 0);
    g->addWidget(address_, 1, 1);
    g->addWidget(keyUpLabel_, 1, 2);
    g->addWidget(keyUp_, 1, 3);
    g->addWidget(phoneLabel_, 2, 0);
    g->addWidget(phone_, 2, 1);
    dialLabel_ = new QLabel(SlText(slDialMode), this);
    g->addWidget(dialLabel_, 2, 2);
    g->addWidget(dialMode_, 2, 3);
    g->setColumnStretch(3, 1);
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { UpdateKind(); });
    connect(setup_, &QPushButton::clicked, this, [this] {
        TSerialLineOptions o = Options();
        if (ExecComSetupDialog(this, o.port, true)) {
            opts_.port = o.port;
            device_->setCurrentText(QString::fromStdString(o.port.name));
        }
    });
    SetOptions(opts_);
}

void TSerialLinePanel::SetOptions(const TSerialLineOptions& o) {
    opts_ = o;
    kind_->setCurrentIndex(std::max(0, kind_->findData(o.kind)));
    device_->setCurrentText(QString::fromStdString(o.port.name));
    address_->setValue(static_cast<int>(o.ownAddress));
    keyUp_->setValue(o.keyUpMs);
    phone_->setText(QString::fromStdString(o.dialNumber));
    dialMode_->setCurrentIndex(std::max(0, dialMode_->findData(o.dialMode)));
    UpdateKind();
}

TSerialLineOptions TSerialLinePanel::Options() const {
    TSerialLineOptions o = opts_;
    o.kind = kind_->currentData().toInt();
    o.port.name = device_->currentText().trimmed().toStdString();
    o.ownAddress = static_cast<uint32_t>(address_->value());
    o.keyUpMs = keyUp_->value();
    o.dialNumber = phone_->text().trimmed().toStdString();
    o.dialMode = dialMode_->currentData().toInt();
    return o;
}

void TSerialLinePanel::SetLocked(bool locked) {
    for (QWidget* w : std::initializer_list<QWidget*>{kind_, device_, address_, keyUp_, phone_, dialMode_, setup_})
        w->setEnabled(!locked);
}

void TSerialLinePanel::UpdateKind() {
    const int kind = kind_->currentData().toInt();
    keyUpLabel_->setVisible(kind == 4);
    keyUp_->setVisible(kind == 4);
    for (QWidget* w : std::initializer_list<QWidget*>{phoneLabel_, phone_, dialLabel_, dialMode_})
        w->setVisible(kind == 5);
}

}  // namespace zlink
