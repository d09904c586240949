#pragma once
// The weighting-window selector and the FIR filter dialog: thin forms over their models.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

#include "graphs/fir_dialog_rules.h"
#include "graphs/wind_selector_rules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace graphs {

// A box painted by a function (the window's shape and spectrum previews).
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    TPaintBox(int w, int h, QWidget* parent);
    std::function<void(QPainter&, int w, int h)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TWindSelector : public QDialog {
    Q_OBJECT
public:
    TWindSelector(uint16_t allowed, uint8_t windType, const TWindowParamSet& params, int64_t start, int64_t length,
                  const TWindLengthParams& lengthParams, bool useAllWindows, QWidget* parent = nullptr);
    TWindSelectorModel& Model() { return model_; }
    QString Error() const { return error_; }
    void accept() override;

    QComboBox* WindList;
    QLineEdit *Par1Str, *Par2Str;
    QLabel *Par1Lbl, *Par2Lbl, *StartLbl, *LengthLbl, *StartValueLbl, *LengthValueLbl;
    QSpinBox *StartStr, *LengthStr;
    TPaintBox *WindowGraph, *WindowSpectr;
    QLabel *EffNoiseBandLbl, *TransAmpLbl, *MainAmpLbl, *SpectrDBLbl;
    QPushButton *OKBtn, *CancelBtn;

private:
    void Update();
    TWindSelectorModel model_;
    QString error_;
};

// The program's switch decides "UseAllWindows"; after OK the four parameters, start and
// length are updated, after Cancel nothing changes.
bool ExecuteWindSelector(uint16_t allowed, uint8_t& windType, TWindowParamSet& params, int64_t& start, int64_t& length,
                         const TWindLengthParams& lengthParams, QWidget* parent = nullptr);

class TFilterADlg : public QDialog {
    Q_OBJECT
public:
    TFilterADlg(const app::TFilterParams& params, uint16_t allowedWindows, QWidget* parent = nullptr);
    TFilterDlgModel& Model() { return model_; }
    QString Error() const { return error_; }
    void accept() override;
    // The window button's dialog; replaced in tests.
    std::function<bool(uint16_t, uint8_t&, TWindowParamSet&)> WindowChooser;

    QListWidget* FiltList;
    QLineEdit *FLenghtStr, *LevGCHStr, *PravGCHStr, *AmpStr;
    QPushButton *AddBtn, *DelBtn, *WindBtn, *OKBtn, *CancelBtn;

private:
    void ShowBand();
    void Commit(QLineEdit* edit);
    void Rebuild(int select);
    TFilterDlgModel model_;
    QString error_;
};

bool ExecuteFilterDlg(app::TFilterParams& params, uint16_t allowedWindows, QWidget* parent = nullptr);

}  // namespace graphs
