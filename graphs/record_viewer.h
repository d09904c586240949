#pragma once
// The record viewer: one record file (QDB, ZDB, CDB) as a multi-graph window with one
// graph per present channel. A long record is read in blocks of at most the configured
// points per graph; the operator steps in half blocks or jumps with the navigator strip.
// Every shown channel of a block is read in one pass over the file.
//
// Entry points for the main window: ShowFileGraph, ShowFileGraphEx, CreateQDBGraphForm,
// OpenRecordFiles (the command line), and SetGraphWindowDestroyedHandler (graph_form.h).

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "core/arr_classes.h"
#include "graphs/graph_form.h"
#include "graphs/graph_texts.h"
#include "graphs/trace_summary.h"
#include "graphs/viewer_rules.h"
#include "records/zdb_file.h"

class QAction;
class QToolBar;

namespace graphs {

class TQDBGraphForm;
class TGraphControlPanel;

// The strip under the toolbar that shows the whole record.
class TNavigatorBox : public QWidget {
    Q_OBJECT
public:
    explicit TNavigatorBox(TGraphControlPanel* panel);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    // While the navigator button is down, the absolute time of the sample under the mouse.
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    TGraphControlPanel* panel_;
};

class TGraphControlPanel : public QWidget {
    Q_OBJECT
public:
    // Opens the record (EWrongFileFormat for a file that fails its format check, also for
    // a kind this build has no reader for) and reads its first block.
    explicit TGraphControlPanel(const QString& fileName);
    ~TGraphControlPanel() override;

    const records::TQDBHeader& GetHeader() const { return file_->Header(); }
    QString GetFileName() const { return fileName_; }
    bool IsZDBTime() const { return kind_ != records::TRecordFileKind::Qdb; }
    records::TZDBFile& File() { return *file_; }
    const TBlockGeometry& Geometry() const { return geometry_; }
    int64_t BlockPosition() const { return position_; }
    int64_t PositionCount() const { return geometry_.positionCount; }
    int64_t BlockLength() const { return geometry_.blockLength; }
    int64_t BlockStart() const { return geometry_.BlockStart(position_); }
    double Rate() const { return rate_; }
    bool SensorUnitsActive() const;
    // Every array from sample start, in one pass over the file.
    void ReadBlock(int64_t start);
    bool PhysicalUnits(int channel) const { return (physical_ >> channel & 1) != 0; }
    const std::vector<std::unique_ptr<core::TArr_r_d>>& Arrays() const { return arrays_; }
    // The block summary of one of the arrays as the last read left it; null for any other
    // array.
    const TTraceSummary* Summary(const core::TArray* array) const;

    // Steps by delta positions (-1, +1), or moves to a position.
    void Step(int delta);
    void GoToPosition(int64_t position);
    // The go-to tool: the dialog from the time at the left edge of what is shown, then
    // GoToTime with the moment chosen.
    void GoToClicked();
    // Moves block by block until the moment lies in the block in memory (or the first or
    // last block is reached) and shows the X cursor there.
    void GoToTime(double dateTime);
    // The moment at the left edge of the graphs.
    double LeftEdgeTime() const;

    // Channel number (0-based) and name of graph j: the channels not marked absent, in
    // order; a miniSEED channel is named by its file (the orientation letter of its code).
    int ChannelNumber(int graph) const;
    QString ChannelName(int graph) const;
    bool IsMiniSeed() const { return kind_ == records::TRecordFileKind::MiniSeed; }
    // What the reader left out or could not decode, shown once (a miniSEED file's records
    // cut short or with undecodable frames).
    void ShowNotices();
    // Builds the navigator pictures of the given channels (all of them in one pass per
    // stage, each stage with a cancellable progress panel; core::ECancelOperation when
    // cancelled); scales per channel for the custom navigator. The whole-record extremes
    // are taken once and kept.
    void BuildNavigator(const std::vector<size_t>& channels, const std::vector<double>& scales);
    // One picture per channel once built; a channel not built (yet) has a null image.
    const std::vector<QImage>& NavigatorBitmaps() const { return bitmaps_; }
    bool NavigatorComplete() const;
    double NavigatorScale() const { return navigatorScale_; }
    // A navigator build is running (its progress panels let events run meanwhile).
    bool Building() const { return building_; }
    TNavigatorBox* NavigatorBox() const { return navigator_; }
    void SetViewer(TQDBGraphForm* viewer) { viewer_ = viewer; }
    TQDBGraphForm* Viewer() const { return viewer_; }

    // The block tools: spectra of the block or of the visible range, the fragment saved as a
    // QDB file, the FIR filter of the settings with the block's ends repaired, the mean
    // removed, and the spectrogram of the record. Filter and mean stay on for every block
    // read after (mean first).
    void SpectrumClicked(bool range);
    void SaveClicked(bool range);
    // The stretch [start, start + n) of the block (relative) the range dialog chose, and
    // its start in seconds from the record's start; false when cancelled or refused.
    bool ChooseRange(bool range, int64_t& start, int64_t& n, double& startSec);
    void SetFilterIndex(int index);
    int FilterIndex() const { return filterIndex_; }
    // Reads the block again and applies the mean removal and the filter that are on.
    void Refresh();
    QString SaveFragmentTo(const QString& fileName, int64_t start, int64_t n, double startSec);
    // What the range and save dialogs would ask; replaced in tests.
    std::function<bool(int64_t min, int64_t max, double step, int64_t& start, int64_t& stop)> RangeChooser;
    std::function<QString()> SaveNameChooser;
    std::vector<TGraphForm*> SpectrumWindows() const;

    QToolBar* ToolBar;
    QAction *PredBlockBtn, *NextBlockBtn, *RealTimeBtn, *UseSensorBtn, *SpectrBtn, *SpectrRangeBtn, *SpectrogramBtn,
        *SaveBlockBtn, *SaveRangeBtn, *FilterBtn, *SubMidBtn, *NavigatorBtn, *NavigatorAmpBtn, *GotoBtn;

private:
    void ApplyTools();
    void RunFilter();
    void NavigatorToggled(QAction* button, bool down);
    void ShowStrip(bool on);
    QString NavigatorCaption(TViewerText text, const std::vector<size_t>& channels) const;
    QString fileName_;
    records::TRecordFileKind kind_;
    std::unique_ptr<records::TZDBFile> file_;
    TBlockGeometry geometry_;
    int64_t position_ = 0;
    double rate_ = 1;
    std::vector<std::unique_ptr<core::TArr_r_d>> arrays_;
    uint32_t physical_ = 0;
    std::vector<TTraceSummary> summaries_;  // one per array, of the block in memory
    std::vector<QImage> bitmaps_;
    TNavigatorBox* navigator_;
    QPointer<TQDBGraphForm> viewer_;
    QAction* lastNavigator_ = nullptr;
    double navigatorScale_ = 1.0;
    bool building_ = false;
    std::vector<double> chMin_, chMax_, chMean_;  // whole record, per channel
    std::vector<double> blockMean_, blockDeviation_;
    int filterIndex_ = 0;
    std::vector<QPointer<TGraphForm>> spectra_;
    bool statsSensors_ = false;                   // the units they were taken in
};

class TQDBGraphForm : public TGraphForm {
    Q_OBJECT
public:
    // Takes the panel (the window owns it from here on).
    TQDBGraphForm(TGraphControlPanel* panel, const QString& caption);
    ~TQDBGraphForm() override;
    TGraphControlPanel* Panel() const { return panel_; }
    // The amplitude read-out of every graph over the visible X range.
    void AmplitudeStatistic();
    void SetRealTime(bool on);
    // When the graphs do not fit their scroll box: as tall as they need (at most the
    // screen), at the left edge and centred vertically, the width kept.
    void FitHeight();
    // The Edit menu's channel choice: the graphs of the channels left checked stay (none
    // checked keeps the first).
    void SelectChannels();
    QAction* ChannelsItem() const { return channelsItem_; }

protected:
    // Not while the navigator builds: the window would go from under the build.
    void closeEvent(QCloseEvent* e) override;

private:
    TGraphControlPanel* panel_;
    QAction* channelsItem_ = nullptr;
};

// What the viewer shows a wrong file with, and what a reader left out of a file; message
// boxes unless replaced (tests).
void SetViewerErrorHandler(std::function<void(const QString& message)> handler);

// Kind 0 is the only kind (std::invalid_argument "Unknown file type" otherwise).
TQDBGraphForm* CreateQDBGraphForm(const QString& fileName, const QString& caption, int kind);
// The viewer of a record file, or none after an error box for a file of wrong format;
// every other failure passes to the caller. The window frees itself when closed.
QWidget* ShowFileGraphEx(const QString& fileName, const QString& caption, int kind);
QWidget* ShowFileGraph(const QString& fileName);
// The record files named on the command line: every argument that names an existing file
// (switches and the program itself are passed over); the windows that opened.
std::vector<QWidget*> OpenRecordFiles(const QStringList& arguments);

}  // namespace graphs
