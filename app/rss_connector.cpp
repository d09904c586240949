#include "app/rss_connector.h"

#include "core/trace.h"

namespace app {

TRSSConnector::TRSSConnector(TConnectorSteps steps, std::array<int, 4> restoreParams, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), params_(restoreParams) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TRSSConnector::Step);
}

void TRSSConnector::Start() {
    running_ = true;
    phase_ = TPhase::Ask;
    index_ = 0;
    since_.invalidate();
    Next(0);
}

void TRSSConnector::Cancel() {
    if (!running_)
        return;
    cancelled_ = true;
    timer_.stop();
    Finish();
}

void TRSSConnector::Next(int ms) {
    timer_.start(ms);
}

void TRSSConnector::Step() {
    if (!running_ || cancelled_)
        return;
    // A timer may fire a little early; the pause between recorders is a promise.
    if (since_.isValid() && since_.elapsed() < kPauseMs) {
        Next(static_cast<int>(kPauseMs - since_.elapsed()));
        return;
    }
    switch (phase_) {
    case TPhase::Ask:
        if (index_ < (steps_.itemCount ? steps_.itemCount() : 0)) {
            since_.start();
            steps_.askRSS(index_++);
            if (!running_)
                return;
            Next(kPauseMs);
            return;
        }
        if (params_[0] <= 0) {
            Finish();
            return;
        }
        phase_ = TPhase::Check;
        pages_ = steps_.pageCount ? steps_.pageCount() : 0;
        index_ = 0;
        [[fallthrough]];
    case TPhase::Check:
        while (index_ < pages_ && (!steps_.pageReady || steps_.pageReady(index_)))
            ++index_;
        if (index_ < pages_) {
            since_.start();
            Next(kPauseMs);
            return;
        }
        phase_ = TPhase::Restore;
        since_.start();
        Next(kPauseMs);
        return;
    case TPhase::Restore:
        phase_ = TPhase::Done;
        if (steps_.restoreDirView)
            steps_.restoreDirView();
        Finish();
        return;
    case TPhase::Done:
        return;
    }
}

void TRSSConnector::Finish() {
    if (!running_)
        return;
    running_ = false;
    phase_ = TPhase::Done;
    if (steps_.finished)
        steps_.finished();
}

}  // namespace app
