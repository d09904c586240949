#pragma once
// The sensor settings dialog: one row per channel with its scale and sensor type, over
// TQDBSenModel. One shared instance keeps the last answers for the program's life and
// writes them under "Data" when it ends.

#include "pages/sensor_model.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace pages {

class TQDBSenDlg : public QDialog {
    Q_OBJECT
public:
    // shared: the instance that reads and writes the registry.
    explicit TQDBSenDlg(bool shared, QWidget* parent = nullptr);
    ~TQDBSenDlg() override;

    TQDBSenModel& Model() { return model_; }
    // Asking (cells of the channel column not editable) or editing (every cell).
    void SetEditing(bool editing) { editing_ = editing; }
    void SetProcessing(int processing);
    void ShowAllButtons(bool show);
    void ShowSensorNumber(bool show, int value);
    int SensorNumber() const;
    // The grid's cells from the model and back.
    void LoadGrid();
    void StoreGrid();

    QLabel *ProcessingLbl, *VelocityPicture, *AccelerationPicture;
    QTableWidget* Grid;
    QLabel* SensorNumberLbl;
    QSpinBox* SensorNumberStr;
    QPushButton *YesBtn, *YesAllBtn, *NoBtn, *NoAllBtn, *CancelBtn;

public slots:
    void done(int result) override;

private:
    static QString PictureText(TSenPicture p);
    bool shared_;
    bool editing_ = false;
    TQDBSenModel model_;
};

// The shared instance: created on first use (reading the registry), freed by
// FreeQDBSenDlg (writing it), which the application's end also calls.
TQDBSenDlg* SharedQDBSenDlg();
void FreeQDBSenDlg();

int ExecuteQDBSenDlg(int recorder, int channelCount, int processing, int32_t* types, float* scales, int* sensorNumber,
                     bool fillFromArgs, bool askWithGroup, bool showAllButtons, bool force);
int EditQDBSenDlg(int processing, int32_t* types, float* scales);
void GetQDBSenDlgData(int32_t* types, float* scales);

}  // namespace pages
