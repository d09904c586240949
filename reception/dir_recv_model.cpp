#include "reception/dir_recv_model.h"

#include "gaugix/gaugix.h"
#include "records/qdb_time.h"

#include <QStringList>

#include <cmath>
#include <cstring>

namespace reception {

namespace {
void P32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t G32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

void EncodeDirViewState(const TDirViewState& s, uint8_t* out) {
    std::memset(out, 0, kDirViewStateLen);
    P32(out, s.graphMask);
    P32(out + 4, s.spectrumMask);
    P32(out + 8, s.writeMask);
    P32(out + 12, static_cast<uint32_t>(s.splitting));
    uint32_t z;
    std::memcpy(&z, &s.zoom, 4);
    P32(out + 16, z);
    P32(out + 24, static_cast<uint32_t>(s.rssTimeNames));
    std::memcpy(out + 28, s.sysParams.data(), 42);
}

TDirViewState DecodeDirViewState(const uint8_t* in, size_t n) {
    TDirViewState s;
    if (!in || n < kDirViewStateLen)
        return s;
    s.graphMask = G32(in);
    s.spectrumMask = G32(in + 4);
    s.writeMask = G32(in + 8);
    s.splitting = static_cast<int32_t>(G32(in + 12));
    const uint32_t z = G32(in + 16);
    std::memcpy(&s.zoom, &z, 4);
    if (!std::isfinite(s.zoom) || s.zoom == 0)
        s.zoom = 1;
    s.rssTimeNames = static_cast<int32_t>(G32(in + 24));
    std::memcpy(s.sysParams.data(), in + 28, 42);
    return s;
}

TDirRecvModel::TDirRecvModel(IDirRecvLink& link, fs::path dataFolder, std::vector<TDirRecvInput> recorders)
    : link_(link), data_(std::move(dataFolder)) {
    TReceptionHooks h;
    // Restart requests come from the worker: they are handed to the model's thread.
    h.restartRequest = [this, alive = std::weak_ptr<bool>(alive_)](int rss, const TDirRequest& plan) {
        link_.Post(0, [this, alive, rss, plan] {
            if (alive.lock())
                Restart(rss, plan);
        });
    };
    core_ = std::make_unique<TDirReception>(data_, h);
    worker_ = std::make_unique<TReceptionWorker>(*core_);
    for (const auto& r : recorders) {
        TDirRecvRow row;
        row.rss = r.rss;
        row.cells[dcSSR] = QString("%1 (%2)").arg(r.pointName).arg(r.rss);
        row.cells[dcState] = r.connected ? "C+" : "C-";
        row.cells[dcMode] = QString::number(r.appType);
        rows_.push_back(row);
    }
}

TDirRecvModel::~TDirRecvModel() {
    *alive_ = false;
    Finish();
}

int TDirRecvModel::RowOf(int rss) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].rss == rss)
            return static_cast<int>(i);
    return -1;
}

void TDirRecvModel::Set(size_t row, int col, const QString& text) {
    if (row < rows_.size() && rows_[row].cells[static_cast<size_t>(col)] != text) {
        rows_[row].cells[static_cast<size_t>(col)] = text;
        if (changed)
            changed();
    }
}

void TDirRecvModel::Start() {
    if (!rows_.empty())
        Step1(0);
}

void TDirRecvModel::Step1(size_t i) {
    if (stopping_ || i >= rows_.size())
        return;
    const int rss = rows_[i].rss;
    auto alive = std::weak_ptr<bool>(alive_);
    const int res = link_.AskSysParams(rss, [this, alive, i, rss](int16_t code) {
        if (!alive.lock() || stopping_)
            return;
        if (code != 0) {
            Set(i, dcStatus, link_.StatusText(rss, code));
            link_.Post(kRefusedRetryMs, [this, alive, i] {
                if (alive.lock())
                    Step1(i);
            });
            return;
        }
        uint8_t buf[kSysParamsLen];
        TSysParams s;
        if (!link_.GetSysParams(rss, buf) || !DecodeSysParams(buf, sizeof buf, s)) {
            link_.Post(kRefusedRetryMs, [this, alive, i] {
                if (alive.lock())
                    Step1(i);
            });
            return;
        }
        TDirRecvRow& row = rows_[i];
        row.sys = s;
        row.haveSys = true;
        const int n = ChannelCount(s);
        Set(i, dcFreq, QString::asprintf("%.2f Hz", QDBRealDiscrFreq(s.rateCode)));
        if (records::VersionAbove(s.major, s.minor, 5, 5)) {
            QStringList g;
            for (int c = 0; c < n; ++c)
                g << QString::asprintf("%d:%4.0f", c + 1, double(s.gains[static_cast<size_t>(c)]));
            Set(i, dcAmps, g.join(", "));
        } else {
            Set(i, dcAmps, QString("ATT1:%1, ATT2:%2").arg(s.amp1).arg(s.amp2));
        }
        if (row.cells[dcChannels].isEmpty())
            Set(i, dcChannels, QString("1-%1").arg(n));
        TRecorderSetup setup;
        setup.rss = rss;
        setup.sys = s;
        setup.channelsCell = row.cells[dcChannels];
        worker_->Run([this, setup] { core_->AddRecorder(setup); });
        started_ = true;
        if (i + 1 < rows_.size())
            Step1(i + 1);
        else
            Step2(0, false);
    });
    if (res != 0) {
        Set(i, dcStatus, link_.RefusalText(rss, res));
        // Asked again after a delay: a refusal (no route) never turns into a busy loop.
        link_.Post(res == 2 ? kBusyRetryMs : kRefusedRetryMs, [this, alive, i] {
            if (alive.lock())
                Step1(i);
        });
        return;
    }
    Set(i, dcStatus, "Get system parameters");
}

void TDirRecvModel::Step2(size_t i, bool restart, const TDirRequest* plan) {
    if (stopping_ || i >= rows_.size())
        return;
    const int rss = rows_[i].rss;
    const TSysParams& s = rows_[i].sys;
    TDirRequest r;
    r.mode = 1;
    if (plan) {
        r = *plan;
    } else if (QualifiesForMode2(s)) {
        r.mode = 2;
        if (restart) {
            // The stream state belongs to the worker: read there.
            TBlockTime t{};
            worker_->Run([&] {
                if (const TDirStream* st = core_->Stream(rss))
                    t = st->LastTime();
            });
            for (int k = 0; k < 6; ++k)
                r.start[static_cast<size_t>(k)] = k == 0 ? static_cast<uint16_t>(records::ExpandYear(t[0])) : t[static_cast<size_t>(k)];
        }
    }
    auto alive = std::weak_ptr<bool>(alive_);
    const int res = link_.AskDirectData(rss, r, [this, alive, i, rss, restart](int16_t code) {
        if (!alive.lock())
            return;
        // An error at one recorder is shown in its row; the next recorder is started all
        // the same.
        const int route = code != 0 ? -1 : link_.RouteStatus(rss);
        Set(i, dcStatus, code != 0 ? link_.StatusText(rss, code) : link_.RefusalText(rss, route));
        if (!restart && i + 1 < rows_.size())
            Step2(i + 1, false);
    });
    if (res != 0) {
        Set(i, dcStatus, link_.RefusalText(rss, res));
        const TDirRequest again = r;
        link_.Post(res == 2 ? kBusyRetryMs : kRefusedRetryMs, [this, alive, i, restart, again, plan] {
            if (alive.lock())
                Step2(i, restart, plan ? &again : nullptr);
        });
        return;
    }
    Set(i, dcStatus, "Get data block");
}

void TDirRecvModel::Restart(int rss, const TDirRequest& plan) {
    const int row = RowOf(rss);
    if (row >= 0 && !stopping_)
        Step2(static_cast<size_t>(row), true, &plan);
}

void TDirRecvModel::RunHistory(const TBlockTime& start, double seconds) {
    int delay = 0;
    worker_->Run([&] {
        core_->EnterHistory(start, seconds);
        delay = core_->HistoryDelayMs();
    });
    auto alive = std::weak_ptr<bool>(alive_);
    link_.Post(delay, [this, alive] {
        if (alive.lock())
            worker_->Run([this] { core_->SwitchHistory(); });
    });
}

void TDirRecvModel::RestoreHistory() {
    int delay = 0;
    worker_->Run([&] {
        core_->ReturnFromHistory();
        delay = core_->HistoryDelayMs();
    });
    auto alive = std::weak_ptr<bool>(alive_);
    link_.Post(delay, [this, alive] {
        if (alive.lock())
            worker_->Run([this] { core_->SwitchHistory(); });
    });
}

void TDirRecvModel::Stop() {
    if (stopping_)
        return;
    stopping_ = true;
    worker_->Run([this] { core_->SetCapture(false); });
    StopStep(0);
}

void TDirRecvModel::StopStep(size_t i) {
    if (i >= rows_.size()) {
        if (closed)
            closed();
        return;
    }
    auto alive = std::weak_ptr<bool>(alive_);
    TDirRequest r;
    r.mode = 0;
    const int res = link_.AskDirectData(rows_[i].rss, r, [this, alive, i](int16_t) {
        if (alive.lock())
            StopStep(i + 1);
    });
    if (res == 2) {
        link_.Post(kBusyRetryMs, [this, alive, i] {
            if (alive.lock())
                StopStep(i);
        });
    } else if (res != 0) {
        StopStep(i + 1);  // an error at one recorder goes on with the next
    }
}

void TDirRecvModel::SetWrite(bool on) {
    worker_->Run([this, on] { core_->SetWrite(on); });
}
void TDirRecvModel::SetSplitting(int minutes) {
    state_.splitting = minutes;
    worker_->Run([this, minutes] { core_->SetSplitting(minutes); });
}
void TDirRecvModel::SetRenameByTime(bool on) {
    state_.rssTimeNames = on ? -1 : 0;
    worker_->Run([this, on] { core_->SetRenameByTime(on); });
}
void TDirRecvModel::SetConnected(int rss, bool connected) {
    const int row = RowOf(rss);
    if (row >= 0)
        Set(static_cast<size_t>(row), dcState, connected ? "C+" : "C-");
}
void TDirRecvModel::SetChannels(int rss, const QString& cell) {
    const int row = RowOf(rss);
    if (row < 0)
        return;
    Set(static_cast<size_t>(row), dcChannels, cell);
    worker_->Run([this, rss, cell] { core_->SetChannels(rss, cell); });
}

void TDirRecvModel::OnBlock(int rss, const uint8_t* msg, size_t len) {
    if (!started_ || stopping_)
        return;
    if (paused_) {
        if (!step_)
            return;
        step_ = false;
    }
    worker_->Post(rss, msg, len);
}

void TDirRecvModel::Refresh() {
    std::vector<std::pair<uint64_t, uint64_t>> lc(rows_.size());
    worker_->Run([&] {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (const TDirStream* s = core_->Stream(rows_[i].rss))
                lc[i] = {s->Lost(), s->Counted()};
    });
    for (size_t i = 0; i < rows_.size(); ++i)
        if (lc[i].second)
            Set(i, dcLost, QString::asprintf("%2.2g%% from %llu", 100.0 * double(lc[i].first) / double(lc[i].second),
                                             static_cast<unsigned long long>(lc[i].second)));
}

QString TDirRecvModel::Finish() {
    if (finished_)
        return {};
    finished_ = true;
    std::vector<fs::path> files;
    worker_->Drain();
    worker_->Run([&] {
        core_->FinalizeAll();
        files = core_->Files();
    });
    for (const auto& row : rows_)
        for (const auto& f : files) {
            const QString folder = QString::fromStdString(f.parent_path().string());
            if (folder.endsWith(QString::asprintf("%5.5d", row.rss)))
                return folder + "/";
        }
    return files.empty() ? QString() : QString::fromStdString(files.front().parent_path().string()) + "/";
}

}  // namespace reception
