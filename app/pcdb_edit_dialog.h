#pragma once
// The catalogue editor: a thin form over TPCDBEditModel (pcdb_edit_rules.h). The points
// page, the files page with the root folders, their options and builds, the file table
// with its menu, the point selector, the drive descriptions, and OK (which saves) and
// Cancel.

#include "app/pcdb_edit_rules.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace app {

class TPCDBEditDlg : public QDialog {
    Q_OBJECT
public:
    TPCDBEditDlg(TPCDBEditModel& model, QWidget* parent = nullptr);
    ~TPCDBEditDlg() override;

    TPCDBEditModel& Model() { return model_; }

    // What the operator is asked; the tests answer in their place. None: the system's
    // folder choice and text question (on the offscreen platform: no answer).
    std::function<QString(const QString& startFolder)> chooseFolder;
    TPCDBEditModel::TAskDescription askDescription;
    // The last error a save gave (the dialog shows it and stays open).
    const QString& LastError() const { return lastError_; }

    // The handlers, callable from tests.
    void AddFolderBtnClick();
    void DelFolderBtnClick();
    void FolderListClick(int row);
    void BuildFolderDBBtnClick(bool all);
    bool PCDBPageControlChanging();
    void PCDBPageControlChange();
    void PointsApplyBtnClick();
    void PointsByHeaderApplyBtnClick();
    void pmFileSelectAllClick();
    void pmFileUseClick();
    void DriveDescBtnClick();
    void FileListSelectionChanged();
    // Fills the file table's menu as it opens.
    void FileListPopupMenuPopup();
    bool OkClick();
    void CancelClick();

    QTabWidget* PageControl() const { return pages_; }
    QTableWidget* PointsList() const { return points_; }
    QTableWidget* FolderList() const { return roots_; }
    QTableWidget* FileList() const { return files_; }
    QComboBox* PointsSelector() const { return selector_; }
    QCheckBox* UseSubDirFlag() const { return useSubdir_; }
    QCheckBox* UseOnlyFlag() const { return noMonitor_; }
    QCheckBox* UseZDBFlag() const { return useZdb_; }
    QCheckBox* AutoUpdateFlag() const { return autoUpdate_; }
    QPushButton* AddFolderBtn() const { return add_; }
    QMenu* FilePopup() const { return popup_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void BuildControls();
    void SetTexts();
    void ShowPoints();
    void ShowRoots();
    void ShowOptions();
    void ShowFiles();
    void ShowSelector();
    void FormResize();
    void SetBusy(bool busy);

    TPCDBEditModel& model_;
    QTabWidget* pages_ = nullptr;
    QTableWidget* points_ = nullptr;
    QTableWidget* roots_ = nullptr;
    QTableWidget* files_ = nullptr;
    QComboBox* selector_ = nullptr;
    QLabel* rootsLabel_ = nullptr;
    QLabel* filesLabel_ = nullptr;
    QLabel* pointLabel_ = nullptr;
    QPushButton *add_ = nullptr, *del_ = nullptr, *build_ = nullptr, *buildAll_ = nullptr, *desc_ = nullptr,
                *apply_ = nullptr, *byHeaders_ = nullptr, *ok_ = nullptr, *cancel_ = nullptr;
    QCheckBox *useSubdir_ = nullptr, *noMonitor_ = nullptr, *useZdb_ = nullptr, *autoUpdate_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* useFile_ = nullptr;
    bool filling_ = false;
    bool pageGuard_ = false;
    int shownPage_ = 0;
    QString lastError_;
};

// The editor on a catalogue file: its own catalogue, without monitoring, freed when it
// closes; true when closed with OK. A file that cannot be read is reported and gives false.
bool EditPCDatabaseFile(const QString& fileName, QWidget* parent = nullptr);
// The editor on the main window's live catalogue (the file page alone); false for none.
bool EditPCDatabase(catalogue::TPCDatabase* db, QWidget* parent = nullptr);

}  // namespace app
