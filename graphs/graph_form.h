#pragma once
// The multi-graph window: arrays of equal length one under the other, each in one or more
// representations, over one shared X axis, with the toolbar that normalises, zooms and
// moves the axes, the scale and style dialog, per-graph statistics, the table view with
// copying, the ".dat" save, picture copy and printing, and the spectrum and total power.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "graphs/axis_widgets.h"
#include "graphs/dialog_rules.h"
#include "graphs/graph_export.h"
#include "graphs/graph_styles.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QScrollArea;
class QTableView;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace graphs {

// Creation flags.
constexpr int gfTable = 1;          // table view available
constexpr int gfProcessing = 2;     // the "Processing" menu
constexpr int gfMayClose = 4;       // the operator may close the window
constexpr int gfOwnsData = 8;       // the window frees the arrays and the X array
constexpr int gfHidden = 16;        // starts hidden
constexpr int gfCloseHides = 32;    // closing hides instead of freeing
constexpr int gfExtraEdit = 64;     // one extra read-out per graph

// A window's destruction is told to the main window, which takes the caption as the name
// of a file that may have changed. Installed once by the main window.
using TGraphWindowDestroyed = std::function<void(QWidget* window, const QString& caption)>;
void SetGraphWindowDestroyedHandler(TGraphWindowDestroyed handler);

class TGraphPanel : public QWidget {
    Q_OBJECT
public:
    TGraphPanel(QWidget* owner, int width, int height, TAxisX* axisX, const core::TArray* xData, core::TArray* data,
                double min, double max, double reference, const QString& title, const QString& unit, int style,
                bool ownsData);

    TGraphBox* Box() const { return box_; }
    TAxisY* AxisY() const { return axisY_; }
    QLabel* TitleBar() const { return title_; }
    QLineEdit* ValueEdit() const { return value_; }
    QString Title() const;
    void SetTitle(const QString& t);
    QToolButton* AddButton(const QString& caption, std::function<void(bool down)> onClick);
    QLineEdit* AddEdit();
    void SetExtraText(int i, const QString& text);
    QString ExtraText(int i) const;
    void SetStyle(int style, int lineStyle, bool fill, QColor colour, bool redraw);
    void SetActiveLook(bool active);
    // The statistics text of the "A" button.
    QString StatisticsText() const;
    QLabel* StatisticsHint() const { return hint_; }
    QToolButton* StatisticsButton() const { return statsBtn_; }
    // The Y axis is as wide as its widest scale label needs (the window gives all its
    // graphs the widest of them, so that their boxes line up under the one X axis).
    int NeededAxisYWidth() const;
    void SetAxisYWidth(int width);
    int AxisYWidth() const { return axisWidth_; }

signals:
    void Activated(TGraphPanel* panel);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Place();
    void ShowStatistics(bool down);
    QLabel* title_;
    QLineEdit* value_;
    QLabel* styleLabel_;
    TAxisY* axisY_;
    TGraphBox* box_;
    std::vector<QLineEdit*> edits_;
    std::vector<QToolButton*> buttons_;
    QToolButton* statsBtn_ = nullptr;
    QLabel* hint_ = nullptr;
    int axisWidth_ = 45;
};

struct TGraphFormArgs {
    QString caption;
    const core::TArray* xData = nullptr;
    std::vector<core::TArray*> data;
    std::vector<double> ranges;      // (min, max) pairs: X first, then one per panel
    std::vector<double> references;  // dB reference per array
    std::vector<TGraphStyle> styles; // representation set per array
    QStringList titles;
    QStringList units;               // [0] X, [a + 1] array a
    std::vector<QWidget*> controlPanels;
    int flags = 0;
};

class TGraphForm : public QMainWindow, public TGraphTableSource {
    Q_OBJECT
public:
    // std::invalid_argument for missing or inconsistent arrays (nothing remains usable).
    TGraphForm(QWidget* owner, const TGraphFormArgs& args);
    ~TGraphForm() override;

    int Flags() const { return flags_; }
    int GetGraphCount() const { return static_cast<int>(panels_.size()); }
    TGraphPanel* GetPanel(int i) const;
    TGraphBox* GetGraphBox(int i) const;
    TAxisY* GetAxisY(int i) const;
    TAxisX* AxisX() const { return axisX_; }
    void SetGraphTitle(int i, const QString& text);
    QString GetColumnTitle(int i) const;
    void SetGraphsStyle(int lineStyle, bool fill, QColor colour);
    void RedrawAll();
    int GetVisibleGraphCount() const;
    bool IsGraphVisible(int i) const;
    void SetGraphVisible(int i, bool visible);
    int ActiveGraphIndex() const;
    void ActivatePanel(TGraphPanel* panel);
    void SetBusyHandler(std::function<void(bool done)> handler);
    void LayoutPanels();  // the "Full window" layout, also after visibility changes

    // Toolbar commands by tag 1..14; p is the scale box's percent.
    void Command(int tag);
    int ScalePercent() const;
    QAction* CommandAction(int tag) const;
    QAction* AllYAction() const { return allY_; }
    QAction* FullScreenAction() const { return fullScreen_; }
    QAction* GridAction() const { return grid_; }
    QAction* ProcessingMenuAction() const;
    QComboBox* ScaleBox() const { return scaleBox_; }
    QLineEdit* XValueStr() const { return xValue_; }
    QToolBar* ToolBar() const { return toolbar_; }
    // The table's popup menu: select all, copy, copy all, and the switch back to the graphs.
    QMenu* GridMenu() const { return gridMenu_; }

    // Scale and style dialog over the active graph (page 0 scale, 1 style); the record is
    // what the dialog returns (the dialog itself when no record is given).
    void ApplyScale(const TScaleRecord& rec, int page);
    TScaleRecord CurrentScale(int page) const;
    void ScaleDialog(int page);

    // Table view.
    void SetTableView(bool on);
    bool TableView() const;
    QTableView* Grid() const { return grid_view_; }
    QString CopySelection() const;  // the selected rows as tab-separated text
    // ".dat" of all samples or of the visible ones.
    bool SaveData(const QString& path, bool visibleOnly, QString* error = nullptr) const;
    // The picture as copied and printed.
    QImage Picture();
    void PrintTo(QPrinter& printer);
    bool PrintToPdf(const QString& path);

    // Processing over the samples [start, stop).
    TGraphForm* Spectrum(int64_t start, int64_t stop);
    QString TotalPower(int64_t start, int64_t stop) const;
    void ProposedBlock(int64_t& start, int64_t& stop, double& step) const;

    // The table source.
    int GraphCount() const override { return GetGraphCount(); }
    int64_t SampleCount(int graph) const override;
    QString ColumnTitle(int column) const override { return GetColumnTitle(column); }
    QString XText(int64_t row) const override;
    QString ValueText(int graph, int64_t row) const override;

    std::function<void(TGraphPanel*)> OnActiveGraph;
    QMenu* EditMenu() const { return editMenu_; }
    QWidget* ControlArea() const { return controls_; }
    // The folder the save dialog starts in (the dialog's own choice when empty).
    void SetSaveFolder(const QString& folder) { saveFolder_ = folder; }
    const QString& SaveFolder() const { return saveFolder_; }
    // The scroll box of the graphs and the height of what it scrolls.
    QScrollArea* GraphArea() const { return area_; }
    int GraphAreaRange() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // The graph area is laid out again whenever it changes size, also when only the control
    // panels above it grew or shrank (the navigator strip), not the window.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildActions();
    // Every graph's Y axis as wide as the widest of them needs; the X axis follows the boxes.
    void FitAxisYWidths();
    void Busy(bool done) {
        if (busy_) busy_(done);
    }
    void OnAxisNotify(TAxis* axis);
    std::vector<TGraphPanel*> Targets() const;
    void FitY(TGraphPanel* p);
    void SaveDialog(bool visibleOnly);
    void PrintDialog();
    void CopyCommand();
    void ProcessingCommand(int tag);

    int flags_;
    std::unique_ptr<const core::TArray> ownedX_;
    const core::TArray* xData_;
    TAxisX* axisX_ = nullptr;
    std::vector<TGraphPanel*> panels_;
    TGraphPanel* active_ = nullptr;
    std::function<void(bool)> busy_;
    QToolBar* toolbar_ = nullptr;
    QComboBox* scaleBox_ = nullptr;
    QLineEdit* xValue_ = nullptr;
    QAction* commands_[15] = {};
    QAction* allY_ = nullptr;
    QAction* fullScreen_ = nullptr;
    QAction* grid_ = nullptr;
    QAction* scaleAct_ = nullptr;
    QAction* styleAct_ = nullptr;
    QAction* printAct_ = nullptr;
    QAction* selectAllAct_ = nullptr;
    QAction* copyAllAct_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* gridMenu_ = nullptr;
    QMenu* processing_ = nullptr;
    QWidget* controls_ = nullptr;
    QVBoxLayout* controlsLayout_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* areaBox_ = nullptr;
    QWidget* axisRow_ = nullptr;
    QTableView* grid_view_ = nullptr;
    class TGridModel* model_ = nullptr;
    QString caption_;
    QString saveFolder_;
};

}  // namespace graphs
