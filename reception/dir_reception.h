#pragma once
// The reception core: per recorder the stream accounting, the continuous and event records,
// the pre-history ring and detection; one call per data-block message. It runs in one
// thread at a time (the reception worker), never in the GUI thread, and allocates nothing
// per block once its recorders are set up.

#include "reception/dir_detect.h"
#include "reception/dir_files.h"
#include "reception/dir_stream.h"
#include "reception/sweep_model.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace reception {

struct TRecorderSetup {
    int rss = 0;
    TSysParams sys;
    QString channelsCell = "-";
    QString group;  // empty outside groups
    THeaderExtras extras;
    bool assk = false;  // member of an ASSK group: examined while capture is on
    TDetectParams detect;
    int preSeconds = 1, postSeconds = 1;
};

struct TReceptionHooks {
    std::function<double()> now;                                   // present moment (day count)
    // Start the recorder again with this request (mode 1, or mode 2 from a time).
    std::function<void(int rss, const TDirRequest& request)> restartRequest;
    std::function<void(const QString& text)> log;                  // event log line
    std::function<void(int rss, const QString& channels, double when)> alarm;  // a new detection
    std::function<void(int rss, const fs::path& file)> fileDone;   // a kept file
};

struct TReceptionCounts {
    uint64_t received = 0, rejected = 0, written = 0, lost = 0, counted = 0;
};

class TDirReception {
public:
    TDirReception(fs::path dataFolder, TReceptionHooks hooks);
    ~TDirReception();

    void AddRecorder(const TRecorderSetup& s);
    // Also bounds the zero blocks a clock jump may ask for (one split).
    void SetSplitting(int minutes);
    void SetRenameByTime(bool on) { renameByTime_ = on; }
    // The channels the recorder's next files receive (a Channels cell).
    void SetChannels(int rss, const QString& cell);
    // Write button: every recorder's continuous file opens now; released, each closes at its
    // recorder's next block.
    void SetWrite(bool on);
    // Event capture: rings created (on) or deleted with the event files closed (off).
    void SetCapture(bool on);

    TBlockError OnMessage(int rss, const uint8_t* msg, size_t len);

    // History replay for every recorder: from start (full year, 1/1024 s) for seconds. The
    // switch happens at each recorder's next block (dropped) or at SwitchHistory (the delay
    // of two blocks of the slowest recorder, HistoryDelayMs).
    void EnterHistory(const TBlockTime& start, double seconds);
    void ReturnFromHistory();
    void SwitchHistory();
    int HistoryDelayMs() const;
    bool InHistory(int rss) const;
    // Every record finalised (the window closes).
    void FinalizeAll();

    TReceptionCounts Counts() const;

    // The sweep rows: one per channel of every recorder, fed from the blocks in the worker.
    // Readers (the display) take them under the lock, at their own pace.
    struct TSweepLine {
        int rss = 0;
        int channel = 0;
        const TSweepRow* row = nullptr;
    };
    void EnableSweep(bool on) { sweepOn_ = on; }
    std::mutex& SweepLock() { return sweepLock_; }
    // Under SweepLock().
    const std::vector<TSweepLine>& SweepLines() const { return lines_; }
    double SweepMinute() const { return minute_; }
    const TDirStream* Stream(int rss) const;
    std::vector<fs::path> Files() const { return files_; }

private:
    struct Rec;
    void OpenFile(Rec& r, TDirFileWriter& w, double start);
    void Finish(Rec& r, TDirFileWriter& w, bool event);
    void Recreate(Rec& r);
    void Switch(Rec& r, const char* reason);
    TDirRequest RestartPlan(const Rec& r) const;

    fs::path data_;
    TReceptionHooks hooks_;
    std::map<int, std::unique_ptr<Rec>> recs_;
    int splitting_ = 0;
    bool renameByTime_ = false, write_ = false, capture_ = false;
    uint64_t received_ = 0, rejected_ = 0, written_ = 0;
    std::vector<fs::path> files_;
    void FeedSweep(Rec& r, const TDirBlockView& b, const TBlockDecision& d, double now);
    std::atomic<bool> sweepOn_{false};
    std::mutex sweepLock_;
    std::vector<TSweepLine> lines_;
    std::vector<TSweepStep> steps_;
    double minute_ = -1;
    int leader_ = 0;
};

// Takes messages off the dispatch (any thread) into preallocated slots and runs the core in
// a thread of its own, so a slow display never holds a block back. A full queue makes the
// poster wait: blocks are never dropped here.
class TReceptionWorker {
public:
    TReceptionWorker(TDirReception& core, size_t slotCount = 8192);
    ~TReceptionWorker();
    void Post(int rss, const uint8_t* msg, size_t len);
    // Runs fn in the worker after every block posted before the call (setup changes,
    // history switches, finalising), so changes keep their order with the blocks.
    void Run(const std::function<void()>& fn);
    // Waits until every posted block has been handled.
    void Drain();

private:
    struct Slot {
        int rss = 0;
        uint16_t len = 0;
        std::array<uint8_t, 552> bytes{};
    };
    void Loop();
    TDirReception& core_;
    std::vector<Slot> slots_;
    size_t head_ = 0, count_ = 0;
    uint64_t posted_ = 0, handled_ = 0, jobAfter_ = 0;
    std::mutex m_;
    std::condition_variable cv_, space_, idle_;
    bool stop_ = false, busy_ = false;
    std::function<void()> job_;
    std::thread thread_;
};

}  // namespace reception
