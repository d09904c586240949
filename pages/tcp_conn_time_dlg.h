#pragma once
// The TCP connection-time window over its model (tcp_conn_times.h): the recorder list with
// each one's state, the masked time edit, Set/Break, the status line, the warning, OK and
// Cancel.

#include "pages/tcp_conn_times.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace pages {

class TTCPConnTimeDlg : public QDialog {
    Q_OBJECT
public:
    TTCPConnTimeDlg(const QStringList& recorders, double& connTime, std::function<QDateTime()> now = {},
                    QWidget* parent = nullptr);

    TTCPConnTimeModel& Model() { return model_; }
    QTreeWidget* RSSList() const { return list_; }
    QLineEdit* TCPConnTimeStr() const { return edit_; }
    QPushButton* SetTCPConnTimeBtn() const { return set_; }
    QLabel* StatusLbl() const { return status_; }
    QLabel* WarningLbl() const { return warning_; }
    QPushButton* OKBtn() const { return ok_; }
    QPushButton* CancelBtn() const { return cancel_; }

private:
    void Update();

    TTCPConnTimeModel model_;
    QTreeWidget* list_;
    QLineEdit* edit_;
    QPushButton* set_;
    QLabel* status_;
    QLabel* warning_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// True when closed with OK; connTime (ms since the epoch, 0 none) is the process-wide next
// connection time, set when a time was sent.
bool ExecuteTCPConnTimeDlg(const QStringList& recorders, double& connTime);

}  // namespace pages
