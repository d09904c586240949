#pragma once
// The time-service window: a thin form over TUUTVMainModel (uutv_model.h). The device's
// identification with search and connect, its GPS status and clock, the recorder table with
// its search and list, set and check, the connection window, the schedule's emulation and
// Exit. One window serves the program (GetUUTVMainForm); a recorder standing in for the
// device gets a window of its own for the time it runs (RunRSSAsUUTV).

#include "timing/uutv_model.h"

#include <QDialog>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace timing {

class TUUTVMainForm : public QDialog {
    Q_OBJECT
public:
    explicit TUUTVMainForm(bool asDevice = false, TUUTVOptions options = {}, QWidget* parent = nullptr);
    ~TUUTVMainForm() override;

    TUUTVMainModel& Model() { return model_; }
    // Fills the table from the recorder names and shows the window modally.
    int Execute(const QStringList& names);

    QComboBox* DevNumBox() const { return devNum_; }
    QLineEdit* EditUUTVIPAddr() const { return ip_; }
    QPushButton* Button(TUUTVControl c) const;
    QTableWidget* RSSTable() const { return table_; }
    QSpinBox* SpinEditRSSQty() const { return spin_; }
    QGroupBox* StatusGroup() const { return statusGroup_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* TimeLabel() const { return gpsTime_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Update();
    QWidget* Widget(TUUTVControl c) const;

    TUUTVMainModel model_;
    QComboBox* devNum_;
    QLineEdit* ip_;
    QLabel *mask_, *version_, *rtcDate_, *rtcTime_, *status_, *status2_, *gpsTime_, *coord_, *info_;
    QGroupBox *idGroup_, *statusGroup_, *rssGroup_;
    QSpinBox* spin_;
    QTableWidget* table_;
    std::array<QPushButton*, UUTVControlCount> buttons_{};
    bool updating_ = false;
};

// The program's window: created (hidden) on the first call, its client bound again on later
// calls. None without a GUI application.
TUUTVMainForm* GetUUTVMainForm();
void FreeUUTVMainForm();
// The main window's "Detect UUTV": a search when the search button is enabled.
void DetectUUTV();
// The recorder of a page stands in for the device (its number, the recorder texts of the
// other pages); returns when its window has closed. Nothing is shown when its route's
// handlers cannot be taken.
void RunRSSAsUUTV(int rss, const QStringList& others);

}  // namespace timing
