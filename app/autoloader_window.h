#pragma once
// The record-file selector's window: recorder rows, their files and the selected header,
// the criteria, and the selected-file list coloured by group. Its long operations are the
// recorder chains (recorder mode) or the local scan and copy; while one runs every control
// is disabled and the window does not close.

#include "app/autoloader_chain.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;

namespace app {

// The 39 captions of the header's text form into column 0 (17 for the companion program).
void InitHeaderGrid(QTableWidget* grid, bool companion = false);

class TRSSAutoLoaderForm : public QDialog {
    Q_OBJECT
public:
    enum class TMode { Recorders, Local };
    TRSSAutoLoaderForm(TMode mode, const QString& folder, bool companion = false, QWidget* parent = nullptr);
    ~TRSSAutoLoaderForm() override;

    void AddRecorder(const QString& text);
    // The recorder row popup's items: drive "RAM" or "PCMCIA 1", folder "DATA" or the root.
    void SetRowDrive(const QString& recorder, const QString& drive);
    void SetRowFolder(const QString& recorder, const QString& folder);
    // The commands of the buttons.
    void AskAllFileLists();
    void RefreshFileList();
    void ChooseFiles();
    void StartLoading();
    bool Busy() const;
    // Closing is refused while a step runs.
    void reject() override;

    // Questions about existing targets, in place of the reload and overwrite boxes (which
    // answer "No" on the offscreen platform).
    void SetAskRoutine(TAskRoutine ask) { ask_ = std::move(ask); }
    // The information and error boxes (the final "Files copied to folder %s", step errors).
    // By default a message box; on the offscreen platform, where nobody could press OK, the
    // text goes to the trace and standard error instead.
    using TMessageRoutine = std::function<void(const QString& text, bool error)>;
    void SetMessageRoutine(TMessageRoutine show) { message_ = std::move(show); }
    void SetCurrentFolder(const QString& folder) { current_ = folder; }

    QTreeWidget* RSSList() const { return rssList_; }
    QTreeWidget* FileList() const { return fileList_; }
    QListWidget* SelectedFileList() const { return selected_; }
    QTableWidget* HeaderGrid() const { return headerGrid_; }
    QSpinBox* Criterion1() const { return crit1_; }
    QSpinBox* Criterion2() const { return crit2_; }
    QCheckBox* UseSubfolders() const { return useSub_; }
    QCheckBox* UseZDB() const { return useZdb_; }
    QPushButton* LoadButton() const { return loadBtn_; }
    QLabel* Status() const { return status_; }
    TAutoLoaderChain& Chain() { return chain_; }

signals:
    void RunEnded(bool ok);


protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void SetIdle(bool idle);
    void ShowFiles();
    void ShowHeader();
    void ShowSelected();
    void Message(const QString& text, bool error);
    TAnswer Question(bool reload, const QString& target);

    TMode mode_;
    bool companion_;
    TAutoLoaderChain chain_;
    std::vector<TSelLine> lines_;
    TAskRoutine ask_;
    QString current_;
    QLineEdit* folder_ = nullptr;
    QSpinBox* number_ = nullptr;
    QTreeWidget *rssList_ = nullptr, *fileList_ = nullptr;
    QListWidget* selected_ = nullptr;
    QTableWidget* headerGrid_ = nullptr;
    QSpinBox *crit1_ = nullptr, *crit2_ = nullptr;
    QCheckBox *useSub_ = nullptr, *useZdb_ = nullptr;
    QPushButton* loadBtn_ = nullptr;
    QLabel* status_ = nullptr;
    bool localBusy_ = false;
    bool downloading_ = false;
    TMessageRoutine message_;
};

// The sensor question that every selector window made afterwards asks for a downloaded
// record (the recorder pages' sensor dialog, installed by the program's entry).
void SetAutoLoaderSensorRoutine(TSensorRoutine routine);

// The window's title in the recorder mode, "Autoload files from SSR": the main window's
// autoload item takes its first word as caption and the whole as hint.
QString AutoLoaderTitle();
// The main window's auto-load command: nothing for an empty list.
void ExecuteAutoLoader(const QStringList& recorders, QWidget* parent = nullptr);
// The PC panel's sorting command: nothing when the folder does not exist.
void ExecuteFileSorter(const QString& folder, bool companion = false, QWidget* parent = nullptr);

}  // namespace app
