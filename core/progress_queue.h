#pragma once
// The loader window's queue of deferred operations, without its window: one item is tried
// per tick, round-robin, while no modal dialog is open and the queue is not paused.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace core {

class TLoaderStdQueueItem;
using TLoaderQueueItemPtr = std::shared_ptr<TLoaderStdQueueItem>;

class TLoaderStdQueueItem {
public:
    virtual ~TLoaderStdQueueItem() = default;
    // True: done; the entry leaves the queue and the handler keeps the item if it wants it.
    // False: tried again on a later pass.
    std::function<bool(const QString& name, const TLoaderQueueItemPtr& item)> OnHandle;
    uint8_t Param = 0;
};

class TLoaderQueue {
public:
    enum class TTick { Blocked, Handled, NotDone, Failed, Dropped };

    void Add(const QString& name, TLoaderQueueItemPtr item);
    // One timer tick. A handler that throws leaves its entry queued and the queue moves on.
    TTick Tick(int modalLevel, bool paused);

    int Count() const { return static_cast<int>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }
    int QueueIndex() const { return index_; }
    bool Running() const { return running_; }
    QString Name(int i) const;
    void Clear() { entries_.clear(); index_ = 0; }

    // The message of a handler's exception (traced as well).
    std::function<void(const QString& message)> OnHandlerError;
    // Trace level of the loader's lines, -1 off.
    int TraceLevel = -1;

private:
    void Trace(const std::string& line) const;
    struct Entry {
        QString name;
        TLoaderQueueItemPtr item;
    };
    std::vector<Entry> entries_;
    int index_ = 0;
    bool running_ = false;
};

}  // namespace core
