#pragma once
// Three-component detection on a recorder's first three channels and the closing moment of
// its event file. Plain values in, decisions out: the reception core supplies the running
// means, the factors and the clock.

#include "reception/dir_block.h"

#include <array>
#include <cstdint>

namespace reception {

struct TDetectParams {
    std::array<double, 3> K{};  // transmission factors as written in the group row
    std::array<double, 3> P{};  // thresholds, already multiplied by 1000
};

struct TDetectResult {
    std::array<bool, 3> flag{};
    std::array<double, 3> maximum{};
    bool Any() const { return flag[0] || flag[1] || flag[2]; }
};

// Examines the frames of the current block (never the zero gap blocks) for components 1..3:
// v = (sample - mean) x factor; a component stops at its first frame with |v / K| > P, and
// a threshold or factor of 0 disables it.
TDetectResult DetectBlock(const uint8_t* block, int channels, const std::array<double, 3>& mean,
                          const std::array<double, 3>& factor, const TDetectParams& p);

// The event file's life around detections (times as day counts).
class TEventCapture {
public:
    // A detection at now: true when it opens a new event file (an alarm row is due), false
    // when it only moves the open file's closing moment.
    bool Detection(double now, int postSeconds);
    // After every examined block: true when the open event file is to close.
    bool ShouldClose(double now, bool captureOn) const { return open_ && (!captureOn || now > closing_); }
    void Closed() {
        open_ = false;
        detections_ = 0;
    }
    bool Open() const { return open_; }
    double Closing() const { return closing_; }
    int Detections() const { return detections_; }

private:
    bool open_ = false;
    double closing_ = 0;
    int detections_ = 0;
};

// The running mean of a channel's last 128 samples (the zero line of detection).
class TRunningMean {
public:
    void Add(int32_t v) {
        sum_ += v - ring_[pos_];
        ring_[pos_] = v;
        pos_ = (pos_ + 1) & 127;
        if (count_ < 128)
            ++count_;
    }
    double Mean() const { return count_ ? static_cast<double>(sum_) / count_ : 0; }

private:
    std::array<int32_t, 128> ring_{};
    int64_t sum_ = 0;
    int pos_ = 0, count_ = 0;
};

}  // namespace reception
