#pragma once
// The batch miniSEED and DAT converter's dialog: a thin form over TMSeedConvertModel. The
// sources of the chosen kind in the folder tree on the left, the converted files on the
// right; ">" converts the selected sources one after the other, "X" stops between files.

#include <QDialog>
#include <QString>

#include "records/batch_convert.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace app {

class TMSeedConvertDlg : public QDialog {
    Q_OBJECT
public:
    TMSeedConvertDlg(const QString& folder, int sourceKind, int format, QWidget* parent = nullptr);

    const records::TMSeedConvertModel& Model() const { return model_; }
    // The converters of a run (tests); the installed ones when not set.
    records::TBatchConverters converters;

    void FillLists();
    void Convert();
    bool StopRequested() const { return stop_; }

    QComboBox* SourceExtSltr = nullptr;
    QComboBox* MiniSEEDFormatSltr = nullptr;
    QListWidget* QDBListBox = nullptr;
    QListWidget* MiniSEEDListBox = nullptr;
    QToolButton* QDBRefreshBtn = nullptr;
    QToolButton* MiniSEEDRefreshBtn = nullptr;
    QPushButton* ConvertBtn = nullptr;
    QPushButton* BreakBtn = nullptr;
    QPushButton* OKBtn = nullptr;

private:
    void FillSources();
    void FillOutputs();
    void SetRunning(bool running);
    records::TMSeedConvertModel model_;
    bool stop_ = false;
};

// False when folder does not exist; otherwise the dialog, and true when it was closed with
// Close.
bool ExecuteMSeedConvertDlg(const QString& folder, int sourceKind, int format, QWidget* parent = nullptr);

}  // namespace app
