#pragma once
// "IP address setting": a thin form over TRSSNetSetupModel (net_setup_model.h) with the
// address table, the host range, the pings' output and the two close buttons.

#include "timing/net_setup_model.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace timing {

class TRSSNetSetupForm : public QDialog {
    Q_OBJECT
public:
    TRSSNetSetupForm(TNetSetupEnv env, std::unique_ptr<IPinger> pinger, QWidget* parent = nullptr);
    ~TRSSNetSetupForm() override;

    TRSSNetSetupModel& Model() { return model_; }
    QTableWidget* IPGrid() const { return grid_; }
    QPushButton* CloseBtn() const { return close_; }
    QPushButton* CloseConnectBtn() const { return closeConnect_; }
    QPlainTextEdit* Console() const { return console_; }
    QLabel* StatusLbl() const { return status_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Update();
    TRSSNetSetupModel model_;
    QLabel* status_;
    QTableWidget* grid_;
    QSpinBox *start_, *stop_;
    QPlainTextEdit* console_;
    QPushButton *close_, *closeConnect_;
    bool updating_ = false;
};

// rows: number, reported address, mask, lock mark (in); number, new address, new mask, lock
// mark, "+" (out). False at once when a dialog is open already or the settings or the
// connection window are missing; true for "Close and connect".
bool ExecuteNetSetup(std::vector<QStringList>& rows, bool& adapterChosen);
void AbortNetSetup();
bool NetSetupOpen();

}  // namespace timing
