#include "core/progress_queue.h"

#include "core/format.h"
#include "core/trace.h"

#include <exception>

namespace core {

void TLoaderQueue::Add(const QString& name, TLoaderQueueItemPtr item) { entries_.push_back({name, std::move(item)}); }

QString TLoaderQueue::Name(int i) const {
    return i >= 0 && i < Count() ? entries_[static_cast<size_t>(i)].name : QString();
}

void TLoaderQueue::Trace(const std::string& line) const {
    if (TraceLevel >= 0)
        DebugWriteLn(DebugFile(), TraceLevel, line);
}

TLoaderQueue::TTick TLoaderQueue::Tick(int modalLevel, bool paused) {
    // A handler that lets the event loop run must not be entered again.
    if (running_)
        return TTick::Blocked;
    if (modalLevel > 0 || paused || entries_.empty()) {
        Trace(Format("<<< TLoaderForm.QueueTimerTick exits: ModalLevel=%d Pause=%d Count=%d QueueIndex=%d", modalLevel,
                     paused ? 1 : 0, Count(), index_));
        return TTick::Blocked;
    }
    if (index_ >= Count())
        index_ = 0;
    Entry entry = entries_[static_cast<size_t>(index_)];
    if (!entry.item || !entry.item->OnHandle) {
        entries_.erase(entries_.begin() + index_);
        index_ = entries_.empty() ? 0 : index_ % Count();
        Trace(Format("<<< TLoaderForm.QueueTimerTick exits: Count=%d QueueIndex=%d", Count(), index_));
        return TTick::Dropped;
    }
    running_ = true;
    bool handled = false;
    bool failed = false;
    try {
        handled = entry.item->OnHandle(entry.name, entry.item);
    } catch (const std::exception& e) {
        failed = true;
        const QString msg = QString::fromUtf8(e.what());
        DebugWriteLn(DebugFile(), 1, "TLoaderForm.QueueTimerTick: handler of \"" + entry.name.toStdString() +
                                         "\" raised: " + msg.toStdString(), true, true);
        if (OnHandlerError)
            OnHandlerError(msg);
    } catch (...) {
        failed = true;
        DebugWriteLn(DebugFile(), 1, "TLoaderForm.QueueTimerTick: handler of \"" + entry.name.toStdString() +
                                         "\" raised an unknown exception", true, true);
        if (OnHandlerError)
            OnHandlerError(QStringLiteral("unknown exception"));
    }
    running_ = false;
    // The handler may have added entries; find ours again by its item.
    if (handled) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].item == entry.item) {
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }
    Trace(Format("<<< TLoaderForm.QueueTimerTick: handled=%d Count=%d QueueIndex=%d", handled ? 1 : 0, Count(), index_));
    index_ = entries_.empty() ? 0 : (index_ + 1) % Count();
    if (failed)
        return TTick::Failed;
    return handled ? TTick::Handled : TTick::NotDone;
}

}  // namespace core
