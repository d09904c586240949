#pragma once
// The sweep display's geometry and rules, headless: one row per channel holds one minute of
// samples, is fed from the blocks (write position from the block's time within the display
// minute) and is drawn in steps of one second. The form turns the steps into pixels.

#include "reception/dir_block.h"
#include "reception/dir_detect.h"

#include <cstdint>
#include <vector>

namespace reception {

// Samples of one row: 60 s at the rate, rounded down to a multiple of 32, at least 32.
int SweepWidth(double rate);
// Where a block sp seconds after the display minute starts writing: round(rate x sp) taken
// modulo the width the mathematical way, so any lag (also beyond -60 s) lands in the row.
int64_t SweepWritePos(double sp, double rate, int width);

struct TSweepStep {
    int from = 0;
    int count = 0;  // samples from `from`, never past the row's end
};

class TSweepRow {
public:
    explicit TSweepRow(double rate);
    int Width() const { return width_; }
    int ReadIndex() const { return read_; }
    uint64_t Total() const { return total_; }
    double Mean() const { return mean_.Mean(); }
    const std::vector<float>& Samples() const { return samples_; }
    // Where the next sample goes (the marker's place), within the row.
    int WritePos() const { return static_cast<int>(lastPos_ % width_); }

    // Feeds gapBlocks zero blocks and then the block for one channel, starting at writePos;
    // firstBlock: the recorder's first block (the read index jumps to the write position).
    // The drawing steps of this call are appended to steps.
    void Feed(const uint8_t* block, const TFrameLayout& l, int channel, int64_t gapBlocks, double factor,
              int64_t writePos, bool firstBlock, std::vector<TSweepStep>& steps);

private:
    void Decide(int64_t P, bool firstBlock, std::vector<TSweepStep>& steps);
    double rate_;
    int width_;
    int m_;
    int read_ = -1;
    uint64_t total_ = 0;
    int64_t lastPos_ = 0;
    std::vector<float> samples_;
    TRunningMean mean_;
};

}  // namespace reception
