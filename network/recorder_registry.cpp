#include "network/recorder_registry.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/transport/port_ip.h"

#include <QElapsedTimer>

#include <algorithm>

namespace network {

namespace {

// 1..65501, and 0 for a page that still detects its recorder's number.
bool InRange(int rss) { return rss >= 0 && rss <= 65501; }

double SteadyMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return static_cast<double>(t.elapsed());
}

}  // namespace

QString PeerHint(uint32_t addr, uint32_t port) {
    return QString::fromStdString(core::Format("%s:%4.4x", zlink::IPv4Text(addr).c_str(), port));
}

TAddressReport ReadAddressReport(const zlink::TRSSMessage& m) {
    TAddressReport r;
    r.rss = m.ParamWord(0);
    const uint8_t* p = m.Params();
    if (m.ParamLen() >= 10 && m.len >= 6 + 10) {
        r.ip = QStringLiteral("%1.%2.%3.%4").arg(p[2]).arg(p[3]).arg(p[4]).arg(p[5]);
        r.mask = QStringLiteral("%1.%2.%3.%4").arg(p[6]).arg(p[7]).arg(p[8]).arg(p[9]);
    }
    if (m.ParamLen() >= 11 && m.len >= 6 + 11)
        r.locked = (p[10] & 1) != 0;
    return r;
}

TRecorderRegistry::TRecorderRegistry(TRegistryOptions options, QObject* parent) : QObject(parent), opts_(std::move(options)) {
    setObjectName(QStringLiteral("RecorderRegistry"));
}

TRecorderRegistry::~TRecorderRegistry() {
    // The pages outlive no registry: their destruction must not reach this one any more.
    for (auto& [page, b] : pages_)
        QObject::disconnect(page, &QObject::destroyed, this, &TRecorderRegistry::UnbindPage);
}

void TRecorderRegistry::Trace(const std::string& line) const {
    if (opts_.trace)
        opts_.trace(line);
    else
        core::DebugWriteLn(core::DebugFile(), -1, line);
}

double TRecorderRegistry::NowMs() const { return opts_.nowMs ? opts_.nowMs() : SteadyMs(); }

bool TRecorderRegistry::Configured(int rss) const { return !opts_.configured || opts_.configured(rss); }

TRecorder* TRecorderRegistry::Find(int rss) const {
    auto it = entries_.find(rss);
    return it == entries_.end() ? nullptr : it->second;
}

TRecorder* TRecorderRegistry::Entry(int rss) {
    if (TRecorder* r = Find(rss))
        return r;
    auto* r = new TRecorder(rss, this);
    entries_.emplace(rss, r);
    emit recorderAdded(rss);
    return r;
}

std::vector<TRecorder*> TRecorderRegistry::Recorders() const {
    std::vector<TRecorder*> out;
    out.reserve(entries_.size());
    for (const auto& [rss, r] : entries_)
        out.push_back(r);
    return out;
}

void TRecorderRegistry::MaybeDrop(TRecorder* r) {
    if (!r || r->page_ || !r->waiting_files_.empty() || Configured(r->rss_))
        return;
    const int rss = r->rss_;
    std::erase(highlighted_, r);
    emit recorderRemoved(rss);
    entries_.erase(rss);
    r->deleteLater();
}

bool TRecorderRegistry::AdmitPage(int rss) {
    if (!InRange(rss))
        return false;
    if (PageOf(rss) || Configured(rss) || unknownPages_ < opts_.unknownPageBound)
        return true;
    const uint64_t n = refusals_++;
    if (n % 1000 == 0)
        Trace(core::Format("TRecorderRegistry: страница для РСС %d не открыта: страниц РСС, не заданных в "
                           "настройках, уже %d (отказов всего %llu)",
                           rss, unknownPages_, static_cast<unsigned long long>(n + 1)));
    return false;
}

TRecorder* TRecorderRegistry::EntryOfPage(const QObject* page) const {
    auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : Find(it->second.rss);
}

QObject* TRecorderRegistry::PageOf(int rss) const {
    TRecorder* r = Find(rss);
    return r ? r->page_.data() : nullptr;
}

bool TRecorderRegistry::BindPage(int rss, QObject* page) {
    if (!page || !InRange(rss))
        return false;
    if (QObject* holder = PageOf(rss))
        return holder == page;
    UnbindPage(page);
    TRecorder* r = Entry(rss);
    r->page_ = page;
    r->idle_ = true;
    r->waiting_.clear();
    const bool unknown = rss != 0 && !Configured(rss);
    pages_[page] = {rss, unknown};
    if (unknown)
        ++unknownPages_;
    connect(page, &QObject::destroyed, this, &TRecorderRegistry::UnbindPage);
    emit pageBound(rss);
    return true;
}

void TRecorderRegistry::UnbindPage(QObject* page) {
    auto it = pages_.find(page);
    if (it == pages_.end())
        return;
    const TBinding b = it->second;
    pages_.erase(it);
    if (b.unknown)
        --unknownPages_;
    disconnect(page, &QObject::destroyed, this, &TRecorderRegistry::UnbindPage);
    TRecorder* r = Find(b.rss);
    if (!r)
        return;
    r->page_.clear();
    const bool wasBusy = !r->idle_;
    r->idle_ = true;
    r->waiting_.clear();
    emit pageUnbound(b.rss);
    if (wasBusy) {
        emit r->pageStateChanged(true);
        emit pageStateChanged(b.rss, true);
    }
    MaybeDrop(r);
}

void TRecorderRegistry::SetPageState(QObject* page, bool idle, const QString& waiting) {
    TRecorder* r = EntryOfPage(page);
    if (!r)
        return;
    const bool changed = r->idle_ != idle;
    r->idle_ = idle;
    r->waiting_ = idle ? QString() : waiting;
    if (changed) {
        emit r->pageStateChanged(idle);
        emit pageStateChanged(r->rss_, idle);
    }
}

bool TRecorderRegistry::RequestCancel(int rss) {
    TRecorder* r = Find(rss);
    if (!r || !r->page_ || r->idle_)
        return false;
    emit r->cancelRequested();
    return true;
}

void TRecorderRegistry::SetLink(int rss, const TRecorderLink& link) {
    TRecorder* r = Find(rss);
    if (!r || r->link_ == link)
        return;
    r->link_ = link;
    emit r->linkChanged(r->link_);
    emit linkChanged(rss, r->link_);
}

void TRecorderRegistry::Announce(int rss, bool resume) {
    TRecorder* r = Entry(rss);
    const bool was = r->Highlighted();
    r->announcedMs_ = NowMs();
    if (!was) {
        highlighted_.push_back(r);
        emit r->highlightChanged(true);
    }
    emit announced(rss, resume);
}

void TRecorderRegistry::Tick() {
    const double now = NowMs();
    std::vector<TRecorder*> off;
    std::erase_if(highlighted_, [&](TRecorder* r) {
        if (now - r->announcedMs_ <= 1000)
            return false;
        r->announcedMs_ = -1;
        off.push_back(r);
        return true;
    });
    for (TRecorder* r : off)
        emit r->highlightChanged(false);
}

void TRecorderRegistry::ReportAddress(const TAddressReport& report) {
    if (InRange(report.rss) && report.rss != 0) {
        if (TRecorder* r = Find(report.rss)) {
            r->hasAddress_ = true;
            r->address_ = report;
        }
    }
    emit addressReported(report);
}

bool TRecorderRegistry::AnnounceFile(const TAnnouncedFile& file) {
    if (!InRange(file.rss) || file.rss == 0)
        return false;
    TRecorder* known = Find(file.rss);
    const bool configured = Configured(file.rss);
    if (!configured && (!known || known->waiting_files_.size() >= kUnknownWaitingBound)) {
        Trace(core::Format("TRecorderRegistry: объявление файла %s РСС %d отброшено", file.name.toStdString().c_str(),
                           file.rss));
        return false;
    }
    TRecorder* r = Entry(file.rss);
    r->waiting_files_.push_back(file);
    emit r->waitingChanged();
    emit fileAnnounced(file);
    return true;
}

void TRecorderRegistry::TakeFile(int rss, const QString& name) {
    TRecorder* r = Find(rss);
    if (!r)
        return;
    auto it = std::find_if(r->waiting_files_.begin(), r->waiting_files_.end(),
                           [&](const TAnnouncedFile& f) { return f.name == name; });
    if (it == r->waiting_files_.end())
        return;
    r->waiting_files_.erase(it);
    emit r->waitingChanged();
    MaybeDrop(r);
}

void TRecorderRegistry::ReportActivity(int rss) {
    if (TRecorder* r = Find(rss))
        emit r->activity();
}

void TRecorderRegistry::ReportAlarmMessage(int rss, const zlink::TRSSMessage& msg) { emit alarmMessage(rss, msg); }

void TRecorderRegistry::SetAlarmLine(int rss, int id) {
    TRecorder* r = Find(rss);
    if (!r || r->alarmLine_ == id)
        return;
    r->alarmLine_ = id;
    emit r->alarmLineChanged(id);
}

}  // namespace network
