#pragma once
// The small modal dialogs of the graph windows and the record viewer: scale and style,
// block selection, channel selection and go-to. Each dialog is a class the tests drive and
// a function that runs it modally.

#include <QDialog>
#include <QStringList>

#include <cstdint>

#include "graphs/dialog_rules.h"
#include "settings/settings_window.h"

class QButtonGroup;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace graphs {

class TCustomScale : public QDialog {
    Q_OBJECT
public:
    TCustomScale(const QString& captionText, const TScaleRecord& rec, QWidget* parent = nullptr);
    const TScaleRecord& Record() const { return rec_; }
    QString Error() const { return error_; }
    void accept() override;

    QLineEdit *XMinValueStr, *XMaxValueStr, *YMinValueStr, *YMaxValueStr;
    QCheckBox *XReverseDirFlag, *XReverseValFlag, *FillFlag;
    QButtonGroup *LineStyleGrp, *GraphStyleSltr, *GraphAbsSltr;
    QGroupBox* AbsGroup;
    QStackedWidget* Pages;
    QPushButton* OKBtn;

private:
    void UpdateAbsGroup();
    TScaleRecord rec_;
    QString error_;
};
bool ExecuteScaleDlg(const QString& captionText, TScaleRecord& rec, QWidget* parent = nullptr);
// The settings' style record: line style, graph type, fill and colour; the field after the
// colour is the page (the settings pass 1, the view page). Only the style fields change.
bool ExecuteScaleDlg(const QString& captionText, app::TScaleParams& params, QWidget* parent = nullptr);
TScaleRecord ScaleRecordOf(const app::TScaleParams& params);
void TakeStyle(const TScaleRecord& rec, app::TScaleParams& params);

class TSelBlockDlg : public QDialog {
    Q_OBJECT
public:
    TSelBlockDlg(int64_t min, int64_t max, double step, const QString& unit, int64_t start, int64_t stop,
                 QWidget* parent = nullptr);
    void accept() override;
    QString Error() const { return error_; }
    QSpinBox *StartBlockStr, *StopBlockStr;
    QLabel *StartValueLbl, *StopValueLbl;

private:
    double step_;
    QString unit_;
    QString error_;
};
bool SelectBlock(int64_t min, int64_t max, double step, const QString& unit, int64_t& start, int64_t& stop,
                 QWidget* parent = nullptr);

// Box k is captioned names[k] when given, else by the settings' name of channel k.
class TQDBChannelSelectorWin : public QDialog {
    Q_OBJECT
public:
    TQDBChannelSelectorWin(int channelCount, uint8_t mask, bool allowCancel, QWidget* parent = nullptr,
                           const QStringList& names = {});
    uint8_t Mask() const;
    QCheckBox* ChannelFlag[8];
    QPushButton *OKBtn, *CancelBtn;
};
bool SelectQDBChannels(int channelCount, uint8_t& mask, bool allowCancel, QWidget* parent = nullptr,
                       const QStringList& names = {});

class TQDBGoDlg : public QDialog {
    Q_OBJECT
public:
    TQDBGoDlg(int64_t sampleCount, double sampleRate, double startTime, double time, QWidget* parent = nullptr);
    // A text that names no moment keeps the dialog open with an error.
    void accept() override;
    double Time() const { return time_; }
    QString Error() const { return error_; }
    QLabel *RecordLengthLbl, *StartTimeLbl, *SampleFreqLbl, *GoToMaskLbl, *ErrorLbl;
    QLineEdit* GoToMaskStr;

private:
    double time_;
    QString error_;
};
bool ExecuteQDBGoDlg(int64_t sampleCount, double sampleRate, double startTime, double& time,
                     QWidget* parent = nullptr);

}  // namespace graphs
