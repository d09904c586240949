#pragma once
// The serial port's setup dialog: a thin form over TComSetupModel. The port list offers the
// serial ports the system reports; any device path can be typed in.

#include "link/transport/com_setup.h"

#include <QDialog>

class QComboBox;
class QLabel;

namespace zlink {

class TComSetupDialog : public QDialog {
    Q_OBJECT
public:
    // deviceEditable: the port may be changed (the connection window's serial line); a port
    // already open keeps its device.
    TComSetupDialog(const TComPortParams& cfg, bool deviceEditable, QWidget* parent = nullptr);
    TComPortParams Result() const { return model_.Apply(); }
    TComSetupModel& Model() { return model_; }
    QComboBox* Device() const { return device_; }
    QComboBox* Rate() const { return rate_; }
    QComboBox* Bits() const { return bits_; }
    QComboBox* Parity() const { return parity_; }
    QComboBox* StopBits() const { return stop_; }
    QComboBox* Flow() const { return flow_; }
    QLabel* Error() const { return error_; }

    void accept() override;

private:
    void Take();

    TComSetupModel model_;
    QComboBox* device_ = nullptr;
    QComboBox* rate_ = nullptr;
    QComboBox* bits_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* stop_ = nullptr;
    QComboBox* flow_ = nullptr;
    QLabel* error_ = nullptr;
};

// Runs the dialog modally; true with cfg changed when the operator confirmed.
bool ExecComSetupDialog(QWidget* parent, TComPortParams& cfg, bool deviceEditable);
// Installs the dialog as the serial ports' setup dialog (the program does at start).
void InstallComSetupDialog();

}  // namespace zlink
