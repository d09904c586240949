#pragma once
// The transport host's window: pages for the clients, the message lines and the packet
// traces, with the trace switches and test sends. It only shows the host's state and passes
// the operator's choices on.

#include "link/transport/transport_host.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTimer;

namespace zlink {

class TUDPDebugWinForm : public QWidget {
    Q_OBJECT
public:
    explicit TUDPDebugWinForm(TUDPDebugWin* host, QWidget* parent = nullptr);
    TUDPDebugWin* Host() const { return host_; }
    QPlainTextEdit* Memo(TMemo m) const { return memos_[static_cast<size_t>(m)]; }
    QListWidget* ClientList() const { return clients_; }
    QLabel* PortNameLabel() const { return portName_; }
    // The modem console (modem ports only): none otherwise.
    QComboBox* ModemCommand() const { return modemCommand_; }
    // Sends the console's text as one AT command and keeps it in the box's history when new.
    bool SendModemCommand(const QString& text);
    void StartTestArray(bool withReceipt);
    void StopTestArray();
    bool TestArrayRunning() const;
    QString StatisticsText() const;

protected:
    // A double click on the port name stops a running array test.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RefreshClients();
    void RefreshMemo(int memo);
    void ApplyOptions();
    void ApplyTestAddress();

    TUDPDebugWin* host_;
    QTabWidget* tabs_ = nullptr;
    QListWidget* clients_ = nullptr;
    std::array<QPlainTextEdit*, mMemoCount> memos_{};
    QCheckBox* messageTrace_ = nullptr;
    std::array<QCheckBox*, 5> messageBoxes_{};
    QCheckBox* packetTrace_ = nullptr;
    std::array<QCheckBox*, 6> packetBoxes_{};
    QCheckBox* time_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLabel* portName_ = nullptr;
    QComboBox* modemCommand_ = nullptr;
    QTimer* arrayTimer_ = nullptr;
    bool arrayWithReceipt_ = false;
};

}  // namespace zlink
