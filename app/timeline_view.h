#pragma once
// The catalogue page of the PC panel: the catalogue selector with its open and setup
// buttons, the start and stop of the shown span, the time cursor field, the timeline graph
// (one band per watching point), the list of the files under the cursor, and the zoom and
// pan buttons the PC tool bar shows while this page is up. A thin form over TTimelineModel
// (timeline_rules.h); the open catalogue is watched, and its change reports bring up the
// catalogue editor.

#include "app/timeline_rules.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;
class QToolButton;

namespace platform {
class RegistryKey;
}

namespace app {

// What the page needs of the main window and of the dialogs. Every member may be empty.
struct TPCDBSheetHost {
    std::function<void(const QString& path)> openRecordFile;
    // Several files under the cursor on one time-line view (caption, files, their catalogue
    // descriptions' points, cursor time); none: one viewer per file.
    std::function<void(const QString& caption, const QStringList& paths, const std::vector<int32_t>& points,
                       const QStringList& pointNames, double time)>
        openRecordSet;
    // The header lines of the selected file in the PC panel's parameters grid (none: clear).
    std::function<void(const QStringList& lines)> showHeader;
    // Asks every graph window the View menu lists to close.
    std::function<void()> closeGraphWindows;
    // OK (true) or Cancel.
    std::function<bool(const QString& text)> askOkCancel;
    // The catalogue editor on a file and on the open catalogue; none: the dialogs
    // themselves (not on the offscreen platform).
    std::function<bool(const QString& fileName)> editFile;
    std::function<bool(catalogue::TPCDatabase* db)> editLive;
    // The open dialog's choice; none: the dialog itself.
    std::function<QString(const QString& startFolder)> chooseFile;
    // Errors for the operator (a catalogue that cannot be read).
    std::function<void(const QString& text)> showError;
};

class TPCDBGraph;

class TPCDBSheet : public QWidget {
    Q_OBJECT
public:
    explicit TPCDBSheet(TPCDBSheetHost host, QWidget* parent = nullptr);
    ~TPCDBSheet() override;

    TTimelineModel& Model() { return model_; }
    catalogue::TPCDatabase* Catalogue() const { return db_.get(); }
    // The zoom and pan buttons for the PC tool bar.
    QList<QAction*> ToolActions() const;
    // The page is shown (the change reports act only then).
    void SetShown(bool shown);
    bool Shown() const { return shown_; }

    // The catalogue files offered, and the one selected (none: -1).
    QStringList Files() const;
    int SelectedIndex() const;
    // Adds the file when new, selects it and opens it.
    void SelectFile(const QString& path);
    // The registry values of the list and the selection; reading opens and rescans the
    // selected catalogue.
    void ReadSettings(platform::RegistryKey& reg);
    void WriteSettings(platform::RegistryKey& reg) const;
    // Frees the open catalogue (the window is closing).
    void CloseCatalogue();

    // ---- the handlers ----
    void PCDBSourceBtnClick();
    void PCDBSourceSltrChange();
    void PCDBConfigBtnClick();
    void PCDBTimerTick();
    void OnCatalogueChange(const QString& rootPath, const QString& pointName);
    void PCDBGraphDblClick();
    void PCDBGraphGridSelectCell(int row);
    void PCDBGraphGridDblClick(int row);
    void ZoomIn();
    void ZoomOut();
    void PanLeft();
    void PanRight();
    void PCDBSCurTimeLblChange(const QString& text);
    void RefreshTimeline();
    // The mouse on the graph, as its events give it.
    void GraphLeftDown(int x);
    void GraphLeftMove(int x);
    void GraphLeftUp(int x);
    void GraphRightDown(int x);
    void GraphRightMove(int x);
    void GraphRightUp(int x);

    QComboBox* SourceSelector() const { return selector_; }
    QToolButton* ConfigButton() const { return config_; }
    QLabel* StartLabel() const { return start_; }
    QLabel* StopLabel() const { return stop_; }
    QLineEdit* CursorField() const { return cursor_; }
    QWidget* Graph() const;
    QTableWidget* ListGrid() const { return list_; }
    QTimer* Timer() const { return timer_; }
    // How often the editor was brought up by change reports.
    int EditorOpenings() const { return editorOpenings_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class TPCDBGraph;
    void OpenSelected();
    void ShowList();
    void LayoutGraph();
    void OpenEditorOnLive();
    void SetTexts();

    TPCDBSheetHost host_;
    TTimelineModel model_;
    std::shared_ptr<catalogue::TPCDatabase> db_;
    bool shown_ = false;
    QLabel* sourceLabel_ = nullptr;
    QComboBox* selector_ = nullptr;
    QToolButton* open_ = nullptr;
    QToolButton* config_ = nullptr;
    QLabel* start_ = nullptr;
    QLabel* stop_ = nullptr;
    QLineEdit* cursor_ = nullptr;
    TPCDBGraph* graph_ = nullptr;
    QTableWidget* list_ = nullptr;
    QTimer* timer_ = nullptr;
    QAction *zoomIn_ = nullptr, *zoomOut_ = nullptr, *left_ = nullptr, *right_ = nullptr;
    bool settingCursor_ = false;
    bool editing_ = false;
    int editorOpenings_ = 0;
    QString lastFolder_;
};

}  // namespace app
