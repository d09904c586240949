#pragma once
// Copying files from one drive of a recorder to another drive of the same recorder. The
// recorder copies inside its backup application; the PC picks the files, checks whether each
// exists on the destination (0x1E), asks before overwriting, starts the backup application
// (0x43, type 6) and orders the copy (0x47), one file at a time. A worker thread walks the
// files and waits on an event for each answer; it never talks to the recorder: it posts the
// steps to the model, whose requests and answers run in the GUI thread. The dialog
// (rss_backup_dlg.h) shows this model.

#include "core/lang.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zlink {
struct TRSSAnswer;
class IFilerPanel;
}

namespace pages {

constexpr uint32_t WM_BACKUP_STEP = 0x400 + 100;
constexpr uint32_t WM_BACKUP_END = 0x400 + 101;
constexpr int kBackupApp = 6;

// The dialog's texts (Russian, English).
core::TTextTable& BackupTexts();

// The text of a copy result of the recorder (0 copied; 1..6 the failures; any other value
// "Unknown error").
QString BackupResultText(uint32_t result);

// The files of the list that the filter entry shows: those whose upper-cased extension occurs
// in the upper-cased entry, or all when the entry holds ".*"; sorted.
QStringList FilterBackupFiles(const QStringList& files, const QString& entry);

class TRSSBackUpModel : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // "File %s exists. Overwrite?" with Yes, No, Cancel and All: the modal result.
        std::function<int(const QString& text)> ask;
        std::function<void()> onChanged;
    };

    // extensions empty: the single entry "*.*". Every drive other than the source becomes a
    // destination; the first entries of both lists are chosen.
    TRSSBackUpModel(int rss, int sourceDrive, const QStringList& files, const QStringList& extensions,
                    const QStringList& drives, QObject* parent = nullptr);
    ~TRSSBackUpModel() override;

    // Whether the dialog opens at all: a valid recorder number other than the time unit, and
    // drives.
    static bool MayOpen(int rss, const QStringList& drives);

    void SetHooks(Hooks h) { hooks_ = std::move(h); }
    QString Caption() const;
    QString SourceDriveText() const;
    const QStringList& Extensions() const { return extensions_; }
    int ExtensionIndex() const { return extIndex_; }
    void SetExtension(int index);
    const QStringList& SourceFiles() const { return shown_; }
    // Selection of the source list (names).
    void SetSelected(const QStringList& names) { selected_ = names; Changed(); }
    const QStringList& Selected() const { return selected_; }
    const QStringList& DestDrives() const { return destDrives_; }
    int DestIndex() const { return destIndex_; }
    void SetDestIndex(int i) { destIndex_ = i; }
    const QStringList& DestFiles() const { return destFiles_; }
    QString StatusText() const { return status_; }
    bool Running() const { return worker_ != nullptr; }
    bool CopyEnabled() const { return !Running() && !selected_.isEmpty(); }
    bool CopyAllEnabled() const { return !Running() && !shown_.isEmpty(); }
    // Progress: files done of the run's count.
    int ProgressPosition() const { return progress_.load(); }
    int ProgressMax() const { return progressMax_; }

    // ">" (false) and ">>" (true).
    void Run(bool all);
    // The progress panel's Cancel: the run ends after the file in hand.
    void CancelProgress();
    // The run's progress panel (the loader window's when the program installed it); none
    // between runs.
    zlink::IFilerPanel* Panel() const { return panel_.get(); }
    // Closing during a run: the worker is told to stop and joined.
    void Stop();

protected:
    bool event(QEvent* e) override;

private:
    class Worker;
    void Step(int step, uintptr_t wparam);
    void EndWithError(const QString& text);
    void RunEnded();
    void Changed();
    void CbCheck(const zlink::TRSSAnswer& ans);
    void CbStart(const zlink::TRSSAnswer& ans);
    void CbCopy(const zlink::TRSSAnswer& ans);
    int DestDrive() const;

    Hooks hooks_;
    int rss_;
    int sourceDrive_;
    QStringList files_, extensions_, shown_, selected_, destDrives_, destFiles_;
    int extIndex_ = 0, destIndex_ = 0;
    QString status_;
    bool errorEnded_ = false;
    bool all_ = false;  // "All" answered in this run
    std::unique_ptr<Worker> worker_;
    std::atomic<int> progress_{0};
    int progressMax_ = 0;
    std::atomic<bool> progressCancel_{false};
    std::unique_ptr<zlink::IFilerPanel> panel_;
    bool down_ = false;
};

}  // namespace pages
