#pragma once
// The catalogue's watcher thread: one inotify descriptor per root folder (the whole sub-tree
// of a root that uses sub-folders), the roots visited in turn, each turn a wait of at most
// waitMs for the current root's changes and then a rescan of that root by the GUI thread.
//
// The rescan is asked for, not handed over: the thread calls the request function, which
// queues the call for the GUI thread and returns, and the thread then waits for RescanDone
// or for its wake descriptor. Stop writes the wake descriptor and joins; so it ends the
// thread within one wait from any thread but the watcher's own, including from inside the
// rescan it asked for (the GUI thread never waits for a thread that waits for it).
//
// A root whose folder cannot be watched (missing, not a folder) leaves its slot empty: the
// watcher traces it, tries again at the slot's turns and watches the other roots meanwhile.
// At most 64 roots are watched; more are traced and left out.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace catalogue {

struct TWatchRoot {
    QString path;          // ends in '/'
    bool subtree = false;  // watch every folder below it too
};

class TPCDBWatcher {
public:
    static constexpr int kSlots = 64;

    // Called on the watcher thread with the index of the root whose turn it is; the receiver
    // calls RescanDone once that root was rescanned (or the request was dropped).
    using TRescanRequest = std::function<void(int root)>;

    TPCDBWatcher(std::vector<TWatchRoot> roots, TRescanRequest request, int waitMs = 1000);
    ~TPCDBWatcher();  // Stop
    TPCDBWatcher(const TPCDBWatcher&) = delete;
    TPCDBWatcher& operator=(const TPCDBWatcher&) = delete;

    // Sets up the wake and done descriptors and starts the thread; false (and traced) when
    // the descriptors cannot be had.
    bool Start();
    void Stop();
    void RescanDone();

    bool Running() const { return running_.load(); }
    // Roots with a notification now (for the trace and the tests).
    int ArmedSlots() const { return armed_.load(); }
    // Turns taken so far (a wait and its rescan request).
    int Turns() const { return turns_.load(); }

private:
    struct TSlot;
    // Set by the thread as it leaves; the thread then no longer touches the watcher and
    // closes its descriptors on its own (closing an inotify descriptor waits for the kernel,
    // milliseconds each, which a stop need not wait for).
    struct TExit {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    void Execute(TExit& exit);
    bool Arm(TSlot& slot, const TWatchRoot& root);
    void AddTree(TSlot& slot, const QByteArray& dir, int depth);
    bool Drain(TSlot& slot, const TWatchRoot& root);
    bool WaitDone();  // false: woken to stop

    std::vector<TWatchRoot> roots_;
    TRescanRequest request_;
    int waitMs_;
    int wakeFd_ = -1;
    int doneFd_ = -1;
    std::thread thread_;
    std::shared_ptr<TExit> exit_ = std::make_shared<TExit>();
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> armed_{0};
    std::atomic<int> turns_{0};
};

}  // namespace catalogue
