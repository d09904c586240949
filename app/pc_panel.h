#pragma once
// The PC file panel: the drive (mount point) selector, the folder tree, the file filter, the
// list of the folder's files with the columns of their record headers, the parameters grid
// of the focused record, the tool bar and the File and popup menu commands. Headers are read
// by a worker thread and the list fills as they arrive, so a large folder never stalls the
// window. The panel reaches the main window and the recorder pages only through its host.

#include "app/page_interfaces.h"
#include "app/pc_panel_rules.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
class TInfoForm;
}

namespace app {

// What the panel needs of the main window. Every member may be empty.
struct TPCPanelHost {
    // The operator chose a folder (tree, drive): the main window moves the panel there.
    std::function<void(const QString& folder)> folderChosen;
    // The filter or the interval changed: the main window rebuilds the list.
    std::function<void()> filterChanged;
    std::function<void(bool suspend)> suspendMonitor;
    std::function<void(const QString& path)> openRecordFile;
    // Yes/No questions (Delete's): true for Yes. None: a message box whose default is No.
    std::function<bool(const QString& text)> ask;
    std::function<void(const QString& text)> inform;
    // The recorder side.
    std::function<bool()> rssPanelVisible;
    std::function<bool()> recorderMenuEnabled;
    std::function<std::vector<IRSSTabPage*>()> pages;
    std::function<IRSSTabPage*()> activePage;
    std::function<void(IRSSTabPage* page)> activatePage;
    // File menu commands that belong to the main window.
    std::function<void()> setup;
    std::function<void()> exit;
    // The catalogue page is shown in place of the file manager: its double-click action.
    std::function<bool()> catalogueShown;
    std::function<void()> catalogueOpen;
};

class TPCPanel : public QWidget {
    Q_OBJECT
public:
    TPCPanel(TPCPanelHost host, const TMainServices* services, QWidget* parent = nullptr);
    ~TPCPanel() override;

    // Shows the folder in the drive selector and the tree (the change handlers detached).
    void ShowFolder(const QString& folder);
    // Rebuilds the list of the folder's files that match the filter. Returns at once; the
    // list fills as the headers are read.
    void Rebuild(const QString& folder);
    bool Listing() const { return listing_; }
    int Rebuilds() const { return finished_; }
    QString Folder() const { return folder_; }
    QString FilterMask() const;
    int FilterIndex() const;
    void SetFilterIndex(int index);
    int TimeFreqTag() const { return tag_; }
    void SetTimeFreqTag(int tag);

    // The listed items in the list's order.
    std::vector<const TPCListItem*> Items() const;
    const TPCListItem* ItemAt(int row) const;
    // The texts the information window showed during the last listing.
    const QStringList& InfoTexts() const { return infoTexts_; }
    // Selects rows (the first is focused); none clears the selection.
    void SelectRows(const std::vector<int>& rows);
    void SortByColumn(int column);
    // Evaluates the enabling rules and applies them to the menu items.
    void UpdateCommands(bool popupOnTree = false);
    TPCCommandState Commands() const { return commands_; }
    // Names of the selected items, list order.
    QStringList SelectedNames() const;

    // The commands.
    void OpenCommand();
    void CopyCommand();
    void CopyToAllCommand();
    void DeleteCommand();
    void SelectFilesCommand();
    const TCopyToAllRun* CopyToAll() const { return copyAll_.get(); }
    void CancelCopyToAll();
    // A page became idle: the running "Copy to all" may go on.
    void PageIdleChanged();

    QAction* Action(const char* name) const;
    void FillFileMenu(QMenu* menu);
    QMenu* Popup() const { return popup_; }
    QComboBox* DriveSelector() const { return drives_; }
    QTreeView* DirTree() const { return tree_; }
    QFileSystemModel* DirModel() const { return dirModel_; }
    QComboBox* FilterSelector() const { return filter_; }
    QTreeWidget* FileList() const { return list_; }
    QTableWidget* ParamsGrid() const { return params_; }
    QLabel* CountLabel() const { return count_; }
    QToolBar* ToolBar() const { return tools_; }
    // The progress window of a running "Copy to all"; none when no run is on.
    QWidget* CopyToAllWindow() const { return copyAll_ ? copyWin_.data() : nullptr; }

    // The File menu's items that work on the panel's folder and list, shown only with the
    // panel.
    void SetFileItemsVisible(bool visible);
    // The height of the file list above the parameters grid; available: the height of both
    // together when the panel is not laid out yet.
    int ViewHeight() const;
    void SetViewHeight(int height, int available = 0);

    // The catalogue page in place of the file list (and of the folder tree), with its
    // buttons on the tool bar; the parameters grid stays below both.
    void SetCatalogueSheet(QWidget* sheet, const QList<QAction*>& toolActions);
    void ShowCatalogue(bool show);
    bool CatalogueShown() const;
    // The parameters grid's value column; an empty list clears it.
    void ShowHeaderLines(const QStringList& lines);

    // The list's texts and the filter in the current language.
    void SetTexts();

    // The item names of the record commands that call hooks of services->pcRecordCommands.
    static const std::vector<const char*>& RecordCommandNames();

private:
    struct TBatch;
    void BuildControls();
    void BuildActions();
    QAction* MakeAction(const char* name, size_t caption, std::function<void()> fn);
    void FillDrives();
    void OnDriveChosen();
    // waitMs: how long to wait at most for the worker to end (0: not at all).
    void StopWorker(int waitMs = 0);
    void OnBatch(int generation, std::shared_ptr<TBatch> batch);
    void FinishListing();
    void AddItem(TPCListItem item);
    void ShowHeader(const TPCListItem* item);
    // The hook a record command item calls: Convert on the folder tree converts the subtree.
    const char* RecordCommandKey(const char* name) const;
    void RunRecordCommand(const char* name);
    bool HasRecordHook(const char* name) const;
    void FillSensorMenu();
    void StepCopyToAll();
    void EndCopyToAll();
    TPCPanelState State(bool popupOnTree) const;
    QString PathOf(const QString& name) const;
    bool Ask(const QString& text);

    TPCPanelHost host_;
    const TMainServices* services_;
    QComboBox* drives_ = nullptr;
    QTreeView* tree_ = nullptr;
    QFileSystemModel* dirModel_ = nullptr;
    QComboBox* filter_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QTableWidget* params_ = nullptr;
    QSplitter* files_ = nullptr;
    QStackedWidget* views_ = nullptr;  // the file list, or the catalogue page
    QWidget* disk_ = nullptr;
    bool fileItemsVisible_ = true;
    QToolBar* tools_ = nullptr;
    QToolButton* intervalBtn_ = nullptr;
    QMenu* popup_ = nullptr;
    QMenu* sensorMenu_ = nullptr;
    bool popupOnTree_ = false;
    QString treePopupFolder_;
    int sortAfter_ = -1;
    std::map<QString, QAction*> actions_;

    QString folder_;
    int tag_ = 0;
    TPCCommandState commands_;
    // The listing.
    std::vector<std::unique_ptr<TPCListItem>> items_;  // owned; the rows point at them
    // The header reader of the running listing. It is never joined: a new listing or the
    // panel's end stops it and goes on at once (Rebuild), or waits a bounded moment for it
    // (the destructor); what it still posts afterwards is dropped.
    struct TWorker;
    std::shared_ptr<TWorker> worker_;
    int generation_ = 0;
    bool listing_ = false;
    int finished_ = 0;
    QString focusAfter_;
    std::unique_ptr<core::TInfoForm> info_;
    QStringList infoTexts_;
    // Copy to all.
    std::unique_ptr<TCopyToAllRun> copyAll_;
    QString copyAllFile_;
    QPointer<QWidget> copyWin_;
    QLabel* copyLabel_ = nullptr;
    QTimer* copyTimer_ = nullptr;
};

// Puts the lines of a header's text form into column 1 of a header grid whose column 0
// holds the captions (none: the values are emptied).
void ShowHeaderLines(QTableWidget* grid, const QStringList& lines);

}  // namespace app
