#pragma once
// The direct reception window: a thin form over TDirRecvModel. Blocks go from the dispatch
// to the model's worker; the grid is refreshed once a second from what has arrived, so a
// slow redraw never holds a block back.

#include "reception/dir_recv_link.h"
#include "reception/dir_recv_model.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QSpinBox;
class QTableWidget;
class QTimer;
class QToolButton;

namespace reception {

class TSweepView;

class TDirectRecvForm : public QDialog {
    Q_OBJECT
public:
    TDirectRecvForm(std::vector<TDirRecvInput> recorders, const QString& dataFolder, QWidget* parent = nullptr);
    ~TDirectRecvForm() override;

    TDirRecvModel& Model() { return *model_; }
    QTableWidget* Grid() const { return grid_; }
    TSweepView* Sweep() const { return sweep_; }
    QToolButton* StopBtn() const { return stopBtn_; }
    QToolButton* WriteBtn() const { return writeBtn_; }
    QToolButton* PauseBtn() const { return pauseBtn_; }
    QSpinBox* Splitting() const { return splitting_; }
    // The folder of the first recorder that wrote a file (empty when none did).
    QString Folder() const { return folder_; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

public:
    void Finish();

private:
    void Redraw();

    QObject context_;
    TCommandLayerLink link_;
    std::unique_ptr<TDirRecvModel> model_;
    QTableWidget* grid_ = nullptr;
    TSweepView* sweep_ = nullptr;
    QTimer* paint_ = nullptr;
    QToolButton *pauseBtn_ = nullptr, *stepBtn_ = nullptr, *stopBtn_ = nullptr, *writeBtn_ = nullptr,
                *catchBtn_ = nullptr;
    QSpinBox* splitting_ = nullptr;
    QCheckBox* rssTime_ = nullptr;
    QTimer* timer_ = nullptr;
    QString folder_;
    bool shown_ = false, finished_ = false, closing_ = false;
};

// The menu's direct reception: recorder number texts with (application type << 16) | state;
// returns the folder of the first recorder that wrote a file.
QString ExecuteDirectRecv(const std::vector<std::pair<QString, int>>& list);
// The open window, if any (a reconnecting recorder's restart reaches it).
TDirectRecvForm* DirectRecvForm();
void DirRecvSetRSSConnected(int rss, bool connected);

}  // namespace reception
