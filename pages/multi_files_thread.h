#pragma once
// The batch file worker of a recorder page: uploads a list of PC files, or copies, opens or
// deletes the page's selected files, one item at a time. It transfers nothing itself: it
// runs the page's single-item operation in the GUI thread and waits until the page says the
// item is done (the batch event), so the link carries one file operation at a time and the
// answers to the overwrite and sensor questions carry over from item to item.
//
// The page stops and joins the worker before it goes: every wait of the worker (for the GUI
// thread, for the event, between items) ends at once when it is asked to terminate, and a
// call it handed to the GUI thread is dropped with the page's object, so the worker never
// reaches a freed page.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pages {

class TRSSPageModel;
struct TRSSFileObject;

class TMultiFilesThread {
public:
    enum Mode { kUpload = 1, kCopy = 2, kOpen = 3, kDelete = 4 };

    // page: the page model the items run on (its thread is the GUI thread).
    TMultiFilesThread(TRSSPageModel* page, int mode);
    ~TMultiFilesThread();
    TMultiFilesThread(const TMultiFilesThread&) = delete;
    TMultiFilesThread& operator=(const TMultiFilesThread&) = delete;

    int Mode() const { return mode_; }
    QString DestDir;
    QStringList Paths;
    // Answers carried from item to item; written in the GUI thread while an item runs.
    std::atomic<int> OverwriteAnswer{0};
    std::atomic<int> SensorAnswer{0};
    // The selected row being worked on (modes 2-4), as its file object.
    std::atomic<TRSSFileObject*> CurrentRow{nullptr};
    std::atomic<bool> Advanced{false};
    std::atomic<int> Index{0};

    // The end handler, run in the GUI thread once the body has ended (not after Terminate
    // from the page's end).
    std::function<void()> OnEnd;

    void Start();
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // Joins the thread.
    void WaitFor();
    bool Finished() const { return finished_.load(); }
    // The batch event (auto-reset): the page sets it once per item.
    void SetEvent();

private:
    void Execute();
    // Runs fn in the page's thread and waits until it ran; false when it did not (the
    // worker was asked to terminate, or the page is gone).
    bool Sync(const std::function<void()>& fn);
    // Waits for the batch event; false when asked to terminate.
    bool WaitEvent();
    // Waits until the recorder's link is free for the command (10 ms polls, at most 101).
    void WaitLinkFree(int cmd);
    // Sleeps unless asked to terminate; false when asked.
    bool Pause(int ms);

    TRSSPageModel* page_;
    QPointer<QObject> control_;
    int rss_ = 0;
    int mode_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool event_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace pages
