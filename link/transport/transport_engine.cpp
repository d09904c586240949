#include "link/transport/transport_engine.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/transport/port_ip.h"
#include "link/transport/port_serial.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sched.h>
#include <thread>

namespace zlink {

namespace {
std::mutex g_factoryLock;
std::map<int, TPortFactory>& Factories() {
    static std::map<int, TPortFactory> f;
    return f;
}

std::mutex g_startFailedLock;
std::function<void(const QString&)> g_startFailed;

template <class T>
std::unique_ptr<TUDPAbstractSocket> OpenPort(QObject* control, uint32_t port, const uint8_t* params, int size) {
    auto p = std::make_unique<T>(control);
    p->Open(port, params, size);
    return p;
}

uint8_t RandomId() {
    std::random_device rd;
    return static_cast<uint8_t>(rd() & 0xFF);
}

// Trace lines are formatted only when the module traces at all: the send and receive paths
// would otherwise format several lines per message for nothing.
bool TraceOn() { return TransportTraceLevel() >= 0; }

void Trace(const std::string& text) {
    const int level = TransportTraceLevel();
    if (level >= 0)
        core::DebugWriteLn(core::DebugFile(), level, text);
}
}  // namespace

int TransportTraceLevel() {
    static const int level = core::TraceLevelFor("4", 4);
    return level;
}

void RegisterPortFactory(int kind, TPortFactory factory) {
    std::lock_guard lock(g_factoryLock);
    Factories()[kind] = std::move(factory);
}

std::unique_ptr<TUDPAbstractSocket> CreatePort(QObject* control, int kind, uint32_t port, const uint8_t* params,
                                               int size, bool bcFlag, uint32_t bcPort) {
    switch (kind) {
    case pkTCPServer:
        return OpenPort<TTCPIPServerSocket>(control, port, params, size);
    case pkTCPClient:
        return OpenPort<TTCPIPClientSocket>(control, port, params, size);
    case pkCom:
    case pkRadio:
    case pkModem: {
        TPortFactory f;
        {
            std::lock_guard lock(g_factoryLock);
            auto it = Factories().find(kind);
            if (it != Factories().end())
                f = it->second;
        }
        if (!f)
            return CreateComPort(control, kind, port, params, size, bcFlag, bcPort);
        return f(control, port, params, size, bcFlag, bcPort);
    }
    default:
        return OpenPort<TUDPIPSocket>(control, port, params, size);
    }
}

void SetTransportStartFailedHandler(std::function<void(const QString& error)> handler) {
    std::lock_guard lock(g_startFailedLock);
    g_startFailed = std::move(handler);
}

bool TransportStartFailed(const QString& error) {
    std::function<void(const QString&)> h;
    {
        std::lock_guard lock(g_startFailedLock);
        h = g_startFailed;
    }
    if (!h)
        return false;
    h(error);
    return true;
}

// ---- TMsgHandler ----

TMsgHandler::TMsgHandler(QObject* control, std::shared_ptr<TTransportClock> clock)
    : core::TThreadPublicSync(control), clock_(std::move(clock)) {
    SetPriority(core::tpTimeCritical);
}

TMsgHandler::~TMsgHandler() { Stop(); }

void TMsgHandler::Stop() {
    {
        std::lock_guard lock(lock_);
        purging_ = true;
    }
    Terminate();
    signal_.Abort();
    WaitFor();
    std::lock_guard lock(lock_);
    pending_.clear();
    memory_.clear();
    deliveredOrder_.clear();
}

uint64_t TMsgHandler::KeyOf(const TMsgHandlerItem& item) {
    // The peer is part of the key: two recorders may well use the same flags and ID at once.
    return static_cast<uint64_t>(item.rec.peerAddr) | (static_cast<uint64_t>(item.rec.peerPort & 0xFFFF) << 32) |
           (static_cast<uint64_t>(item.rec.Flags() & ~kFlagRepeat) << 48) |
           (static_cast<uint64_t>(item.rec.ID()) << 56);
}

bool TMsgHandler::AddMessage(uint32_t addr, uint32_t port, TRecMsgHandler handler, bool noReceipt, int len,
                             const uint8_t* packet) {
    TMsgHandlerItem item;
    item.noReceipt = noReceipt;
    item.rec.peerAddr = addr;
    item.rec.peerPort = port;
    const int n = std::clamp(len, 0, kMaxPacketSize);
    item.rec.SetPacket(packet, n);
    item.recLen = n + kRecordHeaderSize;
    item.handler = std::move(handler);
    return AddItem(std::move(item));
}

void TMsgHandler::ForgetOld(double now) {
    while (!deliveredOrder_.empty() &&
           (now - deliveredOrder_.front().second > kMemoryMs || deliveredOrder_.size() > kMaxRemembered)) {
        auto [key, when] = deliveredOrder_.front();
        deliveredOrder_.pop_front();
        auto it = memory_.find(key);
        if (it != memory_.end() && it->second.pending == 0 && it->second.delivered == when)
            memory_.erase(it);
    }
}

bool TMsgHandler::AddItem(TMsgHandlerItem item) {
    if (purging_.load())
        return false;
    std::lock_guard lock(lock_);
    const double now = clock_->NowMs();
    ForgetOld(now);
    const uint8_t flags = item.rec.Flags();
    const bool keyed = !item.raw;
    const uint64_t key = keyed ? KeyOf(item) : 0;
    if (keyed && !item.noReceipt && (flags & kFlagRepeat) && !(flags & kFlagNoReceipt)) {
        auto it = memory_.find(key);
        if (it != memory_.end() &&
            (it->second.pending > 0 || (it->second.delivered >= 0 && now - it->second.delivered <= kMemoryMs))) {
            Trace("--- TMsgHandler.AddMessage small skip same message");
            return false;
        }
    }
    if (pending_.size() >= kCapacity || purging_.load())
        return false;
    if (!started_) {
        started_ = true;
        Start();
    }
    if (keyed)
        ++memory_[key].pending;
    pending_.push_back(std::move(item));
    signal_.Release();
    return true;
}

void TMsgHandler::Execute() {
    while (!Terminated()) {
        SetPriority(core::tpTimeCritical);
        if (!signal_.Wait())
            break;
        SetPriority(core::tpHighest);
        if (Terminated())
            break;
        TMsgHandlerItem item;
        bool have = false;
        {
            std::lock_guard lock(lock_);
            const double now = clock_->NowMs();
            if (!pending_.empty()) {
                item = std::move(pending_.front());
                pending_.pop_front();
                have = true;
                if (!item.raw) {
                    const uint64_t key = KeyOf(item);
                    Memory& m = memory_[key];
                    if (m.pending > 0)
                        --m.pending;
                    m.delivered = now;
                    deliveredOrder_.emplace_back(key, now);
                }
            }
            ForgetOld(now);
        }
        if (have && !Terminated() && item.handler)
            item.handler(this, item.noReceipt, item.rec, item.recLen);
    }
}

size_t TMsgHandler::Undelivered() const {
    std::lock_guard lock(lock_);
    return pending_.size();
}

size_t TMsgHandler::Remembered() const {
    std::lock_guard lock(lock_);
    return memory_.size();
}

// ---- TUDPTransport ----

TUDPTransport::TUDPTransport(QObject* control, int kind, uint32_t port, bool bcFlag, uint32_t bcPort,
                             const uint8_t* params, int size, std::shared_ptr<TTransportClock> clock)
    : core::TThreadPublicSync(control), control_(control), bcFlag_(bcFlag), bcPort_(bcPort),
      clock_(clock ? std::move(clock) : SystemClock()) {
    Init();
    ownedPort_ = CreatePort(control, kind, port, params, size, bcFlag, bcPort);
    port_ = ownedPort_.get();
    WirePort();
}

void TUDPTransport::WirePort() {
    port_->SetOnReceive([this](TWaitPortThread* r, uint32_t a, uint32_t p, uint8_t* b, int l, int& c) {
        DoOnUDPReceive(r, a, p, b, l, c);
    });
    port_->SetTextHook([this](const std::string& text) {
        TModemTextHandler h;
        {
            std::lock_guard lock(cbLock_);
            h = modemText_;
        }
        if (h)
            h(text);
    });
}

TUDPTransport::TUDPTransport(QObject* control, std::unique_ptr<TUDPAbstractSocket> port, bool bcFlag,
                             uint32_t bcPort, std::shared_ptr<TTransportClock> clock)
    : core::TThreadPublicSync(control), control_(control), bcFlag_(bcFlag), bcPort_(bcPort),
      ownedPort_(std::move(port)), clock_(clock ? std::move(clock) : SystemClock()) {
    Init();
    port_ = ownedPort_.get();
    if (port_)
        WirePort();
}

TUDPTransport::TUDPTransport(TUDPTransport* master)
    : core::TThreadPublicSync(master->control_), control_(master->control_), bcFlag_(master->bcFlag_),
      bcPort_(master->bcPort_), port_(master->port_), master_(master), clock_(master->clock_) {
    Init();
}

void TUDPTransport::Init() {
    curId_ = RandomId();
    msgHandler_ = std::make_unique<TMsgHandler>(control_, clock_);
    SetPriority(core::tpHigher);
}

void TUDPTransport::Resume() {
    bool now;
    {
        std::lock_guard lock(startLock_);
        armed_ = true;
        now = busy_.load();
    }
    if (now)
        StartSender();
}

void TUDPTransport::StartSender() {
    if (senderStarted_.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(startLock_);
    if (!armed_ || senderStarted_.load() || Terminated())
        return;
    Start();
    senderStarted_.store(true, std::memory_order_release);
}

TUDPTransport::~TUDPTransport() {
    {
        // No sender starts once the end has begun.
        std::lock_guard lock(startLock_);
        Terminate();
    }
    TerminateTransport();
    WaitFor();
    if (ownedPort_) {
        // The reader must be gone before the receive path's state is.
        ownedPort_->SetOnReceive(nullptr);
        ownedPort_.reset();
    }
    msgHandler_.reset();
}

void TUDPTransport::SetMessageSet(THandlerSet set) {
    std::lock_guard lock(cbLock_);
    msgSet_ = std::make_shared<const THandlerSet>(std::move(set));
}
void TUDPTransport::SetStreamSet(THandlerSet set) {
    std::lock_guard lock(cbLock_);
    strmSet_ = std::make_shared<const THandlerSet>(std::move(set));
}
THandlerSet TUDPTransport::MessageSet() const {
    std::lock_guard lock(cbLock_);
    return *msgSet_;
}
void TUDPTransport::SetShowOut(TShowOutHandler h) {
    std::lock_guard lock(cbLock_);
    showOn_ = static_cast<bool>(h);
    showOut_ = std::move(h);
}
void TUDPTransport::SetShowIn(TShowInHandler h) {
    std::lock_guard lock(cbLock_);
    showIn_ = std::move(h);
}
void TUDPTransport::SetModemText(TModemTextHandler h) {
    std::lock_guard lock(cbLock_);
    modemText_ = std::move(h);
}
void TUDPTransport::SetSelectTransport(TSelectTransportHandler h) {
    std::lock_guard lock(cbLock_);
    select_ = std::move(h);
}
void TUDPTransport::SetDialString(const std::string& s) {
    std::lock_guard lock(cbLock_);
    dialString_ = s;
}

std::shared_ptr<const THandlerSet> TUDPTransport::SetFor(bool stream) const {
    std::lock_guard lock(cbLock_);
    return stream ? strmSet_ : msgSet_;
}

void TUDPTransport::ShowOut(TUDPTransport* t, uint32_t addr, uint32_t port, const uint8_t* p, int size) {
    TShowOutHandler h;
    {
        std::lock_guard lock(cbLock_);
        h = showOut_;
    }
    if (h)
        h(t, addr, port, p, size);
}

void TUDPTransport::ShowIn(TWaitPortThread* r, uint32_t addr, uint32_t port, const uint8_t* p, int size) {
    TShowInHandler h;
    {
        std::lock_guard lock(cbLock_);
        h = showIn_;
    }
    if (h)
        h(r, addr, port, p, size);
}

double TUDPTransport::TimeMult() const {
    std::lock_guard lock(stateLock_);
    return timeMult_;
}

void TUDPTransport::SetTimeMult(double m) {
    std::lock_guard lock(stateLock_);
    timeMult_ = m;
}

double TUDPTransport::LossAverage() const {
    std::lock_guard lock(stateLock_);
    return lossAvg_;
}

void TUDPTransport::SetWaitFactor(int factor) {
    if (factor >= 1 && factor <= 99)
        waitFactor_ = factor;
}

int TUDPTransport::BaseWait() const {
    const int base = port_ ? port_->BaseWaitTime() : 100;
    double mult;
    {
        std::lock_guard lock(stateLock_);
        mult = timeMult_;
    }
    // Round to nearest, halves to even (the default rounding mode).
    return static_cast<int>(std::nearbyint(base * waitFactor_.load() * mult * 1.5));
}

int TUDPTransport::LinkQuality() const {
    if (IsTcp())
        return 100;
    const double tries = TriesCount();
    return static_cast<int>(std::nearbyint((tries - LossAverage()) / tries * 100.0));
}

bool TUDPTransport::WaitIdle(int n) {
    if (!busy_.load())
        return true;
    const int count = tracing_.load() ? 10 * n : n;
    for (int i = 0; i < count; ++i) {
        ZeroSleep();
        if (!busy_.load())
            return true;
    }
    return !busy_.load();
}

bool TUDPTransport::WaitIdleFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (busy_.load()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

bool TUDPTransport::WaitIdleUs(int us) {
    using namespace std::chrono;
    if (!busy_.load())
        return true;
    const auto end = steady_clock::now() + microseconds(std::max(us, 0));
    // The sender ends a confirmed message within microseconds of its receipt: watching the
    // flag that long costs less than being woken.
    const auto spinEnd = std::min(end, steady_clock::now() + microseconds(kHandOffSpinUs));
    while (busy_.load()) {
        if (steady_clock::now() >= spinEnd)
            break;
        ZeroSleep();
    }
    if (!busy_.load())
        return true;
    std::unique_lock lock(idleLock_);
    return idleCv_.wait_until(lock, end, [this] { return !busy_.load(); });
}

bool TUDPTransport::TransportUDP(uint32_t addr, uint32_t port, uint16_t command, int kind, int len,
                                 const uint8_t* data, int extraWait) {
    return StrmTransportUDP(addr, port, command, kind, len, 0, 0xFFFF, data, extraWait);
}

bool TUDPTransport::StrmTcpSend(uint32_t addr, uint32_t port, int len, const uint8_t* data) {
    std::lock_guard lock(port_->SendLock());
    const auto set = SetFor(false);
    if (set->beforeSend)
        set->beforeSend(nullptr, false);
    const int r = port_->LockedSendTo(addr, port, data, len);
    if (r < 0)
        return false;
    ++counters_.messagesSent;
    uint32_t peer = addr;
    uint32_t peerPort = port;
    if (auto* tcp = dynamic_cast<TTCPIPAbstractSocket*>(port_); tcp && peer == 0) {
        peer = tcp->PeerAddr();
        peerPort = tcp->PeerPort();
    }
    for (int off = 0; off < std::max(len, 1); off += kMaxPayload) {
        TPacketRecord rec;
        rec.peerAddr = peer;
        rec.peerPort = peerPort;
        BuildTcpChunk(rec, data + off, std::min(kMaxPayload, len - off));
        ShowOut(this, peer, peerPort, rec.packet.data(), PacketSize(rec.packet.data()));
    }
    return true;
}

bool TUDPTransport::StrmTransportUDP(uint32_t addr, uint32_t port, uint16_t command, int kind, int len,
                                     uint16_t blockLow, uint16_t blockHigh, const uint8_t* data, int extraWait) {
    if (!port_)
        return false;
    if (len < 0)
        len = 0;
    if (IsTcp()) {
        const bool ok = StrmTcpSend(addr, port, len, data);
        if (ok && kind == 0) {
            const auto set = SetFor(false);
            if (set->transp) {
                TPacketRecord rec;
                rec.peerAddr = addr;
                rec.peerPort = port;
                if (auto* tcp = dynamic_cast<TTCPIPAbstractSocket*>(port_); tcp && addr == 0) {
                    rec.peerAddr = tcp->PeerAddr();
                    rec.peerPort = tcp->PeerPort();
                }
                set->transp(this, nullptr, rec, kRecordHeaderSize + kShortHeaderSize);
            }
        }
        return ok;
    }
    // Kinds above 7 have no flags of their own and no form a receiver could read back.
    if (kind < 0 || kind > 7)
        return false;
    if (busy_.load())
        return false;
    {
        // The state lock alone: the sender takes it before the send lock for messages
        // without receipt, so taking the send lock first here could deadlock.
        std::lock_guard lock(stateLock_);
        if (busy_.load())
            return false;
        curId_ = NextPacketID(curId_.load());
        busy_ = true;
        confirmed_ = false;
        streamInFlight_ = KindIsStream(kind);
        out_.peerAddr = addr;
        out_.peerPort = port;
        BuildMessage(out_.packet.data(), kind, curId_.load(), command,
                     std::span<const uint8_t>(data, data ? static_cast<size_t>(len) : 0), blockLow, blockHigh);
        extraWait_ = extraWait;
    }
    StartSender();
    outEvent_.Release();
    return true;
}

bool TUDPTransport::ClientAnswer(uint32_t addr, uint32_t port, uint8_t id, uint8_t flags, int len,
                                 const uint8_t* data) {
    return StrmClientAnswer(addr, port, id, flags, len, 0, -1, data);
}

bool TUDPTransport::StrmClientAnswer(uint32_t addr, uint32_t port, uint8_t id, uint8_t flags, int len,
                                     int32_t blockLow, int32_t blockHigh, const uint8_t* data) {
    if (!port_)
        return false;
    if (len < 0 || !data)
        len = 0;
    std::lock_guard lock(port_->SendLock());
    if (IsTcp()) {
        if (port_->LockedSendTo(addr, port, data, len) < 0)
            return false;
        ++counters_.answersSent;
        TPacketRecord rec;
        BuildTcpChunk(rec, data, len);
        rec.packet[0] = 0x06;
        rec.packet[1] = id;
        ShowOut(nullptr, addr, port, rec.packet.data(), PacketSize(rec.packet.data()));
        return true;
    }
    TPacketRecord rec;
    rec.peerAddr = addr;
    rec.peerPort = port;
    const int size = BuildAnswer(rec.packet.data(), flags, id, std::span<const uint8_t>(data, static_cast<size_t>(len)),
                                 blockLow, blockHigh);
    if (port_->LockedSendTo(addr, port, rec.packet.data(), size) < 0)
        return false;
    ++counters_.answersSent;
    ShowOut(nullptr, addr, port, rec.packet.data(), size);
    return true;
}

void TUDPTransport::TerminateTransport() {
    Terminate();
    if (busy_.load()) {
        outEvent_.Release();
        inEvent_.Release();
    } else {
        inEvent_.Release();
        outEvent_.Release();
    }
    std::this_thread::yield();
}

void TUDPTransport::CancelTransport(uint32_t addr, uint32_t port) {
    if (IsTcp()) {
        const auto set = SetFor(false);
        if (set->transp) {
            TPacketRecord rec;
            rec.peerAddr = addr;
            rec.peerPort = port;
            if (auto* tcp = dynamic_cast<TTCPIPAbstractSocket*>(port_); tcp && addr == 0) {
                rec.peerAddr = tcp->PeerAddr();
                rec.peerPort = tcp->PeerPort();
            }
            rec.packet[0] = kFailureMark;
            set->transp(this, nullptr, rec, kRecordHeaderSize + kShortHeaderSize);
        }
        return;
    }
    if (busy_.load()) {
        cancel_ = true;
        if (port_ && port_->IsModem())
            port_->SetAbort();
        // The sender sees the flag when its wait ends; wake it so it ends now.
        inEvent_.Release();
    }
}

bool TUDPTransport::NoReceiptFor(const TPacketRecord& out, int extraWait, bool stream) const {
    const uint8_t flags = out.packet[0];
    return extraWait < 0 || (out.peerAddr == kBroadcastAddr && port_->CanBroadcast()) ||
           (bcFlag_ && out.peerPort == bcPort_) || (flags & kFlagNoReceipt) || (stream && !(flags & 0x30));
}

int TUDPTransport::TakeBaseWaitLocked() {
    if (!adaptive_.load())
        timeMult_ = 1.0;
    else if (timeMult_ == 1.0)
        timeMult_ = 10.0;
    return static_cast<int>(std::nearbyint(port_->BaseWaitTime() * waitFactor_.load() * timeMult_ * 1.5));
}

void TUDPTransport::AccountLocked(int lostIndex, double sendTime, double recvTime, int extra) {
    lossAvg_ = lossAvg_ + (static_cast<double>(lostIndex) / triesUnit_ - lossAvg_) * 0.125;
    if (adaptive_.load() && sendTime >= 0 && recvTime >= 0) {
        const double old = timeMult_;
        const int b = port_->BaseWaitTime();
        const double baseMs = std::nearbyint(b * waitFactor_.load() * 1.0 * 1.5) + extra;
        const double fresh = (recvTime - sendTime) / baseMs + 0.5;
        timeMult_ = fresh > old ? fresh : 0.99 * old + 0.01 * fresh;
    }
}

bool TFollowOn::Send(uint16_t command, int kind, int len, const uint8_t* data, int extraWait) {
    if (sent_ || !t_)
        return false;
    sent_ = t_->SendFollowOn(gen_, command, kind, len, data, extraWait);
    return sent_;
}

bool TUDPTransport::SendFollowOn(uint64_t gen, uint16_t command, int kind, int len, const uint8_t* data,
                                 int extraWait) {
    if (kind < 0 || kind > 7 || IsTcp() || port_->IsModem())
        return false;
    if (len < 0 || !data)
        len = 0;
    const bool stream = KindIsStream(kind);
    {
        // The notice comes before the message is built, as the sender gives it before its
        // first send; it must not run under the state lock.
        const auto set = SetFor(stream);
        if (set->beforeSend)
            set->beforeSend(this, false);
    }
    TPacketRecord shown;
    int size = 0;
    bool failed = false;
    uint8_t id = 0;
    int waitTime = 0;
    {
        std::lock_guard lock(stateLock_);
        if (!busy_.load() || gen_ != gen || !confirmed_ || cancel_.load() || Terminated())
            return false;
        // One that wants no receipt cannot be waited for: the sender sends it itself. (The
        // destination is the confirmed message's, which wanted a receipt.)
        const uint8_t flags = KindFlags(kind);
        if (extraWait < 0 || (flags & kFlagNoReceipt) || (stream && !(flags & 0x30)))
            return false;
        const double now = clock_->NowMs();
        // The confirmed message ends here, as the sender would end it.
        AccountLocked(tryIndex_, sendTime_, now, std::max(extraWait_, 0));
        id = NextPacketID(curId_.load());
        curId_ = id;
        BuildMessage(out_.packet.data(), kind, id, command, std::span<const uint8_t>(data, static_cast<size_t>(len)),
                     0, 0xFFFF);
        extraWait_ = extraWait;
        streamInFlight_ = stream;
        confirmed_ = false;
        answered_ = false;
        ++gen_;
        tryIndex_ = 0;
        sendTime_ = lastSendTime_ = now;
        waitBase_ = TakeBaseWaitLocked();
        waitTime = waitBase_ + std::max(extraWait, 0);
        size = PacketSize(out_.packet.data());
        // Sent under the state lock: the sender cannot repeat the confirmed message meanwhile,
        // so never more than one command is on its way.
        std::lock_guard send(port_->SendLock());
        if (port_->LockedSendTo(out_.peerAddr, out_.peerPort, out_.packet.data(), size) >= 0) {
            ++counters_.messagesSent;
            if (showOn_.load(std::memory_order_relaxed)) {
                shown.peerAddr = out_.peerAddr;
                shown.peerPort = out_.peerPort;
                std::copy_n(out_.packet.data(), size, shown.packet.data());
            }
        } else {
            failed = true;
            followOnFailed_ = true;
        }
        // A sender that waits for the reader to finish with the receipt is woken; one whose
        // wait runs is left asleep, and takes the follow-on over when its wait ends.
        if (failed || lateWait_)
            inEvent_.Release();
    }
    if (!failed && showOn_.load(std::memory_order_relaxed))
        ShowOut(this, shown.peerAddr, shown.peerPort, shown.packet.data(), size);
    if (TraceOn())
        Trace(core::Format("%8.8x: Цикл отправки: ID=%2.2x, rc=%d, TimeMult=%2.1f, WaitTime=%d",
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), id, TriesCount() - 1, TimeMult(),
                           waitTime));
    return true;
}

void TUDPTransport::Execute() {
    while (!Terminated()) {
        SetPriority(core::tpHighest);
        outEvent_.Wait(-1);
        SetPriority(core::tpHigher);
        if (Terminated())
            break;
        if (!busy_.load())
            continue;
        TPacketRecord out;
        int extraWait;
        bool stream;
        uint64_t gen;
        {
            std::lock_guard lock(stateLock_);
            out = out_;
            extraWait = extraWait_;
            stream = streamInFlight_;
            gen = gen_;
        }
        cancel_ = false;
        inEvent_.Reset();
        const bool noReceipt = NoReceiptFor(out, extraWait, stream);
        {
            const auto set = SetFor(stream);
            if (set->beforeSend)
                set->beforeSend(this, noReceipt);
        }
        // Messages without receipt hold the state lock for the whole send; the others take
        // it for each look at what is in flight.
        std::unique_lock<std::mutex> held(stateLock_, std::defer_lock);
        if (noReceipt)
            held.lock();
        auto stateLock = [&] {
            return noReceipt ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(stateLock_);
        };
        int waitBase;
        {
            auto l = stateLock();
            waitBase = TakeBaseWaitLocked();
            waitBase_ = waitBase;
            tryIndex_ = 0;
            sendTime_ = lastSendTime_ = -1;
            lateWait_ = false;
            followOnFailed_ = false;
            answered_ = false;
        }
        int extra = std::max(extraWait, 0);
        const int rc = TriesCount() - 1;
        double sendTime = -1, recvTime = -1;
        bool sendFailed = false, success = false, sendNow = true;
        // A follow-on sent by the reader took the place of the message waited for: from here
        // on the sender waits for that one (lock held).
        auto adopt = [&] {
            gen = gen_;
            out = out_;
            extraWait = extraWait_;
            stream = streamInFlight_;
            extra = std::max(extraWait, 0);
            waitBase = waitBase_;
            sendTime = sendTime_;
        };
        int t = 0;
        for (;;) {
            if (sendNow) {
                if (t == 0 && port_->IsModem()) {
                    std::string dial;
                    {
                        std::lock_guard lock(cbLock_);
                        dial = dialString_;
                    }
                    bool dialled = false;
                    PostSyncMethod([&] { dialled = port_->Dial(dial); }, "TUDPTransport.Dial");
                    if (!dialled) {
                        sendFailed = true;
                        break;
                    }
                } else if (!port_->IsIP()) {
                    // Serial lines only: on a socket the yield is pure delay in each round trip.
                    ZeroSleep();
                }
                int sent;
                {
                    auto l = stateLock();
                    if (gen != gen_) {
                        // The time-out raced with a follow-on: it is on its way already.
                        adopt();
                        t = tryIndex_;
                        sendNow = false;
                        continue;
                    }
                    std::lock_guard lock(port_->SendLock());
                    const double now = clock_->NowMs();
                    if (t == 0)
                        sendTime = sendTime_ = now;
                    lastSendTime_ = now;
                    tryIndex_ = t;
                    sent = port_->LockedSendTo(out.peerAddr, out.peerPort, out.packet.data(),
                                               PacketSize(out.packet.data()));
                    if (sent >= 0) {
                        ++counters_.messagesSent;
                        if (t > 0)
                            ++counters_.repeatsSent;
                    }
                }
                if (sent >= 0)
                    ShowOut(this, out.peerAddr, out.peerPort, out.packet.data(), PacketSize(out.packet.data()));
                if (sent < 0) {
                    sendFailed = true;
                    break;
                }
                if (noReceipt) {
                    success = true;
                    break;
                }
            }
            const int waitTime = waitBase + extra;
            if (sendNow && t == 0 && TraceOn())
                Trace(core::Format("%8.8x: Цикл отправки: ID=%2.2x, rc=%d, TimeMult=%2.1f, WaitTime=%d",
                                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), out.packet[1], rc,
                                   TimeMult(), waitTime));
            // The wait for the message in flight. What ended it is read from the state, under
            // the lock; the signal only wakes the sender. A follow-on the reader sent
            // meanwhile is the message waited for from then on, with what is left of its time.
            int waitMs = waitTime;
            if (!sendNow) {
                double since;
                {
                    auto l = stateLock();
                    since = lastSendTime_;
                }
                waitMs = std::max(0, static_cast<int>(std::ceil(since + waitTime - clock_->NowMs())));
            }
            sendNow = true;
            bool late = false, timedOut = false, ended = false;
            while (!ended && !timedOut) {
                SetPriority(core::tpHighest);
                const bool signalled = late ? inEvent_.Wait(-1) : clock_->Wait(inEvent_, waitMs);
                SetPriority(core::tpHigher);
                if (Terminated() || cancel_.load())
                    break;
                auto l = stateLock();
                lateWait_ = false;
                const bool adopted = gen != gen_;
                if (adopted) {
                    adopt();
                    t = tryIndex_;
                }
                if (followOnFailed_) {
                    sendFailed = true;
                    break;
                }
                if (answered_) {
                    ended = true;
                } else if (confirmed_) {
                    // A receipt came in just as the wait ran out: its answer handler is
                    // running, and the sender is released once it is done, or woken by the
                    // follow-on the handler sends.
                    late = true;
                    lateWait_ = true;
                } else if (!signalled && !adopted && !late) {
                    timedOut = true;
                } else {
                    // A follow-on taken over, or a wake-up that ended nothing: the wait goes
                    // on for what is left of the time since the last send.
                    late = false;
                    waitMs = std::max(
                        0, static_cast<int>(std::ceil(lastSendTime_ + waitBase + extra - clock_->NowMs())));
                    timedOut = waitMs == 0;
                }
            }
            if (Terminated() || cancel_.load() || sendFailed)
                break;
            if (ended) {
                recvTime = clock_->NowMs();
                success = true;
                break;
            }
            if (TraceOn())
                Trace(core::Format("%s: WaitTime=%d", port_->GetPortName().c_str(), waitTime));
            if (t >= rc)
                break;
            out.packet[0] |= kFlagRepeat;
            if (port_->IsIP() && t < 3)
                waitBase *= 2;
            {
                auto l = stateLock();
                if (gen == gen_) {
                    out_.packet[0] |= kFlagRepeat;
                    waitBase_ = waitBase;
                }
            }
            ++t;
        }
        if (t > rc)
            t = rc;
        // A send that failed or a dial that did not connect is a lost message for the
        // link quality, not a perfect one.
        const int lostIndex = sendFailed ? rc : t;
        {
            if (!noReceipt)
                held.lock();
            AccountLocked(lostIndex, sendTime, recvTime, extra);
            extraWait_ = 0;
            busy_ = false;
            held.unlock();
        }
        {
            // Passing through the lock orders the notice after a waiter's last look at busy.
            std::lock_guard lock(idleLock_);
        }
        idleCv_.notify_all();
        const bool failed = sendFailed || cancel_.load() || (!success && !noReceipt);
        if (failed)
            out.packet[0] |= kFailureMark;
        if (TraceOn())
            Trace(core::Format(failed ? "%8.8x: Неудачная доставка ID=%2.2x: TimeMult=%2.1f"
                                      : "%8.8x: Успешная доставка ID=%2.2x: пересчет TimeMult=%2.1f",
                               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), out.packet[1], TimeMult()));
        const auto set = SetFor(stream);
        if (!Terminated() && set->transp)
            set->transp(this, this, out, PacketRecordSize(out.packet.data()));
    }
}

void TUDPTransport::DoOnUDPReceive(TWaitPortThread* reader, uint32_t addr, uint32_t port, uint8_t* buf, int len,
                                   int& consumed) {
    consumed = len;
    TSelectTransportHandler select;
    if (!master_) {
        std::lock_guard lock(cbLock_);
        select = select_;
    }
    // The broadcast-port test belongs to the transport that was called.
    const bool bcSource = bcFlag_ && port == bcPort_;
    std::shared_ptr<TUDPTransport> chosen;
    if (select)
        chosen = select(this, reader, addr, port, buf, len);
    TUDPTransport* target = chosen ? chosen.get() : this;
    if (!port_->IsIP())
        ZeroSleep();
    target->ReceiveOn(reader, addr, port, buf, len, bcSource);
}

void TUDPTransport::ReceiveOn(TWaitPortThread* reader, uint32_t addr, uint32_t port, uint8_t* buf, int len,
                              bool bcSource) {
    if (!buf && len == 0 && addr == 0 && port == 0) {
        // The port can no longer send: end the message in flight.
        std::lock_guard lock(stateLock_);
        if (busy_.load()) {
            cancel_ = true;
            inEvent_.Release();
        }
        return;
    }
    if (!buf || len <= 0)
        return;
    if (IsTcp()) {
        const auto set = SetFor(false);
        // A chunk longer than one packet is split, so no byte of the stream is lost.
        for (int off = 0; off < len; off += kMaxPayload) {
            TMsgHandlerItem item;
            item.raw = true;
            item.rec.peerAddr = addr;
            item.rec.peerPort = port;
            item.recLen = BuildTcpChunk(item.rec, buf + off, std::min(kMaxPayload, len - off));
            ShowIn(reader, addr, port, item.rec.packet.data(), PacketSize(item.rec.packet.data()));
            if (set->recMsg) {
                item.handler = set->recMsg;
                msgHandler_->AddItem(std::move(item));
            }
        }
        return;
    }
    // Reads never run past the datagram: a packet whose Length claims more than came in is
    // dropped.
    if (!IsWellFormed(buf, len))
        return;
    const int size = std::min(PacketSize(buf), kMaxPacketSize);
    const uint8_t flags = buf[0];
    const bool stream = IsStreamFlags(flags);
    const auto set = SetFor(stream);
    if (!port_->IsIP() && !port_->IsTcp())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (flags & kFlagReceipt) {
        bool mine = false, release = false;
        uint64_t gen = 0;
        TPacketRecord rec;
        {
            std::lock_guard lock(stateLock_);
            // Only the message's destination confirms it (any port), unless it went to the
            // broadcast address; serial ports have no addresses to compare.
            const bool fromDest = !port_->IsIP() || out_.peerAddr == kBroadcastAddr || out_.peerAddr == addr;
            mine = busy_.load() && buf[1] == curId_.load() && stream == streamInFlight_ && fromDest;
            if (mine) {
                ++counters_.receiptsReceived;
                if (!confirmed_) {
                    confirmed_ = true;
                    release = true;
                    gen = gen_;
                } else {
                    if (TraceOn())
                        Trace(core::Format("--- %8.8x:%8.8x DoOnUDPReceive: повторная квитанция ID=%2.2x",
                                           static_cast<unsigned>(addr), port, buf[1]));
                }
            }
        }
        if (mine) {
            // The answer handler runs before the sender is released, so a caller always has
            // the answer in hand when the delivery report comes. A follow-on sent from here
            // leaves the sender asleep: its wait goes on for the new message.
            bool followed = false;
            if (release && (set->chain || set->recAns)) {
                rec.peerAddr = addr;
                rec.peerPort = port;
                rec.SetPacket(buf, size);
                bool took = false;
                if (set->chain) {
                    TFollowOn next(this, gen);
                    took = set->chain(reader, rec, size + kRecordHeaderSize, next);
                    followed = next.Sent();
                }
                if (!took && set->recAns)
                    set->recAns(reader, rec, size + kRecordHeaderSize);
            }
            if (release && !followed) {
                {
                    std::lock_guard lock(stateLock_);
                    if (gen_ == gen)
                        answered_ = true;
                }
                inEvent_.Release();
            }
            ShowIn(reader, addr, port, buf, size);
        } else {
            if (TraceOn())
                Trace(core::Format("--- %8.8x:%8.8x DoOnUDPReceive: неожиданная квитанция ID=%2.2x",
                                   static_cast<unsigned>(addr), port, buf[1]));
        }
        return;
    }
    ++counters_.messagesReceived;
    ShowIn(reader, addr, port, buf, size);
    const bool noReceiptSource = bcSource || (flags & kFlagNoReceipt);
    if (!(flags & kFlagAppAnswers) && !noReceiptSource && !stream) {
        uint8_t receipt[kShortHeaderSize];
        BuildReceipt(receipt, flags, buf[1]);
        std::lock_guard lock(port_->SendLock());
        if (port_->LockedSendTo(addr, port, receipt, kShortHeaderSize) >= 0) {
            ++counters_.receiptsSent;
            ShowOut(nullptr, addr, port, receipt, kShortHeaderSize);
        }
    }
    {
        std::lock_guard lock(stateLock_);
        if ((flags & kFlagRepeat) && haveLast_ && lastId_ == buf[1] && lastAddr_ == addr && lastPort_ == port &&
            (lastFlags_ & ~kFlagRepeat) == (flags & ~kFlagRepeat)) {
            if (TraceOn())
                Trace(core::Format("--- %8.8x:%8.8x DoOnUDPReceive: повторное сообщение ID=%2.2x",
                                   static_cast<unsigned>(addr), port, buf[1]));
            return;
        }
        haveLast_ = true;
        lastId_ = buf[1];
        lastAddr_ = addr;
        lastPort_ = port;
        lastFlags_ = flags;
    }
    if (set->recMsg)
        msgHandler_->AddMessage(addr, port, set->recMsg, noReceiptSource, size, buf);
}

}  // namespace zlink
