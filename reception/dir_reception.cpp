#include "reception/dir_reception.h"

#include "gaugix/gaugix.h"
#include "records/qdb_time.h"

#include <QDateTime>
#include <cmath>
#include <cstring>

namespace reception {

struct TDirReception::Rec {
    TRecorderSetup s;
    TDirStream stream;
    TDirFileWriter cont, event;
    TPreHistoryRing ring;
    TEventCapture capture;
    std::array<TRunningMean, 3> means;
    int channels = 1;
    TFrameLayout layout;
    double rate = 1;
    uint8_t written = 0xFF;
    bool contWanted = false;
    std::array<uint8_t, 1024> frames{};
    std::vector<std::unique_ptr<TSweepRow>> sweep;
    std::array<double, 8> factors{};  // amplitude factor per channel, from the header image
    enum class Hist { None, Entering, Returning } hist = Hist::None;
    bool historyActive = false;  // the next restart replays [histStart, histEnd]
    bool inHistory = false;      // the stream now comes from the past
    TBlockTime histStart{}, histEnd{};  // full year
    TBlockTime savedTime{};             // the live stream's last block
    double lastMoment = -1;
    std::array<uint8_t, 512> zero{};
};

TDirReception::TDirReception(fs::path dataFolder, TReceptionHooks hooks) : data_(std::move(dataFolder)), hooks_(std::move(hooks)) {
    if (!hooks_.now)
        hooks_.now = [] {
            return QDateTime::currentMSecsSinceEpoch() / 86400000.0 + 25569.0;
        };
}

TDirReception::~TDirReception() { FinalizeAll(); }

void TDirReception::AddRecorder(const TRecorderSetup& s) {
    if (const auto it = recs_.find(s.rss); it != recs_.end()) {
        // Asked again (the start sequence ran once more): the files and rows stay, the
        // stream starts afresh.
        it->second->stream.ResetForStart();
        return;
    }
    auto r = std::make_unique<Rec>();
    r->s = s;
    r->channels = ChannelCount(s.sys);
    r->layout = FrameLayout(r->channels);
    r->rate = QDBRealDiscrFreq(s.sys.rateCode);
    if (r->rate <= 0)
        r->rate = 1;
    r->written = ChannelsFromText(s.channelsCell, r->channels);
    TStreamConfig c;
    c.rate = r->rate;
    c.frames = r->layout.frames;
    c.newSoftware = NewSoftware(s.sys);
    c.gapCapBlocks = SplitBlocks(splitting_, r->rate, r->layout.frames);
    r->stream.Configure(c);
    THeaderExtras x = s.extras;
    x.detectionKind = capture_;
    r->event.SetImage(BuildHeaderImage(s.sys, x));
    r->cont.SetImage(r->event.Image());
    for (int c = 0; c < 8; ++c) {
        bool conv = false;
        r->factors[static_cast<size_t>(c)] = records::GetChannelAmpFactor(false, r->event.Image(), c, conv);
    }
    {
        std::lock_guard l(sweepLock_);
        for (int c = 0; c < r->channels; ++c) {
            r->sweep.push_back(std::make_unique<TSweepRow>(r->rate));
            lines_.push_back({s.rss, c, r->sweep.back().get()});
        }
    }
    // A recorder that joins while the write button is down writes at once.
    if (write_) {
        r->contWanted = true;
        OpenFile(*r, r->cont, hooks_.now());
    }
    recs_[s.rss] = std::move(r);
}

void TDirReception::SetChannels(int rss, const QString& cell) {
    if (const auto it = recs_.find(rss); it != recs_.end())
        it->second->written = ChannelsFromText(cell, it->second->channels);
}

void TDirReception::SetSplitting(int minutes) {
    splitting_ = minutes;
    for (auto& [n, r] : recs_) {
        TStreamConfig c = r->stream.Config();
        c.gapCapBlocks = SplitBlocks(minutes, r->rate, r->layout.frames);
        r->stream.Configure(c);
    }
}

void TDirReception::OpenFile(Rec& r, TDirFileWriter& w, double start) {
    TBlockTime t{};
    MomentToBlockTime(start, t);
    const fs::path folder = StationDataFolder(data_, r.s.rss, true, r.s.group);
    const fs::path name = MakeDirFileName(folder, r.s.rss, t, !r.s.group.isEmpty());
    std::string err;
    if (!w.Open(name, !r.s.group.isEmpty(), &err)) {
        if (hooks_.log)
            hooks_.log(QString("Cannot create %1: %2").arg(QString::fromStdString(name.string()), QString::fromStdString(err)));
        return;
    }
    if (hooks_.log)
        hooks_.log(QString("File %1 begins").arg(QString::fromStdString(name.string())));
}

void TDirReception::Finish(Rec& r, TDirFileWriter& w, bool event) {
    if (!w.IsOpen())
        return;
    const fs::path shown = w.FinalPath();
    std::string err;
    const fs::path done = w.Finalize(renameByTime_, &err);
    if (hooks_.log) {
        QString t = QString("End of file %1").arg(QString::fromStdString((done.empty() ? shown : done).string()));
        if (event)
            t += QString(" (%1 detections)").arg(r.capture.Detections());
        if (!err.empty())
            t += " " + QString::fromStdString(err);
        hooks_.log(t);
    }
    if (event)
        r.capture.Closed();
    if (!done.empty()) {
        files_.push_back(done);
        if (hooks_.fileDone)
            hooks_.fileDone(r.s.rss, done);
    }
}

void TDirReception::Recreate(Rec& r) {
    const double now = hooks_.now();
    if (r.event.IsOpen()) {
        // The event goes on in a new file (without a second pre-history) until its closing
        // moment, which the restart does not move.
        const TEventCapture kept = r.capture;
        Finish(r, r.event, true);
        OpenFile(r, r.event, now);
        r.capture = kept;
    }
    if (r.cont.IsOpen()) {
        Finish(r, r.cont, false);
        OpenFile(r, r.cont, now);
    }
}

void TDirReception::SetWrite(bool on) {
    write_ = on;
    for (auto& [n, r] : recs_) {
        r->contWanted = on;
        if (on && !r->cont.IsOpen())
            OpenFile(*r, r->cont, hooks_.now());
    }
}

void TDirReception::SetCapture(bool on) {
    capture_ = on;
    for (auto& [n, r] : recs_) {
        if (on) {
            char name[32];
            std::snprintf(name, sizeof name, "dirrecv%5.5d.tmp", r->s.rss);
            std::error_code ec;
            fs::create_directories(data_, ec);
            r->ring.Open(data_ / name, r->channels * 4);
        } else {
            r->ring.Close(true);
            Finish(*r, r->event, true);
        }
    }
}

TBlockError TDirReception::OnMessage(int rss, const uint8_t* msg, size_t len) {
    TDirBlockView b;
    const TBlockError e = DecodeDirBlock(msg, len, b);
    if (e != TBlockError::None) {
        ++rejected_;
        return e;
    }
    const auto it = recs_.find(rss);
    if (it == recs_.end())
        return TBlockError::None;  // a recorder not listed: ignored
    Rec& r = *it->second;
    ++received_;
    const double now = hooks_.now();
    if (r.hist != Rec::Hist::None) {
        Switch(r, r.hist == Rec::Hist::Entering ? "by new history" : "by old history");
        return e;
    }
    const TBlockDecision d = r.stream.Take(b.number, b.time, now);
    if (d.outcome == TBlockOutcome::RestartRequest) {
        if (hooks_.restartRequest)
            hooks_.restartRequest(rss, RestartPlan(r));
        return e;
    }
    if (d.recreateFiles)
        Recreate(r);
    if (!d.proceed)
        return e;

    // Continuous record first, then the event record, then the ring: a new event file's
    // pre-history ends with the block before this one.
    if (r.cont.IsOpen()) {
        r.cont.Write(b.data, d.gapBlocks, b.time, r.channels, r.written, nullptr);
        written_ += static_cast<uint64_t>(d.blocks);
        if (!r.contWanted || r.cont.Due(splitting_)) {
            Finish(r, r.cont, false);
            if (r.contWanted)
                OpenFile(r, r.cont, now);
        }
    }
    if (r.event.IsOpen()) {
        r.event.Write(b.data, d.gapBlocks, b.time, r.channels, r.written, &r.ring);
        if (r.event.Due(splitting_))
            Finish(r, r.event, true);
    }
    if (capture_ && r.ring.IsOpen()) {
        const int fb = r.channels * 4;
        if (d.gapBlocks > 0) {
            std::memset(r.frames.data(), 0, r.frames.size());
            for (int64_t g = 0; g < d.gapBlocks; ++g)
                r.ring.Append(r.frames.data(), int64_t(fb) * r.layout.frames);
        }
        uint8_t* o = r.frames.data();
        for (int f = 0; f < r.layout.frames; ++f) {
            std::memcpy(o, b.data + f * r.layout.width * 4, static_cast<size_t>(fb));
            o += fb;
        }
        r.ring.Append(r.frames.data(), int64_t(fb) * r.layout.frames);
    }
    // The zero line follows the current block's samples only.
    std::array<double, 3> mean{};
    for (int c = 0; c < 3; ++c)
        mean[c] = r.means[c].Mean();
    for (int f = 0; f < r.layout.frames; ++f)
        for (int c = 0; c < 3 && c < r.channels; ++c)
            r.means[c].Add(SlotSample(b.data, r.layout, f, c));

    if (capture_ && r.ring.IsOpen() && r.s.assk) {
        const std::array<double, 3> factor{r.factors[0], r.factors[1], r.factors[2]};
        const TDetectResult det = DetectBlock(b.data, r.channels, mean, factor, r.s.detect);
        if (det.Any()) {
            QStringList names;
            for (int c = 0; c < 3; ++c)
                if (det.flag[c])
                    names << QString::number(c + 1);
            double when = now;
            BlockMoment(b.time, when);
            const bool fresh = r.capture.Detection(now, r.s.postSeconds);
            if (fresh) {
                if (hooks_.alarm)
                    hooks_.alarm(rss, names.join(", "), when);
                if (!r.event.IsOpen()) {
                    OpenFile(r, r.event, now);
                    r.event.RequestPreHistory(static_cast<int64_t>((r.s.preSeconds + 1) * r.rate));
                }
            }
        }
    }
    if (r.capture.ShouldClose(now, capture_))
        Finish(r, r.event, true);
    if (sweepOn_)
        FeedSweep(r, b, d, now);
    return e;
}

void TDirReception::FeedSweep(Rec& r, const TDirBlockView& b, const TBlockDecision& d, double now) {
    double fin = now;
    BlockMoment(b.time, fin);
    const bool first = std::strcmp(d.reason, "first") == 0 || std::strcmp(d.reason, "first by number") == 0;
    std::lock_guard l(sweepLock_);
    if (first && leader_ == r.s.rss)
        leader_ = 0;
    auto floorMinute = [](double t) { return std::floor(t * 1440.0 + 1e-9) / 1440.0; };
    if (leader_ == 0) {
        leader_ = r.s.rss;
        minute_ = floorMinute(fin);
    } else if (leader_ != r.s.rss) {
        const auto it = recs_.find(leader_);
        if (it == recs_.end() || it->second->lastMoment < fin) {
            leader_ = r.s.rss;
            minute_ = floorMinute(fin);
        }
    } else if ((fin - minute_) * 1440.0 > 1) {
        minute_ += std::floor((fin - minute_) * 1440.0) / 1440.0;
    }
    r.lastMoment = fin;
    const double sp = (fin - minute_) * 86400.0;
    // The write position of the block's first frame: gap blocks come before it.
    const int64_t start = SweepWritePos(sp, r.rate, r.sweep.empty() ? 1 : r.sweep[0]->Width()) -
                          d.gapBlocks * r.layout.frames;
    for (int c = r.channels - 1; c >= 0; --c) {
        TSweepRow& row = *r.sweep[static_cast<size_t>(c)];
        const int64_t w = row.Width();
        // A header without a usable factor (a multiplier code of 0) still shows the counts.
        double factor = r.factors[static_cast<size_t>(c)];
        if (!(factor > 0) || !std::isfinite(factor))
            factor = 1;
        steps_.clear();
        row.Feed(b.data, r.layout, c, d.gapBlocks, factor, ((start % w) + w) % w, first, steps_);
    }
}

TDirRequest TDirReception::RestartPlan(const Rec& r) const {
    TDirRequest q;
    q.mode = 1;
    if (!QualifiesForMode2(r.s.sys))
        return q;
    q.mode = 2;
    if (r.historyActive) {
        for (int k = 0; k < 6; ++k) {
            q.start[size_t(k)] = r.histStart[size_t(k)];
            q.end[size_t(k)] = r.histEnd[size_t(k)];
        }
        return q;
    }
    const TBlockTime& t = r.stream.LastTime();
    for (int k = 0; k < 6; ++k)
        q.start[size_t(k)] = k == 0 && t[0] ? static_cast<uint16_t>(records::ExpandYear(t[0])) : t[size_t(k)];
    return q;
}

void TDirReception::Switch(Rec& r, const char* reason) {
    if (r.hist == Rec::Hist::Entering) {
        r.savedTime = r.stream.LastTime();
        r.stream.SetLastTime(r.histStart);
        r.historyActive = true;
        r.inHistory = true;
    } else if (r.hist == Rec::Hist::Returning) {
        r.stream.SetLastTime(r.savedTime);
        r.historyActive = false;
        r.inHistory = false;
    } else {
        return;
    }
    r.hist = Rec::Hist::None;
    // The files cannot continue across the jump in time.
    Recreate(r);
    const TDirRequest plan = RestartPlan(r);
    r.historyActive = false;
    r.stream.ForceRestart();
    if (hooks_.log)
        hooks_.log(QString("SSR %1: restart %2").arg(r.s.rss).arg(reason));
    if (hooks_.restartRequest)
        hooks_.restartRequest(r.s.rss, plan);
}

void TDirReception::EnterHistory(const TBlockTime& start, double seconds) {
    double t0 = 0;
    TBlockTime s2 = start;
    s2[0] = static_cast<uint16_t>(start[0] % 100);
    if (!BlockMoment(s2, t0))
        return;
    TBlockTime end{};
    MomentToBlockTime(t0 + seconds / 86400.0, end);
    end[0] = static_cast<uint16_t>(records::ExpandYear(end[0]));
    for (auto& [n, r] : recs_) {
        r->hist = Rec::Hist::Entering;
        r->histStart = start;
        r->histEnd = end;
    }
}

void TDirReception::ReturnFromHistory() {
    for (auto& [n, r] : recs_)
        if (r->inHistory || r->hist == Rec::Hist::Entering)
            r->hist = r->inHistory ? Rec::Hist::Returning : Rec::Hist::None;
}

void TDirReception::SwitchHistory() {
    for (auto& [n, r] : recs_)
        if (r->hist != Rec::Hist::None)
            Switch(*r, "after delay");
}

int TDirReception::HistoryDelayMs() const {
    double ms = 0;
    for (const auto& [n, r] : recs_)
        ms = std::max(ms, 2.0 * (r->channels < 5 ? 32 : 16) / r->rate * 1000.0);
    return static_cast<int>(std::ceil(ms));
}

bool TDirReception::InHistory(int rss) const {
    const auto it = recs_.find(rss);
    return it != recs_.end() && it->second->inHistory;
}

void TDirReception::FinalizeAll() {
    for (auto& [n, r] : recs_) {
        Finish(*r, r->cont, false);
        Finish(*r, r->event, true);
        r->ring.Close(true);
    }
}

TReceptionCounts TDirReception::Counts() const {
    TReceptionCounts c{received_, rejected_, written_, 0, 0};
    for (const auto& [n, r] : recs_) {
        c.lost += r->stream.Lost();
        c.counted += r->stream.Counted();
    }
    return c;
}

const TDirStream* TDirReception::Stream(int rss) const {
    const auto it = recs_.find(rss);
    return it == recs_.end() ? nullptr : &it->second->stream;
}

// ---- worker ----

TReceptionWorker::TReceptionWorker(TDirReception& core, size_t slotCount) : core_(core), slots_(slotCount ? slotCount : 1) {
    thread_ = std::thread([this] { Loop(); });
}

TReceptionWorker::~TReceptionWorker() {
    {
        std::lock_guard l(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void TReceptionWorker::Post(int rss, const uint8_t* msg, size_t len) {
    std::unique_lock l(m_);
    space_.wait(l, [&] { return count_ < slots_.size() || stop_; });
    if (stop_)
        return;
    Slot& s = slots_[(head_ + count_) % slots_.size()];
    s.rss = rss;
    s.len = static_cast<uint16_t>(std::min(len, s.bytes.size()));
    std::memcpy(s.bytes.data(), msg, s.len);
    ++count_;
    ++posted_;
    cv_.notify_one();
}

void TReceptionWorker::Run(const std::function<void()>& fn) {
    std::unique_lock l(m_);
    idle_.wait(l, [&] { return !job_; });
    job_ = fn;
    jobAfter_ = posted_;
    cv_.notify_one();
    idle_.wait(l, [&] { return !job_; });
}

void TReceptionWorker::Drain() {
    std::unique_lock l(m_);
    idle_.wait(l, [&] { return count_ == 0 && !busy_ && !job_; });
}

void TReceptionWorker::Loop() {
    std::unique_lock l(m_);
    for (;;) {
        cv_.wait(l, [&] { return stop_ || count_ > 0 || job_; });
        if (job_ && handled_ >= jobAfter_) {
            auto fn = job_;
            l.unlock();
            fn();
            l.lock();
            job_ = nullptr;
            idle_.notify_all();
            continue;
        }
        if (count_ == 0 && stop_)
            return;
        Slot& s = slots_[head_];
        busy_ = true;
        l.unlock();
        core_.OnMessage(s.rss, s.bytes.data(), s.len);
        l.lock();
        busy_ = false;
        head_ = (head_ + 1) % slots_.size();
        --count_;
        ++handled_;
        space_.notify_one();
        if (count_ == 0)
            idle_.notify_all();
    }
}

}  // namespace reception
