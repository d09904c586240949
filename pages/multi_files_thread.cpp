#include "pages/multi_files_thread.h"

#include "core/trace.h"
#include "link/rss/rss_command_layer.h"
#include "pages/rss_page_model.h"

#include <QMetaObject>

#include <chrono>
#include <memory>

namespace pages {

namespace {
struct SyncState {
    std::mutex m;
    std::condition_variable cv;
    bool started = false, done = false, abandoned = false;
};
}  // namespace

TMultiFilesThread::TMultiFilesThread(TRSSPageModel* page, int mode)
    : page_(page), control_(page), rss_(page ? page->RSSNum() : 0), mode_(mode) {}

TMultiFilesThread::~TMultiFilesThread() {
    Terminate();
    WaitFor();
}

void TMultiFilesThread::Start() {
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
        try {
            Execute();
        } catch (const std::exception& e) {
            core::DebugWriteLn(core::DebugFile(), -1, std::string("TMultiFilesThread.Execute: ") + e.what(), true, true);
        }
        finished_.store(true);
        // The end handler runs in the GUI thread with the page; dropped when it is gone.
        QPointer<QObject> c = control_;
        if (c && OnEnd)
            QMetaObject::invokeMethod(c.data(), [fn = OnEnd] { fn(); }, Qt::QueuedConnection);
    });
}

void TMultiFilesThread::Terminate() {
    {
        std::lock_guard g(m_);
        terminated_.store(true);
    }
    cv_.notify_all();
}

void TMultiFilesThread::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TMultiFilesThread::SetEvent() {
    {
        std::lock_guard g(m_);
        event_ = true;
    }
    cv_.notify_all();
}

bool TMultiFilesThread::WaitEvent() {
    std::unique_lock l(m_);
    cv_.wait(l, [this] { return event_ || terminated_.load(); });
    const bool got = event_;
    event_ = false;
    return got && !terminated_.load();
}

bool TMultiFilesThread::Pause(int ms) {
    std::unique_lock l(m_);
    cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return terminated_.load(); });
    return !terminated_.load();
}

bool TMultiFilesThread::Sync(const std::function<void()>& fn) {
    if (terminated_.load())
        return false;
    QPointer<QObject> c = control_;
    if (!c)
        return false;
    auto st = std::make_shared<SyncState>();
    // The call travels as an event of the page's object: a page that goes first takes it
    // with it, and the worker is released by the terminate request instead. A call that has
    // begun is always waited for (it may use the worker's locals); one that has not is
    // abandoned on a terminate request and then never runs.
    QMetaObject::invokeMethod(
        c.data(),
        [st, fn] {
            {
                std::lock_guard g(st->m);
                if (st->abandoned)
                    return;
                st->started = true;
            }
            fn();
            {
                std::lock_guard g(st->m);
                st->done = true;
            }
            st->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock l(st->m);
    for (;;) {
        if (st->cv.wait_for(l, std::chrono::milliseconds(20), [&] { return st->done; }))
            return !terminated_.load();
        if (terminated_.load() && !st->started) {
            st->abandoned = true;
            return false;
        }
    }
}

void TMultiFilesThread::WaitLinkFree(int cmd) {
    for (int i = 0; i < 101 && !terminated_.load(); ++i) {
        zlink::TRSSStatus s = zlink::rsOk;
        if (!Sync([&] { s = zlink::AskRSSConnectorStatus(rss_, cmd, false); }))
            return;
        if (s != zlink::rsBusy)
            return;
        if (!Pause(10))
            return;
    }
}

void TMultiFilesThread::Execute() {
    if (mode_ == kUpload) {
        for (int i = 0; i < Paths.size() && !terminated_.load(); ++i) {
            Index.store(i);
            Advanced.store(false);
            WaitLinkFree(0x14);
            const QString path = Paths[i];
            if (!Sync([&] {
                    int answer = OverwriteAnswer.load();
                    page_->CopyFileToRSS(path, answer);
                    OverwriteAnswer.store(answer);
                }))
                return;
            if (!WaitEvent())
                return;
            if (OverwriteAnswer.load() == 2)
                return;
            if (!Pause(250))
                return;
        }
        return;
    }
    TRSSFileObject* first = nullptr;
    if (!Sync([&] {
            const int row = page_->FirstSelectedRow();
            first = row >= 0 ? page_->Rows()[size_t(row)].obj : nullptr;
            if (first) {
                first->OverwriteAnswer = 0;
                first->SensorAnswer = 0;
            }
        }))
        return;
    CurrentRow.store(first);
    while (CurrentRow.load() && !terminated_.load() && OverwriteAnswer.load() != 2 && SensorAnswer.load() != 2) {
        Advanced.store(false);
        WaitLinkFree(mode_ == kDelete ? 0x19 : 0x14);
        TRSSFileObject* item = CurrentRow.load();
        if (!Sync([&] {
                const int row = page_->RowOfObject(item);
                if (row < 0) {
                    // The row went with a new listing: the batch has nothing left to do.
                    CurrentRow.store(nullptr);
                    SetEvent();
                    return;
                }
                if (mode_ == kCopy)
                    page_->CopyFileFromRSS(DestDir, page_->CurrentDriveNumber(), QString(), row);
                else if (mode_ == kOpen)
                    page_->OpenFile(row);
                else
                    page_->DeleteFile(row);
            }))
            return;
        if (!WaitEvent())
            return;
        if (!Pause(250))
            return;
    }
}

}  // namespace pages
