#pragma once
// The recorder page as the main window docks it in a tab of its recorder panel: the Files
// sheet with the drives and the file list, the Mode sheet, and the status line. What it
// shows and does is its model's (rss_page_model.h); the form only mirrors it.

#include "app/page_interfaces.h"
#include "pages/rss_page_model.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QTableWidget;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace pages {

class TRSSTabForm : public QWidget, public app::IRSSTabPage {
    Q_OBJECT
public:
    explicit TRSSTabForm(QWidget* parent = nullptr);
    ~TRSSTabForm() override;

    TRSSPageModel& Model() { return model_; }

    // ---- app::IRSSTabPage ----
    QWidget* Widget() override { return this; }
    void AttachRegistry(network::TRecorderRegistry* registry) override { model_.AttachRegistry(registry, this); }
    int RSSNum() const override { return model_.RSSNum(); }
    void SetRSSNum(int number) override;
    QString Caption() const override { return model_.Caption(); }
    bool IsIdle() const override { return model_.IsIdle(); }
    bool HasSystemCfg() const override { return model_.HasSystemCfg(); }
    QStringList Drives() const override { return model_.Drives(); }
    bool HasFiles() const override { return !model_.Rows().empty(); }
    bool RunButtonDown() const override;
    int AppMode() const override { return model_.Mode().LastAppType(); }
    bool RecordMode() const override { return model_.ModeSheet(); }
    int TimeFreqInt() const override { return timeFreq_; }
    void SetTimeFreqInt(int index) override { timeFreq_ = index; }
    QDateTime RSSTime() const override;
    void InitConnection(bool byProgram) override { model_.InitConnection(byProgram); }
    void DetectRSSNumber() override { model_.DetectRSSNumber(); }
    bool HasCancelHandler() const override { return !model_.IsIdle(); }
    void CancelClick() override { model_.Cancel(); }
    QString CurrentDrive() const override { return model_.CurrentDrive(); }
    QString CurrentDir() const override { return model_.CurrentDir(); }
    bool ChangeDir(int drive, const QString& dir) override { return model_.ChangeDir(drive, dir); }
    bool FindFileItem(const QString& name, int64_t* size) const override;
    bool FileHeader(const QString& name, records::TQDBHeader& header) const override;
    bool AddFileItem(const QString& name, int64_t size) override;
    void CopyFileFromRSS(const QString& localFolder, int drive, const QString& name, const QString& dir) override;
    void NextModePage() override;
    int GetSelectedApp() const override { return model_.Mode().GetSelectedApp(); }
    void ApplySystemParams() override { model_.PostStep(10); }
    void OpenSystemCfg() override { model_.OpenSystemCfg(); }
    bool CopyFilesToRSS(const QStringList& paths) override { return model_.CopyFilesToRSS(paths); }
    void OpenSelectedFiles() override;
    void CopySelectedFilesFromRSS(const QString& localFolder) override;
    void DeleteSelectedFiles() override { model_.DeleteSelectedFiles(); }
    void ClearDrive() override { model_.ClearDrive(); }
    void BackupDrive() override;
    void ResetRSS() override { model_.ResetRSS(); }
    // After the clock dialogs: last drive, at the root, all files shown.
    void RequestFileList() override { model_.RequestFileList(true, false, true, false, false, true); }
    void SetCallbacks(const app::TRSSPageCallbacks& callbacks) override { callbacks_ = callbacks; }
    void ClearCallbacks() override { callbacks_ = {}; }

    // Where the page's transfers open their progress windows: (X, X) on the page, X five
    // times the index of its tab sheet (its left edge outside a tab sheet).
    QPoint ProgressOrigin() const;

    // The controls, for the tests.
    QComboBox* DiskList() const { return diskList_; }
    QComboBox* FileFilter() const { return filter_; }
    QTreeWidget* FileList() const { return fileList_; }
    QPushButton* RefreshBtn() const { return refresh_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QToolButton* RunBtn() const { return run_; }
    QTabWidget* ModeSelector() const { return sheets_; }
    QLabel* StatusLbl() const { return status_; }
    QLabel* DateTimeLbl() const { return dateTime_; }
    QLabel* DiskSizeLbl() const { return diskSize_; }
    QLabel* FreeSizeLbl() const { return freeSize_; }
    QLabel* InfoLbl() const { return info_; }
    QComboBox* AppSltr() const { return appSltr_; }
    QComboBox* ParamDiskSltr() const { return paramSltr_; }
    QComboBox* DataDiskSltr() const { return dataSltr_; }
    QCheckBox* SynchroFlag() const { return synchro_; }
    QLabel* AppNameLbl() const { return appName_; }
    QLabel* AppTimeLbl() const { return appTime_; }
    QLabel* AppStatusLbl() const { return appStatus_; }
    QLabel* AppErrCodeLbl() const { return appErr_; }
    QTableWidget* AppGrid() const { return appGrid_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Update();
    void FillFiles();
    void ShowSelection();
    void SetIdleControls(bool idle);
    void UpdateMode();

    TRSSPageModel model_;
    app::TRSSPageCallbacks callbacks_;
    int timeFreq_ = 0;
    bool updating_ = false;
    QPointer<QWidget> savedFocus_;
    std::vector<const TRSSFileObject*> shown_;
    bool shownOnce_ = false;
    QTabWidget* sheets_;
    QComboBox* diskList_;
    QComboBox* filter_;
    QLabel* diskSize_;
    QLabel* freeSize_;
    QPushButton* cancel_;
    QPushButton* refresh_;
    QTreeWidget* fileList_;
    QToolButton* run_;
    QComboBox* appSltr_;
    QComboBox* paramSltr_;
    QComboBox* dataSltr_;
    QCheckBox* synchro_;
    QLabel* appName_;
    QLabel* appTime_;
    QLabel* appStatus_;
    QLabel* appErr_;
    QTableWidget* appGrid_;
    QLabel* status_;
    QLabel* dateTime_;
    QLabel* cmdLed_;
    QLabel* dataLed_;
    QFrame* busyLed_;
    QLabel* info_;
};

// The dialogs of the page's file operations: the questions as message boxes, the sensor
// dialog, the parameter-file editor and the text viewer, the temporary copies in the
// settings' current folder; the record viewer's opening and raising come from the program.
void InstallPageFileDialogs(std::function<bool(const QString& file, const QString& caption)> showViewer,
                            std::function<bool(const QString& caption)> raiseViewer);

}  // namespace pages
