#pragma once
// The consumer's bookkeeping of one recorder's block sequence: which block was expected,
// how many were lost, how many block periods passed by the recorder's clock (the zero blocks
// to write before this one), and when the stream has restarted or must be asked to restart.
// Plain state, no allocation: one object per recorder, one call per block.

#include "reception/dir_block.h"

#include <cstdint>

namespace reception {

enum class TBlockOutcome {
    Expected,        // in time
    Late,            // numbers skipped: lost blocks counted
    Restart,         // the recorder started its stream again (or its clock jumped)
    Ignored,         // a restart is pending and this block belongs to the old stream
    RestartRequest,  // the block is dropped and the recorder is to be started again
};

struct TBlockDecision {
    TBlockOutcome outcome = TBlockOutcome::Expected;
    const char* reason = "";
    uint16_t expected = 0;
    uint32_t lost = 0;           // lost blocks added by this block
    bool recreateFiles = false;  // close the open files and begin new ones before writing
    bool proceed = false;        // the block reaches the writers and the display
    int64_t blocks = 0;          // block periods since the previous block (counted)
    int64_t gapBlocks = 0;       // zero blocks written before this one
    bool timeReplaced = false;   // a time could not be converted; the present moment stood in
};

struct TStreamConfig {
    double rate = 100;         // Hz
    int frames = 32;           // frames per block
    bool newSoftware = false;  // software above 5.26: out-of-order numbers ask for a restart
    // The longest gap filled with zero blocks, in blocks (one file split); a longer jump of
    // the recorder's clock is taken as a restart, so a bad clock never writes a flood of zeros.
    int64_t gapCapBlocks = 1440LL * 60 * 100 / 32;
};

// Blocks of one file split: splitting minutes (0 = 1440) at the rate, whole blocks.
int64_t SplitBlocks(int splittingMinutes, double rate, int frames);

class TDirStream {
public:
    void Configure(const TStreamConfig& c) { cfg_ = c; }
    const TStreamConfig& Config() const { return cfg_; }
    double BlockDays() const { return cfg_.frames / cfg_.rate / 86400.0; }

    // Every start: the next block is taken as the first.
    void ResetForStart() { last_ = -1; }
    // A restart request: blocks of the old stream are ignored until the new one arrives.
    void ForceRestart() {
        restartPending_ = true;
        last_ = -1;
    }

    // now: the present moment (day count) for times that cannot be converted.
    TBlockDecision Take(uint16_t number, const TBlockTime& time, double now);

    // History replay: the last time words stand for where the replay starts, or return to
    // the live stream's last block.
    void SetLastTime(const TBlockTime& t) { lastTime_ = t; }

    int32_t LastNumber() const { return last_; }
    bool RestartPending() const { return restartPending_; }
    const TBlockTime& LastTime() const { return lastTime_; }
    double LastMoment() const { return lastMoment_; }
    uint64_t Counted() const { return counted_; }
    uint64_t Lost() const { return lost_; }
    void ResetLost() { lost_ = 0; }

private:
    static bool Zero(const TBlockTime& t);
    void Late(TBlockDecision& d, uint16_t lost);

    TStreamConfig cfg_;
    int32_t last_ = -1;
    TBlockTime lastTime_{};
    double lastMoment_ = 0;
    bool restartPending_ = false;
    uint64_t counted_ = 0;
    uint64_t lost_ = 0;
};

}  // namespace reception
