#pragma once
// The state and rules of the direct reception window, headless: one row per recorder (its
// number kept in the row, never parsed back from the caption), the start sequence (system
// parameters of every recorder in turn, then their streams), the stop sequence, pause and
// step, the write and capture buttons, and the "DirViewState" record. The form over it only
// shows the rows and forwards the buttons.

#include "reception/dir_reception.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace reception {

// What the model needs of the recorder link; callbacks arrive in the model's thread.
class IDirRecvLink {
public:
    virtual ~IDirRecvLink() = default;
    using Outcome = std::function<void(int16_t code)>;  // < 0 link status, > 0 recorder error
    // Results: 0 sent, 1 no connection window, 2 busy, 3 no route, 4 not over TCP.
    virtual int AskSysParams(int rss, Outcome cb) = 0;
    virtual bool GetSysParams(int rss, uint8_t* buf42) = 0;
    virtual int AskDirectData(int rss, const TDirRequest& r, Outcome cb) = 0;
    virtual int RouteStatus(int rss) = 0;
    virtual void Post(int delayMs, std::function<void()> fn) = 0;
    virtual QString StatusText(int rss, int code) = 0;  // a callback's outcome
    virtual QString RefusalText(int rss, int result) = 0;  // a request's result
};

// "DirViewState": 72 bytes, explicit little-endian.
struct TDirViewState {
    uint32_t graphMask = 0, spectrumMask = 0, writeMask = 0;
    int32_t splitting = 0;
    float zoom = 1;
    int32_t rssTimeNames = 0;
    std::array<uint8_t, 42> sysParams{};
};
constexpr size_t kDirViewStateLen = 72;
void EncodeDirViewState(const TDirViewState& s, uint8_t* out72);
// A shorter value leaves the defaults; a zoom of 0, NaN or infinity reads as 1.
TDirViewState DecodeDirViewState(const uint8_t* in, size_t n);

enum TDirRecvColumn { dcSSR, dcState, dcAmps, dcFreq, dcChannels, dcLost, dcFile, dcU, dcMode, dcStatus, dcCount };

struct TDirRecvRow {
    int rss = 0;
    std::array<QString, dcCount> cells;
    bool haveSys = false;
    TSysParams sys;
};

struct TDirRecvInput {
    int rss = 0;
    QString pointName;  // empty outside groups
    bool connected = false;
    int appType = 0;
};

class TDirRecvModel {
public:
    // Retry delays: a busy link and a recorder without a route are asked again later, never
    // in a loop that spins.
    static constexpr int kBusyRetryMs = 20;
    static constexpr int kRefusedRetryMs = 500;

    TDirRecvModel(IDirRecvLink& link, fs::path dataFolder, std::vector<TDirRecvInput> recorders);
    ~TDirRecvModel();

    const std::vector<TDirRecvRow>& Rows() const { return rows_; }
    int RowOf(int rss) const;
    TDirReception& Core() { return *core_; }
    TReceptionWorker& Worker() { return *worker_; }

    std::function<void()> changed;  // a cell changed
    std::function<void()> closed;   // the stop sequence has ended: the window closes

    void Start();   // step 1 for the first recorder
    // The start sequence once more from step 1 (a TCP recorder has reconnected).
    void Resume() { Start(); }
    void Stop();    // the stop sequence
    bool Stopping() const { return stopping_; }
    bool Started() const { return started_; }
    void SetPaused(bool on) { paused_ = on; }
    void StepOnce() { step_ = true; }
    void SetWrite(bool on);
    void SetSplitting(int minutes);
    void SetRenameByTime(bool on);
    void SetConnected(int rss, bool connected);
    void SetChannels(int rss, const QString& cell);
    // The history sheet: replay [start, start + seconds) from every recorder; return to live.
    void RunHistory(const TBlockTime& start, double seconds);
    void RestoreHistory();

    // The dispatch's data-block handler: the block goes to the worker unless it is ignored.
    void OnBlock(int rss, const uint8_t* msg, size_t len);
    // Refreshes the lost and file columns from the core (at the window's pace).
    void Refresh();
    // Finalises the files (the window closes); returns the folder of the first recorder that
    // wrote a file, empty when none did.
    QString Finish();

    TDirViewState State() const { return state_; }
    void SetState(const TDirViewState& s) { state_ = s; }

private:
    void Step1(size_t i);
    void Step2(size_t i, bool restart, const TDirRequest* plan = nullptr);
    void StopStep(size_t i);
    void Restart(int rss, const TDirRequest& plan);
    void Set(size_t row, int col, const QString& text);

    IDirRecvLink& link_;
    fs::path data_;
    std::vector<TDirRecvRow> rows_;
    std::unique_ptr<TDirReception> core_;
    std::unique_ptr<TReceptionWorker> worker_;
    TDirViewState state_;
    bool stopping_ = false, started_ = false, paused_ = false, step_ = false, finished_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace reception
