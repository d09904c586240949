#include "reception/dir_stream.h"

#include <cmath>

namespace reception {

namespace {
constexpr double kSameTimeDays = 0.0001 / 86400.0;  // 0.1 ms
}

int64_t SplitBlocks(int splittingMinutes, double rate, int frames) {
    const int minutes = splittingMinutes <= 0 ? 1440 : splittingMinutes;
    const double r = rate > 0 ? rate : 1;
    return static_cast<int64_t>(std::ceil(minutes * 60.0 * r / (frames > 0 ? frames : 1)));
}

bool TDirStream::Zero(const TBlockTime& t) {
    for (uint16_t w : t)
        if (w)
            return false;
    return true;
}

void TDirStream::Late(TBlockDecision& d, uint16_t lost) {
    d.outcome = TBlockOutcome::Late;
    d.lost = lost;
    lost_ += lost;
    restartPending_ = false;
    if (lost > 0x8000)
        d.recreateFiles = true;
}

TBlockDecision TDirStream::Take(uint16_t R, const TBlockTime& time, double now) {
    TBlockDecision d;
    const uint16_t E = last_ < 0 ? 0 : static_cast<uint16_t>(last_ + 1);
    d.expected = E;
    const double dur = BlockDays();
    double N = 0, L = 0;
    bool restart = false;

    if (last_ < 0 || Zero(lastTime_)) {
        if (!BlockMoment(time, N)) {
            N = now;
            d.timeReplaced = true;
        }
        L = N - dur;
        if (R == E) {
            d.outcome = TBlockOutcome::Expected;
            d.reason = "first";
            restartPending_ = false;
        } else if (restartPending_) {
            if (N > lastMoment_) {
                d.outcome = TBlockOutcome::Ignored;
                d.reason = "ignore";
                return d;
            }
            d.outcome = TBlockOutcome::RestartRequest;
            d.reason = "second by number";
            ForceRestart();
            return d;
        } else if (cfg_.newSoftware) {
            d.outcome = TBlockOutcome::RestartRequest;
            d.reason = "first by number";
            ForceRestart();
            return d;
        } else {
            d.reason = "first by number";
            Late(d, static_cast<uint16_t>(R - E));
        }
    } else {
        if (!BlockMoment(lastTime_, L)) {
            L = N = now;
            d.timeReplaced = true;
        } else if (!BlockMoment(time, N)) {
            N = L;
            d.timeReplaced = true;
        }
        if (E == 0 && R == 0) {
            d.reason = "by time";
            const double n = std::nearbyint((N - L) / dur);
            if (n == 1) {
                d.outcome = TBlockOutcome::Expected;
                restartPending_ = false;
            } else {
                restart = true;
            }
        } else if (R == E) {
            d.outcome = TBlockOutcome::Expected;
            d.reason = "by number";
            restartPending_ = false;
        } else if (R == 0) {
            d.reason = "by number";
            restart = true;
        } else if (cfg_.newSoftware) {
            d.outcome = TBlockOutcome::RestartRequest;
            d.reason = "by number";
            ForceRestart();
            return d;
        } else {
            d.reason = "by number";
            Late(d, static_cast<uint16_t>(R - E));
        }
    }

    if (restart) {
        if (R != 0)
            Late(d, R);
        d.outcome = TBlockOutcome::Restart;
        d.recreateFiles = true;
        restartPending_ = false;
        lastTime_ = {};
    }

    last_ = R;
    lastMoment_ = N;
    const double diff = N - L;
    if (std::fabs(diff) < kSameTimeDays)
        return d;  // the same moment again: counted by number, written nowhere
    int64_t n = 1;
    if (!restart) {
        if (diff < 0) {
            // The recorder's clock went back: the files cannot continue across it.
            d.outcome = TBlockOutcome::Restart;
            d.reason = "time back";
            d.recreateFiles = true;
        } else {
            n = static_cast<int64_t>(std::nearbyint(diff / dur));
            if (n < 1)
                n = 1;
            if (n - 1 > cfg_.gapCapBlocks) {
                d.outcome = TBlockOutcome::Restart;
                d.reason = "time jump";
                d.recreateFiles = true;
                n = 1;
            }
        }
    }
    d.proceed = true;
    d.blocks = n;
    d.gapBlocks = n - 1;
    counted_ += static_cast<uint64_t>(n);
    lastTime_ = time;
    return d;
}

}  // namespace reception
