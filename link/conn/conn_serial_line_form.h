#pragma once
// The settings row of the connection window's serial line: the kind of line, its port, the
// PC's own address on it, the radio's key-up delay and the modem's number; the port's
// line settings through the setup dialog.

#include "link/conn/conn_serial_line.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zlink {

class TSerialLinePanel : public QWidget {
    Q_OBJECT
public:
    explicit TSerialLinePanel(QWidget* parent = nullptr);
    void SetOptions(const TSerialLineOptions& o);
    TSerialLineOptions Options() const;
    // While the line is in use its settings are shown, not changed.
    void SetLocked(bool locked);

    QComboBox* Kind() const { return kind_; }
    QComboBox* Device() const { return device_; }
    QSpinBox* Address() const { return address_; }
    QLineEdit* Phone() const { return phone_; }
    QPushButton* SetupButton() const { return setup_; }

private:
    void UpdateKind();

    TSerialLineOptions opts_;
    QComboBox* kind_ = nullptr;
    QComboBox* device_ = nullptr;
    QSpinBox* address_ = nullptr;
    QLabel* keyUpLabel_ = nullptr;
    QSpinBox* keyUp_ = nullptr;
    QLabel* phoneLabel_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLabel* dialLabel_ = nullptr;
    QComboBox* dialMode_ = nullptr;
    QPushButton* setup_ = nullptr;
};

}  // namespace zlink
