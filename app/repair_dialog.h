#pragma once
// The header check and repair dialog ("Repair files"): a thin form over TFileRepairModel,
// one grid row per file: its path, the header's values, what is wrong, the candidate to
// repair with (each selection of the row moves on to the next candidate).

#include <QDialog>
#include <QStringList>

#include <functional>

#include "records/header_repair.h"

class QPushButton;
class QTableWidget;

namespace app {

class TRSSFileRepairDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRSSFileRepairDlg(const QStringList& files, QWidget* parent = nullptr);

    const records::TFileRepairModel& Model() const { return model_; }
    // The cut question (QMessageBox::Yes or No); a message box when not set.
    std::function<int(const QString& text)> askCut;

    // "Восстановить" (all false: the selected rows) and "Восстановить все".
    void RepairRows(bool all);
    // A selection of a row, as a click or a move of the cursor makes it.
    void SelectRow(int row);

    QTableWidget* FileGrid = nullptr;
    QPushButton* RepairBtn = nullptr;
    QPushButton* RepairAllBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Fill();
    void FillRow(int row);
    records::TFileRepairModel model_;
};

// False for no files; otherwise the dialog, and true when at least one file was repaired.
bool ExecuteFileRepairDlg(const QStringList& files, QWidget* parent = nullptr);

}  // namespace app
