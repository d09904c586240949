#pragma once
// The camera list window: one page per camera with its address (user and password edited
// apart, the password masked), hour grid, period, recorder and power mode, status fields and
// the last picture. Each page runs its schedule once a second and fetches through its own
// reader. GUI thread only.

#include "monitor/ip_camera.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace monitor {

// What a camera page asks of the recorder pages: whether there are any, whether one is
// this recorder's, and the power switch (command 0x4E) through it.
struct TCameraPower {
    std::function<bool()> PagesExist;
    std::function<bool(int recorder)> PageFound;
    std::function<void(int recorder, bool on)> Switch;
};

class TRSSCameraForm : public QWidget {
    Q_OBJECT
public:
    TRSSCameraForm(int index, TCameraPower power, QWidget* parent = nullptr);
    ~TRSSCameraForm() override;

    void Scheduler(bool forced);
    void ShowSwitchStatus(bool failed, const QString& text);
    TCameraSchedule& Schedule() { return sched_; }
    TCameraReader& Reader() { return *reader_; }
    int Recorder() const { return sched_.cfg.recorder; }
    QLabel* Status1() const { return status1_; }
    QLabel* Status2() const { return status2_; }
    QLabel* Image() const { return image_; }
    std::function<QDateTime()> Now;

private:
    void Apply(const TCameraStep& s);
    void ReadFields();
    void ShowConfig();
    void Handled(bool ok, const QString& file, const QString& error);
    int index_;
    TCameraPower power_;
    TCameraSchedule sched_;
    TCameraReader* reader_ = nullptr;
    QLineEdit *url_ = nullptr, *user_ = nullptr, *password_ = nullptr;
    QTableWidget* hours_ = nullptr;
    QCheckBox* useSched_ = nullptr;
    QSpinBox *period_ = nullptr, *recorder_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLabel *status1_ = nullptr, *status2_ = nullptr, *image_ = nullptr;
};

class TRSSCameraListForm : public QWidget {
    Q_OBJECT
public:
    explicit TRSSCameraListForm(TCameraPower power, QWidget* parent = nullptr);
    ~TRSSCameraListForm() override;
    void SetCount(int n);
    int Count() const { return static_cast<int>(pages_.size()); }
    TRSSCameraForm* Page(int i) const { return pages_[static_cast<size_t>(i)]; }
    void RunSchedulers();
    // The page of the recorder made current; its index, or -1.
    int ShowRecorder(int recorder, bool show);

private:
    TCameraPower power_;
    QSpinBox* count_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<TRSSCameraForm*> pages_;
};

TRSSCameraListForm* RSSCameraListForm();
int ShowCameraList(int recorder, bool show);
void RunCameraSchedulers();
void ShowCameraSwitchStatus(int recorder, bool failed, const QString& text);
void SetCameraPower(TCameraPower power);
void FreeRSSCameraListForm();

}  // namespace monitor
