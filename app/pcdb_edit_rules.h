#pragma once
// The catalogue editor without its window: the points table, the root-folder table with
// its options and builds, the file table of the selected root with the assignment of files
// to watching points and their exclusion, the drive descriptions, OK and Cancel, and the
// sizes of the window and its columns. The dialog (pcdb_edit_dialog.h) is a thin form over
// it.
//
// Two ways in: on a catalogue file (the editor's own catalogue, everything editable), or on
// the main window's live catalogue (only the file page). On the live catalogue the watcher
// is held while the editor is open (no rescan may free the files its table shows), and
// Cancel puts back what the editor changed.

#include "catalogue/pc_database.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace app {

struct TPointsGridRow {
    QString number, name;
};

struct TRootGridRow {
    QString marker;  // "!" changed files, "?" added and not built, "" otherwise
    QString path;    // ends in '/'; "" in the single empty row
    int bits = 0;    // catalogue::TRootFlag
    QString typeText;
    QString serialText;  // "%8.8x"
    QString description;
};

struct TFileGridRow {
    QString number, path, headerPoint, dbPoint;
    bool excluded = false;
    bool bold = false;  // changed, on the live catalogue
    catalogue::TFileDescription* desc = nullptr;  // none in the placeholder row
};

struct TSelectorItem {
    QString name;
    int32_t number = -1;  // -1: the number is no integer
};

struct TOptionBoxes {
    bool useSubdir = false;
    bool noMonitoring = false;
    bool noMonitoringEnabled = false;
    bool useZdb = false;
};

class TPCDBEditModel {
public:
    // The question of a drive description: the prompt and the current text; none when the
    // operator cancelled.
    using TAskDescription = std::function<std::optional<QString>(const QString& prompt, const QString& current)>;

    TPCDBEditModel(catalogue::TPCDatabase& db, bool live);
    ~TPCDBEditModel();  // the live catalogue's watcher runs again
    TPCDBEditModel(const TPCDBEditModel&) = delete;
    TPCDBEditModel& operator=(const TPCDBEditModel&) = delete;

    catalogue::TPCDatabase& Catalogue() { return db_; }
    bool Live() const { return live_; }
    QString Caption() const { return db_.FileName(); }

    // ---- points page ----
    // The rows of the points grid below its title row; the last one is the empty row for a
    // new point.
    const std::vector<TPointsGridRow>& PointRows() const { return pointRows_; }
    void SetPointCell(int row, int column, const QString& text);
    // Every row but the last has an integer number and a name.
    bool CanLeavePointsPage() const;
    // The selector from the points grid (the selected point kept when it is still there),
    // handed to the catalogue.
    void EnterFilesPage();

    const std::vector<TSelectorItem>& Selector() const { return selector_; }
    int SelectedPoint() const { return selectedPoint_; }  // -1 none
    void SelectPoint(int index) { selectedPoint_ = index; }

    // ---- roots ----
    const std::vector<TRootGridRow>& RootRows() const { return rootRows_; }
    int SelectedRoot() const { return selectedRoot_; }
    bool CanAddRoot() const;
    // The folder as a new root; false (and no row) when it is refused: a root on the same
    // drive already holds it or lies inside it, or 64 roots are there.
    bool AddRoot(const QString& folder);
    void DeleteRoots(std::vector<int> rows);
    // fromClick: the operator clicked; otherwise the files are fetched again.
    void SelectRoot(int row, bool fromClick = true);
    TOptionBoxes Options() const { return options_; }
    void SetUseSubdir(bool on);
    void SetNoMonitoring(bool on);
    void SetUseZdb(bool on);
    // "Build file list" (the selected row) or "Build all of file lists"; "" or the error.
    QString Build(bool all);

    // ---- files ----
    const std::vector<TFileGridRow>& FileRows() const { return fileRows_; }
    // The root's file list was never built: the table shows the placeholder.
    bool FilesCollected() const { return filesCollected_; }
    void SelectFiles(std::vector<int> rows);
    const std::vector<int>& SelectedFiles() const { return selectedFiles_; }
    void Apply();
    void ApplyByHeaders();
    // A point item of the table's menu: its caption with every '&' dropped names the point.
    void ApplyPointItem(const QString& caption);
    // "Use file": the first selected file is used; toggling it sets every selected file.
    bool FirstSelectedUsed() const;
    void SetFilesUsed(bool used);

    // ---- drive descriptions ----
    void DescribeDrives(const TAskDescription& ask);

    // ---- closing ----
    // The points of the points page go to the catalogue when they are sound; false when a
    // row is not (the operator stays on the points page).
    bool SyncPoints();
    // OK: the catalogue is saved; "" or the error (the dialog then stays open).
    QString Ok(bool autoUpdateHeaders);
    // Cancel: nothing is saved; on the live catalogue the edits are put back.
    void Cancel();

    // ---- sizes ----
    static QRect DialogGeometry(QSize screen);
    // Root grid: u, 30u, 5u, 5u, 10u with u = round((client - scroll bar - 1) / 51).
    static std::vector<int> RootColumnWidths(int clientWidth, int scrollBarWidth);
    // File grid: v, 10v, round(4.5v), round(6.5v); points grid: v, 21v; with
    // v = round((file grid client - scroll bar - 1) / 22).
    static std::vector<int> FileColumnWidths(int clientWidth, int scrollBarWidth);
    static std::vector<int> PointColumnWidths(int fileClientWidth, int scrollBarWidth);

private:
    void FillFiles(bool force);
    void SelectorFromFiles();
    void RefreshFileTexts();
    TFileGridRow RowOf(int index, const catalogue::TFileRef& f) const;
    int32_t RowSerial(int row) const;
    bool RootHasChanges(const catalogue::TFolderDescription& f) const;

    catalogue::TPCDatabase& db_;
    bool live_;
    catalogue::TCatalogueEdits snapshot_;
    std::vector<TPointsGridRow> pointRows_;
    std::vector<TSelectorItem> selector_;
    int selectedPoint_ = -1;
    std::vector<TRootGridRow> rootRows_;
    int selectedRoot_ = -1;
    TOptionBoxes options_;
    std::vector<TFileGridRow> fileRows_;
    bool filesCollected_ = false;
    std::vector<int> selectedFiles_;
    uint64_t filesGeneration_ = 0;
};

}  // namespace app
