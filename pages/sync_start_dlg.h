#pragma once
// The synchronous-start window over its run (sync_start.h): the status line, the progress
// bar and the Start/Stop, Status and Close buttons.

#include "pages/sync_start.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pages {

class TSyncStartDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSyncStartDlg(TSyncStart& run, QWidget* parent = nullptr);

    QLabel* StatusLbl() const { return status_; }
    QProgressBar* StatusProgress() const { return progress_; }
    QPushButton* StartBtn() const { return start_; }
    QPushButton* AskStatusBtn() const { return askStatus_; }
    QPushButton* OKBtn() const { return ok_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Update();

    TSyncStart& run_;
    bool shown_ = false;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* start_;
    QPushButton* askStatus_;
    QPushButton* ok_;
};

// Makes ShowSyncStartDlg show this window (once is enough).
void InstallSyncStartDialog();

}  // namespace pages
