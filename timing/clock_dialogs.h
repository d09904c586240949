#pragma once
// The clock dialogs: thin forms over their models (gps_dlg_model.h, pulse_dlg_model.h) and
// the calls the main window reaches them through.

#include "timing/gps_dlg_model.h"
#include "timing/pulse_dlg_model.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace timing {

// "Set time with GPS" for one recorder, or "Set SCD time" for the unit 65500.
class TClockDlg : public QDialog {
    Q_OBJECT
public:
    // rss 65500 makes the SCD dialog.
    explicit TClockDlg(int rss, QWidget* parent = nullptr);
    ~TClockDlg() override;

    bool IsSCD() const { return scd_ != nullptr; }
    TUUTVTimeDlgModel* GPS() const { return gps_.get(); }
    TBPTVTimeDlgModel* SCD() const { return scd_.get(); }
    QPushButton* SetTimeBtn() const { return set_; }
    QPushButton* CheckTimeBtn() const { return check_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QPushButton* OKBtn() const { return ok_; }
    QLabel* GPSStatusLbl() const { return gpsStatus_; }
    QLabel* ExtTimeLbl() const { return extTime_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Update();
    const TClockDlgView& View() const;

    std::unique_ptr<TUUTVTimeDlgModel> gps_;
    std::unique_ptr<TBPTVTimeDlgModel> scd_;
    QLabel *intDate_, *intTime_, *rssDate_ = nullptr, *rssTime_ = nullptr, *extDate_, *extTime_, *error_,
        *coord_ = nullptr, *gpsStatus_, *gpsError_, *setStatus_ = nullptr, *status_;
    QPushButton *set_, *check_, *cancel_, *ok_;
    bool closing_ = false;
};

// "Checking with minute pulse".
class TTimeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTimeDlg(int rss, TPulseDlgOptions options = {}, QWidget* parent = nullptr);
    ~TTimeDlg() override;
    TTimeDlgModel& Model() { return model_; }
    QPushButton* SetNowBtn() const { return now_; }
    QPushButton* SetTimeBtn() const { return set_; }
    QPushButton* CheckTimeBtn() const { return check_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QLineEdit* IntDateStr() const { return date_; }
    QLineEdit* IntTimeStr() const { return time_; }
    QLineEdit* StatusStr() const { return status_; }

protected:
    void done(int r) override;

private:
    void Update();
    TTimeDlgModel model_;
    QLabel *intDate_, *intTime_, *extDate_, *extTime_, *error_;
    QLineEdit *date_, *time_, *status_;
    QPushButton *now_, *set_, *check_, *cancel_, *ok_;
};

// True when a set or check command was accepted while the dialog was open.
bool ShowUUTVTimeDlg(int rss);
void ShowBPTVTimeDlg();
// 0 for a number outside 1..65501 (nothing shown); non-zero when a set started or a check
// completed.
int ExecuteTimeDlg(int rss);

}  // namespace timing
