#pragma once
// The standard dialogs as thin forms over their rules in dlg_models.h.

#include "core/dlg_models.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QComboBox;

namespace core {

// A borderless popup that stays up while a long step runs; it takes no input.
class TInfoForm : public QWidget {
    Q_OBJECT
public:
    explicit TInfoForm(const QString& text);
    QLabel* InfoStr;
};

// Shows the popup without blocking and lets it paint once; the caller deletes it.
TInfoForm* ShowInfoForm(const QString& text);

// 1 OK, 2 Cancel or 8 All; value gets the edited text unless the result is 2.
int InputQueryMR(const QString& caption, const QString& prompt, QString& value);

// 0 without items; otherwise the modal result, and index the selected position (-1 none).
int QueryFromList(const QString& caption, const QString& prompt, const QStringList* items, int& index);

class TWaitUserSolutionDlg : public QDialog {
    Q_OBJECT
public:
    TWaitUserSolutionDlg(const QString& text, int kind, uint32_t buttons, int countdown, uint16_t defaultResult,
                         int intervalMs, QWidget* parent = nullptr);

    const TWaitUserSolutionModel& Model() const { return model_; }
    QPushButton* ButtonFor(uint16_t result) const;

    QPlainTextEdit* MsgLbl;
    QLabel* TimerLbl;
    QToolButton* PauseBtn;
    QTimer* WaitTimer;

protected:
    // Escape answers Cancel only when the box offers it.
    void reject() override;

private:
    void OnTick();
    TWaitUserSolutionModel model_;
    std::vector<std::pair<uint16_t, QPushButton*>> buttons_;
};

// The countdown box: presses its default button by itself when the countdown runs out.
uint16_t WaitUserSolution(const QString& text, int kind, uint32_t buttons, int countdown, uint16_t defaultResult,
                          int intervalMs);

}  // namespace core
