#pragma once
// The parameter file editor's window: five tabs over TExtParamsModel, the file buttons and
// the recorder clock on the "Calendar" tab.

#include "pages/ext_params_model.h"

#include <QDialog>
#include <QLineEdit>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace zlink {
struct TRSSAnswer;
}

namespace pages {

// A masked date or time editor; the model reads its text when it is left.
class TMaskEditNoException : public QLineEdit {
    Q_OBJECT
public:
    explicit TMaskEditNoException(const QString& mask, QWidget* parent = nullptr);
};

class TExtParamsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExtParamsDlg(const QString& fileName, QWidget* parent = nullptr);
    ~TExtParamsDlg() override;

    TExtParamsModel& Model() { return model_; }
    // The recorder's specifics, after the file has been loaded.
    void ApplyRecorder(int recorder, const TRSSInfo& info);
    // The file name last chosen in the save dialog (empty when none was).
    const QString& SavedFileName() const { return savedFileName_; }

    // The open and save dialogs: (save, proposed name or folder) to a name, empty when
    // cancelled. Tests put their own chooser here.
    using TFileChooser = std::function<QString(bool save, const QString& proposed)>;
    static void SetFileChooser(TFileChooser chooser);

    // Controls by their names.
    QTabWidget* PageControl;
    QSpinBox *ProfNumStr, *PunktNumStr, *ExplosNumStr, *ChannelNumStr;
    std::array<QCheckBox*, 8> ChannelFlag{};
    std::array<QLabel*, 8> ChannelLbl{};
    QComboBox *FreqStr, *AmpChannelStr, *AmpStr;
    QLabel *BandLbl, *OldSoftLbl;
    QCheckBox* AmpZelvo5RFlag;
    QComboBox *IntegrSltr, *FilterSltr, *MakeDeviceLogSltr, *Make16BitRecordSltr, *GenSetGPSSltr, *AutostartRecordSltr;
    QSpinBox *Data16ShiftStr, *PulseRecordLengthStr, *RecordSplittingStr;
    QLabel* Data16ShiftLbl;
    QLineEdit* RegionIDStr;
    QCheckBox *SysCalibrationFlag, *SysCorrectionFlag;
    TMaskEditNoException *SysCalibrationDateStr, *SysCalibrationTimeStr, *SysCorrectionDateStr, *SysCorrectionTimeStr;
    std::array<QComboBox*, 2> SysCalibrPolarGrp{}, SysCalibrTypeGrp{}, SysCalibrationDevSltr{};
    std::array<QWidget*, 2> CalibrGroupBox{};
    std::array<QLabel*, 2> CalibrGroupLbl{};
    // Detection (common)
    QSpinBox *ADTChannelStr, *FragmentStr, *TailFragmentStr, *AdditionValueStr, *EventThresholtValueStr;
    QLabel *ADTChannelNameLbl, *EventThresholdLbl;
    QComboBox *SendEventSltr, *BackgroundDetectSltr;
    // Detection (Time-Freq)
    QTableWidget* IntervalGrid;
    QComboBox* SignalLengthSltr;
    QLabel *SamplesLbl, *StartFreqLbl, *EndFreqLbl;
    QSpinBox *StartStr, *EndStr, *ThresholdStr;
    QPushButton *AddIntervalBtn, *DeleteIntervalBtn;
    // Calendar
    QListWidget* AlarmList;
    QPushButton *AddAlarmBtn, *DeleteAlarmBtn;
    TMaskEditNoException *WorkStartDateStr, *WorkStartTimeStr, *WorkDateStr, *WorkTimeStr, *IntervalTimeStr;
    QComboBox* RecordModeSltr;
    QSpinBox* WorkCountStr;
    QLabel *WorkTimeLbl, *WorkCountLbl, *IntervalLbl, *ClockLbl, *ClockStr;
    QTimer* ClockTimer;
    // Link
    QComboBox* GPRSUseSltr;
    QLineEdit *GPRSModemStr, *GPRSUserStr, *GPRSPassStr, *GPRSAPNStr, *ServerIPAddrStr1, *ServerIPAddrStr2,
        *ServerIPAddrStr3, *LANGateIPAddrStr, *RSSIPAddrStr;
    QLabel *GPRSModemLbl, *GPRSUserLbl, *GPRSPassLbl, *GPRSAPNLbl, *ServerIPLbl1, *ServerIPLbl2, *ServerIPLbl3,
        *LANGateLbl, *GatewayNoteLbl;
    QCheckBox *RSSIPAutoFlag, *BackgroundFileTransferFlag;
    // Buttons
    QPushButton *SaveBtn, *CancelBtn, *FromFileBtn, *ToFileBtn, *DefaultBtn;

public slots:
    // Closing without "Save": asks when the image differs from the file opened.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Build();
    void Refresh();
    void RefreshSystem();
    void RefreshIntervals();
    void RefreshCalendar();
    void RefreshLink();
    void Edit(const std::function<void()>& change);
    void OpenOnCreation(const QString& fileName);
    bool SaveClicked();
    bool ToFile();
    void FromFile();
    bool Write(const QString& name);
    void ShowError(const QString& message);
    void TabChanged(int index);
    void ClockTick();
    void ClockAnswer(const zlink::TRSSAnswer& ans);
    QString ChooseFile(bool save, const QString& proposed);

    TExtParamsModel model_;
    QString savedFileName_;
    bool updating_ = false;
    bool clockRequest_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Creates the editor on fileName (empty for a new file), applies the caption when one is
// given and the recorder's specifics for a valid recorder number with its information
// record, shows it modally and frees it. True when closed with "Save".
bool ShowExtParamsDlg(const QString& fileName, const QString& caption, int recorder, const TRSSInfo* info,
                      QString* savedFileName);
bool ExecuteExtParams(const QString& fileName, const QString& caption, int recorder, const TRSSInfo* info);

}  // namespace pages
