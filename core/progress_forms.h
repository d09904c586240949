#pragma once
// The progress panel and the loader window that hosts the panels and works the queue of
// deferred operations; thin forms over TProgressState and TLoaderQueue.

#include "core/progress_queue.h"
#include "core/progress_state.h"
#include "core/threads.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace core {

// Messages a worker may post to a panel (lParam = position for the first).
constexpr uint32_t WM_PROGRESS_SETPOS = WM_USER + 100;
constexpr uint32_t WM_PROGRESS_STEPIT = WM_USER + 101;
constexpr uint32_t WM_PROGRESS_CANCELFLAG = WM_USER + 102;
constexpr uint32_t WM_PROGRESS_CANCELCOUNT = WM_USER + 103;

class TProgressForm : public QWidget {
    Q_OBJECT
public:
    // parentSheet: the loader's progress sheet (ShowLoaderForm), or none for a floating panel
    // placed at pos (centred when pos is not positive).
    TProgressForm(QPoint pos, const QString& caption, int64_t max, QWidget* parentSheet);
    ~TProgressForm() override;

    TProgressState& State() { return state_; }
    void SetPosition(int64_t value);
    void StepIt();
    // The bar maximum itself (at least 1); the bar follows.
    void SetBarMaximum(int64_t max);
    std::atomic<int32_t>* CancelFlagAddress() { return state_.CancelFlagAddress(); }
    int32_t CancelFlag() const { return state_.CancelFlag(); }
    int32_t CancelCount() const { return state_.CancelCount(); }
    void UpdateProgressLbl();
    // Hidden and cancelled, never freed here: its owner or a worker may still hold it.
    void CancelAndHide();

    // The answer to WM_USER+102 / +103 from any thread.
    intptr_t MessageResult(uint32_t msg) const;

    QLabel* ProgressStatusLbl;
    QProgressBar* ProgressIndicator;
    QLabel* ProgressValueLbl;
    QLabel* ProgressTimeLbl;
    QToolButton* CancelBtn;
    QToolButton* RetryBtn;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void CancelBtnClick();
    TProgressState state_;
};

class TLoaderForm : public QWidget {
    Q_OBJECT
public:
    TLoaderForm();
    ~TLoaderForm() override;

    QWidget* ProgressSheet;
    QListWidget* QueueList;
    QTabWidget* LoaderPageControl;
    QToolButton* PauseBtn;
    QTimer* QueueTimer;

    TLoaderQueue& Queue() { return queue_; }
    void AddQueueItem(const QString& name, TLoaderQueueItemPtr item);
    int PanelCount() const;
    // One tick of the queue timer (the timer calls it every second).
    TLoaderQueue::TTick QueueTimerTick();

protected:
    // Closing cancels and hides the panels and hides the window; the queue keeps running.
    void closeEvent(QCloseEvent* e) override;

private:
    friend class TProgressForm;
    void PanelGone();
    void SyncQueueList();
    QVBoxLayout* sheetLayout_;
    TLoaderQueue queue_;
};

// The loader window, created when missing and shown (not while the main window is
// minimised); returns its progress sheet.
QWidget* ShowLoaderForm();
// The program's main window, for the minimised rule; none by default.
void SetLoaderMainWindow(QWidget* mainWindow);
TLoaderForm* LoaderForm();
// Program end (and tests): stops the timer and frees the queued items.
void FreeLoaderForm();
// The queue takes the item over.
void AddLoaderQueueItem(const QString& name, TLoaderQueueItemPtr item);
// Presses Cancel on every progress panel of the loader window (the program's end by a
// signal); the operations end through their own cancel paths.
void CancelLoaderPanels();

}  // namespace core
