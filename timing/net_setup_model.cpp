#include "timing/net_setup_model.h"

#include "core/lang.h"
#include "link/conn/conn_manager.h"
#include "platform/registry.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "timing/uutv_codec.h"

#include <QTimer>

#include <arpa/inet.h>
#include <mutex>

namespace timing {

namespace {

enum TNetText : size_t {
    ntCaption, ntSSR, ntIP, ntMask, ntLocked, ntFromSSR, ntNew, ntFrom, ntTo, ntClose, ntCloseConnect,
    ntLookNumbers, ntFindNumbers, ntLookAddresses, ntFindAddresses, ntPrepare, ntBuild, ntAllUsed, ntSubnetCaption,
    ntSubnetPrompt, ntWrongSubnet, NetTextCount
};

constexpr core::TTextPair kTexts[NetTextCount] = {
    {"Установка IP-адресов", "IP address setting"},
    {"РСС", "SSR"},
    {"IP-адрес", "IP address"},
    {"IP-маска", "IP mask"},
    {"Закреплен", "Locked"},
    {"От РСС", "From SSR"},
    {"Новые", "New"},
    {"IP-адреса от", "IP addresses from"},
    {"до", "to"},
    {"Закрыть", "Close"},
    {"Закрыть и соединить", "Close and connect"},
    {"Поиск РСС с одинаковыми номерами", "Looking for SSR with equal numbers"},
    {"Найдены РСС с одинаковыми номерами", "Find SSR with equal numbers"},
    {"Поиск РСС с одинаковыми закрепленными IP-адресами", "Looking for SSR with equal locked IP-addresses"},
    {"Найдены РСС с одинаковыми закрепленными IP-адресами", "Find SSR with equal locked IP-addresses"},
    {"Подготовка таблицы IP-адресов", "Prepare IP table"},
    {"Построение таблицы IP-адресов", "Build IP table"},
    {"Все IP-адреса заняты", "All IP are used"},
    {"Выбор подсети", "Subnet selection"},
    {"Выберите сетевой адаптер и подсеть", "Select network adapter and subnet"},
    {"Подсеть выбрана неверно", "Wrong subnet selection"},
};

core::TTextTable& Texts() {
    static core::TTextTable table("RSSNetSetup", core::kKeyZelvo, kTexts);
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.Load(); });
    return table;
}
QString NT(TNetText t) { return Texts().Text(t); }

const QString kSection = QStringLiteral("RSSDHCP");

std::optional<uint32_t> Dotted(const QString& t) { return ParseDotted(t.trimmed().toStdString()); }
QString DottedQ(uint32_t a) { return QString::fromStdString(DottedText(a)); }

}  // namespace

TNetSetupEnv ProgramNetSetupEnv() {
    TNetSetupEnv e;
    e.adapters = [] {
        std::vector<TNetAdapter> out;
        if (zlink::TRSSConnForm* f = zlink::RSSConnForm())
            for (int i = 0; i < f->AdapterCount(); ++i)
                out.push_back({f->AdapterText(i), ntohl(f->GetAdapterIPValue(i)), ntohl(f->GetAdapterMaskValue(i))});
        return out;
    };
    e.adapterOf = [](int rss) {
        zlink::TRSSConnForm* f = zlink::RSSConnForm();
        zlink::TRSSAbstractTransport* t = f && rss >= 0 ? f->GetUDPTransport(uint32_t(rss)) : nullptr;
        return t ? t->Tag() / 2 : -1;
    };
    e.configured = [](int rss) {
        const app::TGlbDlg* g = app::GlbDlg();
        return g ? g->GetStationAddress(rss) : QString();
    };
    return e;
}

TRSSNetSetupModel::TRSSNetSetupModel(TNetSetupEnv env, std::unique_ptr<IPinger> pinger, QObject* parent)
    : QObject(parent), env_(std::move(env)), pinger_(std::move(pinger)) {
    Texts();
    const platform::RegistryKey k(core::kKeyZelvo);
    start_ = std::clamp(k.ReadInteger(kSection, QStringLiteral("MinValue"), 1), 1, 240);
    stop_ = std::clamp(k.ReadInteger(kSection, QStringLiteral("MaxValue"), 240), 1, 240);
}

TRSSNetSetupModel::~TRSSNetSetupModel() {
    ++generation_;
    if (pinger_)
        pinger_->Cancel();
    platform::RegistryKey k(core::kKeyZelvo);
    k.WriteInteger(kSection, QStringLiteral("MinValue"), start_);
    k.WriteInteger(kSection, QStringLiteral("MaxValue"), stop_);
}

QString TRSSNetSetupModel::Caption() const { return NT(ntCaption); }
QString TRSSNetSetupModel::RSSHeader() const { return NT(ntFromSSR); }
QString TRSSNetSetupModel::NewHeader() const { return NT(ntNew); }

QString TRSSNetSetupModel::RangeText(bool from) const { return NT(from ? ntFrom : ntTo); }
QString TRSSNetSetupModel::CloseText(bool connect) const { return NT(connect ? ntCloseConnect : ntClose); }

QString TRSSNetSetupModel::Header(int col) const {
    switch (col) {
        case ncNumber: return NT(ntSSR);
        case ncIP: case ncNewIP: return NT(ntIP);
        case ncMask: case ncNewMask: return NT(ntMask);
        case ncLocked: return NT(ntLocked);
        default: return QString();
    }
}

void TRSSNetSetupModel::Changed() {
    if (onChanged)
        onChanged();
}

void TRSSNetSetupModel::LoadGrid(const std::vector<QStringList>& rows) {
    rows_.clear();
    callerLocked_.clear();
    for (const QStringList& in : rows) {
        std::array<QString, NetColCount> r;
        for (int c = 0; c < 4 && c < in.size(); ++c)
            r[size_t(c)] = in[c];
        r[ncUse] = QStringLiteral("+");
        callerLocked_.push_back(!r[ncLocked].isEmpty());
        rows_.push_back(r);
    }
    Changed();
}

std::vector<QStringList> TRSSNetSetupModel::SaveGrid() const {
    std::vector<QStringList> out;
    for (const auto& r : rows_)
        out.push_back({r[ncNumber], r[ncNewIP], r[ncNewMask], r[ncLocked], r[ncUse]});
    return out;
}

void TRSSNetSetupModel::ClickCell(int row, int col) {
    if (row < 0 || row >= RowCount() || building_)
        return;
    auto& r = rows_[size_t(row)];
    const bool callerLock = callerLocked_[size_t(row)];
    if (col == ncUse) {
        r[ncUse] = r[ncUse].isEmpty() ? QStringLiteral("+") : QString();
        // A row that does not take part keeps its address: it is locked with it.
        if (!callerLock)
            r[ncLocked] = r[ncUse].isEmpty() ? QStringLiteral("X") : QString();
        Changed();
    } else if (col == ncLocked && !callerLock) {
        r[ncLocked] = r[ncLocked].isEmpty() ? QStringLiteral("X") : QString();
        Changed();
        RequestBuild();
    }
}

void TRSSNetSetupModel::SetRange(int start, int stop) {
    start_ = std::clamp(start, 1, 240);
    stop_ = std::clamp(stop, 1, 240);
    Changed();
    RequestBuild();
}

void TRSSNetSetupModel::RequestBuild() {
    if (building_) {
        // The build under way ends at its next step; this one follows it.
        again_ = true;
        return;
    }
    if (queued_)
        return;  // one build is enough for every change made before it starts
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        Build();
    });
}

void TRSSNetSetupModel::Stop() {
    stopFlag_ = true;
    if (building_) {
        ++generation_;
        if (pinger_)
            pinger_->Cancel();
        Finish();
    }
}

void TRSSNetSetupModel::Fail(const QString& status, const QString& box, bool setStop) {
    status_ = status;
    if (setStop)
        stopFlag_ = true;
    building_ = false;
    closeEnabled_ = rangeEnabled_ = true;
    closeConnectEnabled_ = false;
    Changed();
    if (onError)
        onError(box);
}

void TRSSNetSetupModel::Finish() {
    building_ = false;
    closeEnabled_ = rangeEnabled_ = true;
    closeConnectEnabled_ = !stopFlag_;
    Changed();
    if (again_) {
        again_ = false;
        RequestBuild();
    }
}

void TRSSNetSetupModel::Build() {
    const int n = RowCount();
    for (auto& r : rows_)
        r[ncNewIP].clear(), r[ncNewMask].clear();
    stopFlag_ = false;
    pinged_.clear();
    if (n == 0 || (n == 1 && rows_[0][ncIP].trimmed().isEmpty()))
        return Changed();
    building_ = true;
    ++generation_;
    closeConnectEnabled_ = closeEnabled_ = rangeEnabled_ = false;
    if (n >= 2) {
        status_ = NT(ntLookNumbers);
        std::set<QString> seen;
        for (const auto& r : rows_)
            if (!seen.insert(r[ncNumber].trimmed()).second)
                return Fail(NT(ntFindNumbers), QStringLiteral("%1 (%2)").arg(NT(ntFindNumbers), r[ncNumber].trimmed()),
                            false);
        // Rows that keep their address must not keep the same one.
        status_ = NT(ntLookAddresses);
        std::set<QString> fixed;
        for (int i = 0; i < n; ++i)
            if ((Locked(i) || !TakesPart(i)) && !fixed.insert(rows_[size_t(i)][ncIP].trimmed()).second)
                return Fail(NT(ntFindAddresses),
                            QStringLiteral("%1 (%2)").arg(NT(ntFindAddresses), rows_[size_t(i)][ncIP].trimmed()), false);
    }
    status_ = NT(ntPrepare);
    adapters_ = env_.adapters ? env_.adapters() : std::vector<TNetAdapter>{};
    for (int i = 0; i < n; ++i) {
        if (!TakesPart(i) || Locked(i))
            continue;
        auto& r = rows_[size_t(i)];
        const int rss = app::StrToDeviceNumber(r[ncNumber]);
        r[ncNewIP] = env_.configured ? env_.configured(rss) : QString();
        const int a = env_.adapterOf ? env_.adapterOf(rss) : -1;
        r[ncNewMask] = a >= 0 && a < int(adapters_.size()) ? DottedQ(adapters_[size_t(a)].mask)
                                                             : QStringLiteral("255.255.255.0");
    }
    status_ = NT(ntBuild);
    row_ = -1;
    Changed();
    NextRow();
}

void TRSSNetSetupModel::NextRow() {
    if (stopFlag_)
        return Finish();
    ++row_;
    if (row_ >= RowCount())
        return Finish();
    auto& r = rows_[size_t(row_)];
    if (Locked(row_) || !TakesPart(row_)) {
        r[ncNewIP] = r[ncIP];
        r[ncNewMask] = r[ncMask];
        return NextRow();
    }
    const int rss = app::StrToDeviceNumber(r[ncNumber]);
    const auto reported = Dotted(r[ncIP]);
    int a = env_.adapterOf ? env_.adapterOf(rss) : -1;
    if (a < 0 || a >= int(adapters_.size()))
        a = 0;
    if (a >= int(adapters_.size()) || adapters_[size_t(a)].ip == 0) {
        a = -1;
        for (size_t i = 0; i < adapters_.size() && reported; ++i)
            if ((adapters_[i].ip & adapters_[i].mask) == (*reported & adapters_[i].mask) && adapters_[i].ip != 0) {
                a = int(i);
                break;
            }
        if (a < 0) {
            QStringList items;
            for (const auto& ad : adapters_)
                items << ad.text.section(QLatin1Char(':'), 0, 0);
            const int chosen = env_.choose ? env_.choose(NT(ntSubnetCaption), NT(ntSubnetPrompt), items) : -1;
            if (chosen < 0 || chosen >= int(adapters_.size()))
                return Fail(NT(ntWrongSubnet), QStringLiteral("%1 (%2)").arg(NT(ntWrongSubnet)).arg(chosen), false);
            a = chosen;
            adapterChosen_ = true;
        }
    }
    adapterIP_ = adapters_[size_t(a)].ip;
    adapterMask_ = adapters_[size_t(a)].mask;
    subnet_ = adapterIP_ & adapterMask_;
    // Addresses that are someone's for good: those of rows that keep theirs, those given
    // out already, and the adapter's own.
    std::set<uint32_t> taken{adapterIP_};
    for (int i = 0; i < RowCount(); ++i) {
        if (i == row_)
            continue;
        const auto& o = rows_[size_t(i)];
        if (Locked(i) || !TakesPart(i)) {
            if (const auto ip = Dotted(o[ncIP]))
                taken.insert(*ip);
        } else if (i < row_) {
            if (const auto ip = Dotted(o[ncNewIP]))
                taken.insert(*ip);
        }
    }
    if (reported) {
        const uint32_t hostPart = *reported & ~adapterMask_;
        const int lo = std::min(start_, stop_), hi = std::max(start_, stop_);
        if (*reported != kFactoryAddress && (*reported & adapterMask_) == subnet_ && int(hostPart) >= lo &&
            int(hostPart) <= hi && !taken.count(*reported)) {
            r[ncNewIP] = r[ncIP];
            r[ncNewMask] = r[ncMask].isEmpty() ? DottedQ(adapterMask_) : r[ncMask];
            Changed();
            return NextRow();
        }
    }
    host_ = start_;
    step_ = stop_ < start_ ? -1 : 1;
    TryNextCandidate();
}

void TRSSNetSetupModel::TryNextCandidate() {
    if (stopFlag_)
        return Finish();
    const int end = stop_ + step_;
    for (; host_ != end; host_ += step_) {
        const uint32_t candidate = subnet_ + uint32_t(host_);
        if (candidate == kFactoryAddress || candidate == adapterIP_)
            continue;
        bool inTable = false;
        for (const auto& o : rows_)
            inTable = inTable || Dotted(o[ncNewIP]) == candidate;
        if (inTable)
            continue;
        host_ += step_;
        pinged_.push_back(candidate);
        const uint64_t gen = generation_;
        pinger_->Ping(candidate, [this, gen, candidate](TPingResult res) {
            if (gen == generation_)
                Candidate(candidate, res);
        });
        return;
    }
    const QString number = rows_[size_t(row_)][ncNumber];
    Fail(NT(ntAllUsed), QStringLiteral("%1 (%2)").arg(NT(ntAllUsed), number), true);
}

void TRSSNetSetupModel::Candidate(uint32_t candidate, TPingResult r) {
    if (r != TPingResult::free)
        return TryNextCandidate();
    auto& row = rows_[size_t(row_)];
    row[ncNewIP] = DottedQ(candidate);
    row[ncNewMask] = DottedQ(adapterMask_);
    Changed();
    // The next row after the events have run, so a stop can come in between.
    QTimer::singleShot(0, this, [this, gen = generation_] {
        if (gen == generation_)
            NextRow();
    });
}

}  // namespace timing
