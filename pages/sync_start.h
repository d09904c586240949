#pragma once
// The synchronous start without its window: the start (or stop) command to each recorder of
// the list in turn as fast as the link allows, then each recorder's application status, with
// the progress, the outcome and the hand-over of every answer to the recorder's own page.
// The window (sync_start_dlg.h) shows it; everything runs in the GUI thread.

#include "core/lang.h"
#include "pages/rss_page_mode.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace pages {

constexpr uint32_t WM_SYNC_STEP = 0x400 + 100;

// The texts of the synchronous start, Russian and English.
core::TTextTable& SyncStartTexts();

class TSyncStart : public QObject {
    Q_OBJECT
public:
    TSyncStart(std::vector<TSyncStartItem> items, bool start, QObject* parent = nullptr);
    ~TSyncStart() override;

    // The start pass from the first recorder (the window's show and its Start/Stop button).
    void StartPass();
    // The status pass goes on with the recorder at which it stopped (the Status button).
    void AskStatusAgain();

    QString Caption() const;
    QString StartText() const;
    QString StatusButtonText() const;
    QString CloseText() const;
    QString StatusText() const { return status_; }
    bool StartEnabled() const { return startEnabled_; }
    bool StatusEnabled() const { return statusEnabled_; }
    bool ProgressVisible() const { return progressVisible_; }
    int ProgressMax() const { return progressMax_; }
    int ProgressPos() const { return progressPos_; }
    bool Starting() const { return start_; }
    // Every recorder was asked its status and the closing message was given.
    bool Finished() const { return finished_; }
    // A pass stopped at an error and waits for a button.
    bool Stopped() const { return stopped_; }
    // Recorders whose status confirmed the start (or the stop).
    int Confirmed() const { return confirmed_; }

    // Anything shown changed.
    std::function<void()> onChanged;
    // The closing message box.
    std::function<void(const QString& text)> onMessage;

protected:
    bool event(QEvent* e) override;

private:
    void Post(int step);
    void StartStep();
    void StatusStep();
    void StartAnswer(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void StatusAnswer(int rss, int cmd, const zlink::TRSSAnswer& ans);
    void Changed();
    void Fail(const QString& text, bool startButton);
    // On to the next recorder of the pass (its step posted); false after the last one.
    bool NextRecorder(int step);

    std::vector<TSyncStartItem> items_;
    bool start_;
    size_t count_ = 0;
    int confirmed_ = 0;
    QString status_;
    bool startEnabled_ = false, statusEnabled_ = false;
    bool progressVisible_ = false;
    int progressMax_ = 0, progressPos_ = 0;
    bool finished_ = false, stopped_ = false;
};

// True while a synchronous start runs (its window is open).
bool SyncStartRunning();
// The closing message of the last run that finished.
QString LastSyncStartClosing();

// Shows the synchronous start modally over the run object: the window starts the first pass
// when shown and returns when closed. Installed by the window's library; without it the run
// goes on headless until it finishes or stops at an error.
using TSyncStartShower = std::function<void(TSyncStart& run)>;
void SetSyncStartShower(TSyncStartShower shower);

// Nothing happens for an empty list.
void ShowSyncStartDlg(std::vector<TSyncStartItem> items, bool start);

}  // namespace pages
