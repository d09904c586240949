#pragma once
// The spectrogram window: one channel of a record as a spectrogram (the model of
// spectrogram_model.h) with frequency and time axes, scroll bars, the spectrum panel at the
// right (the average spectrum or the spectrum at the cursor), the navigator strip with the
// channel's waveform and the options bar, whose choices are kept under "SgOptions".

#include <QDialog>
#include <QImage>

#include <memory>
#include <vector>

#include "graphs/spectrogram_model.h"
#include "records/zdb_file.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QToolBar;
class QWidget;

namespace graphs {

class TSGForm : public QDialog {
    Q_OBJECT
public:
    explicit TSGForm(QWidget* parent = nullptr);
    ~TSGForm() override;
    // Loads every channel of the record whole (mean removed) and shows channel 0 with the
    // stored frequency limit. std::runtime_error for a record too large to load.
    void OpenFile(records::TZDBFile& file, bool fractionIs1024, bool useSensors);

    TSgModel& Model() { return model_; }
    int Marker() const { return marker_; }
    void SetMarker(int64_t sample);  // -1: none
    void ApplyLimit();
    void SelectChannel(int channel);

    QToolBar* ToolBar;
    QAction *OptionsBtn, *NormalizeBtn, *NormFBtn, *NormTBtn, *ScaleFpBtn, *ScaleFmBtn, *ScaleTpBtn, *ScaleTmBtn,
        *ScrollUpBtn, *ScrollDownBtn, *ScrollLeftBtn, *ScrollRightBtn, *AverageBtn;
    QComboBox *ChannelBox, *ResolutionBox, *ScaleBox;
    QLabel *AlimLbl, *LimitLbl, *StatusBar;
    QSpinBox *AlimEdit, *LimitEdit;
    QWidget *OptionsPnl, *DataBox, *FreqAxis, *TimeAxis, *SpectrumBox, *Preview;
    QCheckBox *ShowGridFlag, *NavFlag, *WindFlag;
    QPushButton* ApplyBtn;
    QScrollBar *TimeScroller, *FreqScroller;

    // Painting of the parts, called by their boxes.
    void PaintData(QPainter& p);
    void PaintSpectrum(QPainter& p);
    void PaintFreqAxis(QPainter& p);
    void PaintTimeAxis(QPainter& p);
    void PaintPreview(QPainter& p);
    void DataMouse(int kind, QMouseEvent* e);  // 0 press, 1 move, 2 release
    void BoxResized();

private:
    void UpdateFreqBar();
    void UpdateTimeBar();
    void UpdateButtons();
    void UpdateResolutionBox();
    void Repaint();
    void SaveOptions();

    TSgModel model_;
    std::vector<std::vector<float>> channels_;
    double rate_ = 0;
    int64_t samples_ = 0;
    int64_t marker_ = -1;
    bool limitChanged_ = false;
    bool selecting_ = false;
    bool updating_ = false;
    QPoint origin_, corner_;
    QImage preview_;
};

// The window over the record, shown modally; true when it was closed with OK.
bool ShowSpectrogram(records::TZDBFile& file, bool fractionIs1024, bool useSensors, QWidget* parent = nullptr);

}  // namespace graphs
