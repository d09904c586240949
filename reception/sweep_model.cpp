#include "reception/sweep_model.h"

#include <algorithm>
#include <cmath>

namespace reception {

int SweepWidth(double rate) {
    const int w = static_cast<int>(std::nearbyint(60 * rate)) / 32 * 32;
    return std::max(w, 32);
}

int64_t SweepWritePos(double sp, double rate, int width) {
    const int64_t p = static_cast<int64_t>(std::nearbyint(rate * sp));
    const int64_t w = std::max(width, 1);
    return ((p % w) + w) % w;
}

TSweepRow::TSweepRow(double rate)
    : rate_(rate > 0 ? rate : 1), width_(SweepWidth(rate_)), m_(std::max(1, static_cast<int>(std::nearbyint(rate_)))),
      samples_(static_cast<size_t>(width_), 0.0f) {}

void TSweepRow::Decide(int64_t P, bool firstBlock, std::vector<TSweepStep>& steps) {
    if (firstBlock)
        read_ = static_cast<int>(std::min<int64_t>(P, width_));
    const int64_t R = read_;
    if (P < R) {
        if (width_ - R < m_) {
            // The row's rest up to its end, then from the start.
            if (R < width_)
                steps.push_back({static_cast<int>(R), static_cast<int>(width_ - R)});
            read_ = 0;
        }
    } else if (P - R >= m_) {
        // A step never reads past the row: the part beyond its end is left out.
        const int count = static_cast<int>(std::min<int64_t>(m_, width_ - R));
        if (count > 0)
            steps.push_back({static_cast<int>(R), count});
        read_ = static_cast<int>((R + m_) % width_);
    }
}

void TSweepRow::Feed(const uint8_t* block, const TFrameLayout& l, int channel, int64_t gapBlocks, double factor,
                     int64_t writePos, bool firstBlock, std::vector<TSweepStep>& steps) {
    const int64_t before = writePos;
    // Of a long gap only the last row's worth of blocks is fed: older samples would be
    // overwritten within the row anyway.
    const int64_t keep = width_ / l.frames + 1;
    int64_t blocks = gapBlocks + 1;
    const int64_t skip = blocks > keep ? blocks - keep : 0;
    int64_t P = writePos;
    bool first = firstBlock;
    for (int64_t b = skip; b < blocks; ++b) {
        const bool gap = b < gapBlocks;
        for (int f = 0; f < l.frames; ++f) {
            const int32_t raw = gap ? 0 : SlotSample(block, l, f, channel);
            mean_.Add(raw);
            samples_[static_cast<size_t>(P % width_)] = static_cast<float>((raw - mean_.Mean()) * factor);
            ++P;
        }
        if (read_ < 0) {
            read_ = static_cast<int>(before);  // the first drawing only sets the read index
            first = false;
            continue;
        }
        Decide(P, first, steps);
        first = false;
    }
    total_ += static_cast<uint64_t>(blocks * l.frames);
    lastPos_ = P;
}

}  // namespace reception
