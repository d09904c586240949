#include "link/transport/transport_host.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/transport/port_ip.h"
#include "link/transport/transport_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <thread>

namespace zlink {

namespace {
unsigned Hex32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

int HostTraceLevel() {
    static const int level = core::TraceLevelFor("3", 3);
    return level;
}

std::string WithName(std::string line, const TClientDescription& c) {
    if (!c.Name().empty())
        line += core::Format(" (%s)", c.Name().c_str());
    return line;
}
}  // namespace

// ---- client ----

TClientDescription::TClientDescription(TUDPDebugWin* host, QObject* key, std::string name)
    : host_(host), key_(key), name_(std::move(name)) {}

TClientDescription::~TClientDescription() {
    if (!slave_)
        return;
    // The last owner may be a handler running in one of the slave transport's own threads (a
    // delivery report that outlived the client's route). A thread cannot end and join itself:
    // away from the GUI thread the slave is ended and freed by a helper thread instead, while
    // the thread that let it go returns into a transport that is still alive.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        std::thread([s = std::move(slave_)]() mutable {
            s->TerminateTransport();
            s.reset();
        }).detach();
        return;
    }
    slave_->TerminateTransport();
    slave_.reset();
}

std::string TClientDescription::GetIPText() const { return IPv4Text(ip_.load()); }

void TClientDescription::SetIPText(const std::string& dotted) { SetIP(ParseIPv4(dotted)); }

void TClientDescription::SetIP(uint32_t addr) {
    if (ip_.exchange(addr) != addr && host_)
        emit host_->ClientsChanged();
}

void TClientDescription::SetPort(uint32_t port) {
    if (port_.exchange(port) != port && host_)
        emit host_->ClientsChanged();
}

std::string TClientDescription::ListLine() const {
    std::string line = core::Format("%8.8x %8.8x (%8.8x:%4.4x)", Hex32(key_), Hex32(transport_), ip_.load(),
                                    port_.load());
    return WithName(line, *this);
}

bool TClientDescription::SendMsg(uint16_t command, int kind, int len, const uint8_t* data, int extraWait) {
    if (!transport_)
        return false;
    if (transport_->Port() && transport_->Port()->IsModem())
        transport_->SetDialString(host_->DialCommand());
    const bool ok = transport_->TransportUDP(ip_.load(), port_.load(), command, kind, len, data, extraWait);
    if (host_->MessageTraceOn(0)) {
        std::string line;
        if (!ok) {
            line = TTextStd(txSendError);
        } else if (host_->Hook(0)) {
            TPacketRecord rec;
            rec.peerAddr = ip_.load();
            rec.peerPort = port_.load();
            BuildMessage(rec.packet.data(), kind, transport_->CurrentID(), command,
                         std::span<const uint8_t>(data, data ? static_cast<size_t>(std::max(len, 0)) : 0));
            line = host_->Hook(0)(*this, rec);
        } else if (host_->IsIPPort()) {
            line = core::Format(TTextStd(txMsgToIP).c_str(), GetIPText().c_str(), port_.load(), command, kind, len,
                                TUDPDebugWin::HexDump(data, len).c_str());
        } else {
            line = core::Format(TTextStd(txMsgToSerial).c_str(), port_.load(), command, kind, len,
                                TUDPDebugWin::HexDump(data, len).c_str());
        }
        host_->AddLine(WithName(line, *this), mOutMessages);
    }
    return ok;
}

bool TClientDescription::WaitIdle(int n) { return transport_ && transport_->WaitIdle(n); }

bool TClientDescription::WaitIdleThenSend(int tries, uint16_t command, int kind, int len, const uint8_t* data) {
    if (!WaitIdle(tries))
        return false;
    return SendMsg(command, kind, len, data, 0);
}

void TClientDescription::Cancel(uint32_t addr, uint32_t port) {
    if (transport_)
        transport_->CancelTransport(addr, port);
}

static bool AnySet(const THandlerSet& h) { return h.recAns || h.recMsg || h.transp || h.beforeSend || h.chain; }

bool TClientDescription::PushHandlers(const TClientHandlers& set, QObject* owner) {
    std::lock_guard lock(lock_);
    if (AnySet(saved_.handlers))
        return false;
    if (savedOwner_ && owner != key_)
        return false;
    savedOwner_ = key_;
    saved_ = current_;
    current_ = set;
    currentShared_.reset();
    return true;
}

bool TClientDescription::PopHandlers() {
    std::lock_guard lock(lock_);
    if (!savedOwner_ && !AnySet(saved_.handlers))
        return false;
    current_ = saved_;
    currentShared_.reset();
    saved_ = TClientHandlers{};
    saved_.rangeHigh = 0;
    savedOwner_ = nullptr;
    return true;
}

TClientHandlers TClientDescription::Current() const {
    std::lock_guard lock(lock_);
    return current_;
}

std::shared_ptr<const TClientHandlers> TClientDescription::CurrentShared() const {
    std::lock_guard lock(lock_);
    if (!currentShared_)
        currentShared_ = std::make_shared<const TClientHandlers>(current_);
    return currentShared_;
}

void TClientDescription::SetAllAddresses(bool on) {
    std::lock_guard lock(lock_);
    current_.allAddresses = on;
    currentShared_.reset();
}

static std::string RecordLine(TTransportText ipText, TTransportText serialText, bool ip, const TPacketRecord& rec) {
    const int n = rec.DataSize();
    const std::string dump = TUDPDebugWin::HexDump(rec.Payload(), n);
    if (ip)
        return core::Format(TTextStd(ipText).c_str(), IPv4Text(rec.peerAddr).c_str(), rec.peerPort, rec.Flags(),
                            rec.ID(), n, dump.c_str());
    return core::Format(TTextStd(serialText).c_str(), rec.peerPort, rec.Flags(), rec.ID(), n, dump.c_str());
}

void TClientDescription::DoAnswer(TWaitPortThread* reader, const TPacketRecord& rec, int len) {
    if (host_->MessageTraceOn(3)) {
        const std::string line = host_->Hook(3) ? host_->Hook(3)(*this, rec)
                                                : RecordLine(txAnswerFromIP, txAnswerFromSerial, host_->IsIPPort(), rec);
        host_->AddLine(WithName(line, *this), mAnswers);
    }
    const auto h = CurrentShared();
    if (h->handlers.recAns)
        h->handlers.recAns(reader, rec, len);
}

bool TClientDescription::DoChain(TWaitPortThread* reader, const TPacketRecord& rec, int len, TFollowOn& next) {
    const auto h = CurrentShared();
    if (!h->handlers.chain || !h->handlers.chain(reader, rec, len, next))
        return false;
    // The answer went to the chain instead of the answer handler: the trace still shows it.
    if (host_->MessageTraceOn(3)) {
        const std::string line = host_->Hook(3) ? host_->Hook(3)(*this, rec)
                                                : RecordLine(txAnswerFromIP, txAnswerFromSerial, host_->IsIPPort(), rec);
        host_->AddLine(WithName(line, *this), mAnswers);
    }
    return true;
}

void TClientDescription::DoMessage(TMsgHandler* handler, bool noReceipt, const TPacketRecord& rec, int len) {
    if (host_->MessageTraceOn(4)) {
        const std::string line = host_->Hook(2) ? host_->Hook(2)(*this, rec)
                                                : RecordLine(txMsgFromIP, txMsgFromSerial, host_->IsIPPort(), rec);
        host_->AddLine(WithName(line, *this), mMessages);
    }
    std::shared_ptr<TClientDescription> target = host_->MessageTarget(this);
    TClientDescription* c = target ? target.get() : this;
    const auto h = c->CurrentShared();
    const uint16_t cmd = rec.Command();
    if (h->handlers.recMsg && cmd >= h->rangeLow && cmd <= h->rangeHigh)
        h->handlers.recMsg(handler, noReceipt, rec, len);
}

void TClientDescription::DoTransp(TUDPTransport* transport, TUDPTransport* sender, const TPacketRecord& rec,
                                  int len) {
    if (host_->MessageTraceOn(2)) {
        const std::string line = host_->Hook(1) ? host_->Hook(1)(*this, rec)
                                 : rec.IsFailure() ? TTextStd(txTransportError)
                                                   : TTextStd(txTransportSuccess);
        host_->AddLine(WithName(line, *this), mTransport);
    }
    const auto h = CurrentShared();
    if (h->handlers.transp)
        h->handlers.transp(transport, sender, rec, len);
}

void TClientDescription::DoBeforeSend(TUDPTransport* transport, bool noReceipt) {
    const auto h = CurrentShared();
    if (host_->Forwarding() && h->handlers.beforeSend)
        h->handlers.beforeSend(transport, noReceipt);
    // A test send turns forwarding off for its own notice only.
    host_->SetForwarding(true);
}

// ---- trace line thread ----

TInOutStringsThread::TInOutStringsThread(TUDPDebugWin* host) : core::TThreadPublicSync(host), host_(host) {
    SetPriority(core::tpLower);
}

TInOutStringsThread::~TInOutStringsThread() { Stop(); }

void TInOutStringsThread::Add(std::string line, TMemo memo) {
    {
        std::lock_guard lock(lock_);
        if (lines_.size() >= kCapacity)
            lines_.pop_front();
        lines_.emplace_back(std::move(line), memo);
    }
    signal_.Release();
}

size_t TInOutStringsThread::Queued() const {
    std::lock_guard lock(lock_);
    return lines_.size();
}

void TInOutStringsThread::Stop() {
    Terminate();
    signal_.Abort();
    // A hand-off may be waiting for the GUI thread, which may be this one.
    auto* app = QCoreApplication::instance();
    while (Running()) {
        if (app && app->thread() == QThread::currentThread())
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WaitFor();
}

void TInOutStringsThread::Execute() {
    while (!Terminated()) {
        if (!signal_.Wait())
            break;
        std::pair<std::string, TMemo> item;
        {
            std::lock_guard lock(lock_);
            if (lines_.empty())
                continue;
            item = std::move(lines_.front());
            lines_.pop_front();
        }
        if (Terminated())
            break;
        PostSyncMethod([this, &item] { host_->ShowLine(item.first, item.second); }, "TInOutStringsThread.Show");
    }
}

// ---- host ----

TUDPDebugWin::TUDPDebugWin(QObject* owner, int kind, uint32_t port, bool bcFlag, uint32_t bcPort,
                           const uint8_t* params, int size, std::shared_ptr<TTransportClock> clock)
    : QObject(owner) {
    Start([&] { return std::make_unique<TUDPTransport>(this, kind, port, bcFlag, bcPort, params, size, clock); },
          true);
}

TUDPDebugWin::TUDPDebugWin(QObject* owner, std::unique_ptr<TUDPAbstractSocket> port, bool bcFlag, uint32_t bcPort,
                           std::shared_ptr<TTransportClock> clock)
    : QObject(owner) {
    Start([&] { return std::make_unique<TUDPTransport>(this, std::move(port), bcFlag, bcPort, clock); }, false);
}

void TUDPDebugWin::Start(const std::function<std::unique_ptr<TUDPTransport>()>& make, bool reportFailure) {
    LoadTransportTexts();
    forwarding_ = true;
    lines_ = std::make_unique<TInOutStringsThread>(this);
    lines_->Start();
    try {
        transport_ = make();
        transport_->SetTracing(false);
        defaultClient_ = RegisterClient(this, 0, THandlerSet{}, 0xFFFF, "debug");
        transport_->SetSelectTransport([this](TUDPTransport* master, TWaitPortThread* reader, uint32_t a, uint32_t p,
                                              const uint8_t*, int) { return SelectTransport(master, reader, a, p); });
        defaultClient_->SetIPText("127.0.0.1");
        defaultClient_->SetPort(32794);
    } catch (const EUDPSocketError& e) {
        startError_ = QString::fromStdString(e.what());
        core::DebugWriteLn(core::DebugFile(), -1, "TUDPDebugWin: " + std::string(e.what()), true, true);
        {
            std::lock_guard lock(clientsLock_);
            clients_.clear();
        }
        defaultClient_ = nullptr;
        transport_.reset();
        if (reportFailure)
            TransportStartFailed(startError_);
    }
}

TUDPDebugWin::~TUDPDebugWin() {
    if (transport_) {
        transport_->SetSelectTransport(nullptr);
        transport_->TerminateTransport();
    }
    std::vector<std::shared_ptr<TClientDescription>> clients;
    {
        std::lock_guard lock(clientsLock_);
        clients.swap(clients_);
    }
    clients.clear();
    transport_.reset();
    lines_->Stop();
}

void TUDPDebugWin::Wire(TUDPTransport* t, const std::shared_ptr<TClientDescription>& client, bool master) {
    std::weak_ptr<TClientDescription> w = client;
    THandlerSet set;
    set.recAns = [w](TWaitPortThread* r, const TPacketRecord& rec, int len) {
        if (auto c = w.lock())
            c->DoAnswer(r, rec, len);
    };
    set.recMsg = [w](TMsgHandler* h, bool nr, const TPacketRecord& rec, int len) {
        if (auto c = w.lock())
            c->DoMessage(h, nr, rec, len);
    };
    set.transp = [w](TUDPTransport* t1, TUDPTransport* t2, const TPacketRecord& rec, int len) {
        if (auto c = w.lock())
            c->DoTransp(t1, t2, rec, len);
    };
    set.beforeSend = [w](TUDPTransport* t1, bool nr) {
        if (auto c = w.lock())
            c->DoBeforeSend(t1, nr);
    };
    set.chain = [w](TWaitPortThread* r, const TPacketRecord& rec, int len, TFollowOn& next) {
        auto c = w.lock();
        return c && c->DoChain(r, rec, len, next);
    };
    t->SetMessageSet(set);
    t->SetStreamSet(set);
    t->SetShowOut([this](TUDPTransport*, uint32_t a, uint32_t p, const uint8_t* pk, int n) { ShowPacket(true, a, p, pk, n); });
    t->SetShowIn([this](TWaitPortThread*, uint32_t a, uint32_t p, const uint8_t* pk, int n) { ShowPacket(false, a, p, pk, n); });
    t->SetModemText([this](const std::string& text) {
        const bool time = TraceOptions().time;
        AddLine(core::Format("%s%s", time ? (core::FormatTimePrefix(QTime::currentTime()) + ": ").c_str() : "",
                             text.c_str()),
                mModem);
    });
    (void)master;
    t->Resume();
}

TClientDescription* TUDPDebugWin::RegisterClient(QObject* form, uint16_t rangeLow, THandlerSet handlers,
                                                 uint16_t rangeHigh, const std::string& name) {
    if (!transport_)
        return nullptr;
    if (TClientDescription* c = FindClient(form))
        return c;
    auto client = std::make_shared<TClientDescription>(this, form, name);
    client->current_.handlers = std::move(handlers);
    client->current_.rangeLow = std::min(rangeLow, rangeHigh);
    client->current_.rangeHigh = std::max(rangeLow, rangeHigh);
    bool first;
    {
        std::lock_guard lock(clientsLock_);
        first = clients_.empty();
    }
    if (first || transport_->IsTcp()) {
        client->transport_ = transport_.get();
        Wire(transport_.get(), client, true);
    } else {
        try {
            client->slave_ = std::make_shared<TUDPSlaveTransport>(transport_.get());
        } catch (const EUDPSocketError&) {
            throw;
        }
        client->transport_ = client->slave_.get();
        Wire(client->slave_.get(), client, false);
    }
    {
        std::lock_guard lock(clientsLock_);
        clients_.push_back(client);
    }
    emit ClientsChanged();
    return client.get();
}

void TUDPDebugWin::UnregisterClient(QObject* form) {
    std::shared_ptr<TClientDescription> gone;
    {
        std::lock_guard lock(clientsLock_);
        auto it = std::find_if(clients_.begin(), clients_.end(), [&](auto& c) { return c->Key() == form; });
        if (it == clients_.end())
            return;
        gone = *it;
        clients_.erase(it);
    }
    gone.reset();
    emit ClientsChanged();
}

int TUDPDebugWin::GetClientCount() const {
    std::lock_guard lock(clientsLock_);
    return static_cast<int>(clients_.size());
}

TClientDescription* TUDPDebugWin::FindClient(QObject* form) const {
    std::lock_guard lock(clientsLock_);
    for (auto& c : clients_)
        if (c->Key() == form)
            return c.get();
    return nullptr;
}

TClientDescription* TUDPDebugWin::GetClient(int index) const {
    std::lock_guard lock(clientsLock_);
    if (index < 0 || index >= static_cast<int>(clients_.size()))
        return nullptr;
    return clients_[static_cast<size_t>(index)].get();
}

std::vector<std::string> TUDPDebugWin::ClientLines() const {
    std::lock_guard lock(clientsLock_);
    std::vector<std::string> out;
    for (auto& c : clients_)
        out.push_back(c->ListLine());
    return out;
}

std::shared_ptr<TClientDescription> TUDPDebugWin::SharedOf(const TClientDescription* c) const {
    std::lock_guard lock(clientsLock_);
    for (auto& x : clients_)
        if (x.get() == c)
            return x;
    return nullptr;
}

std::shared_ptr<TClientDescription> TUDPDebugWin::MessageTarget(TClientDescription* arrived) {
    std::lock_guard lock(clientsLock_);
    if (arrived != defaultClient_) {
        for (auto& x : clients_)
            if (x.get() == arrived)
                return x;
        return nullptr;
    }
    for (auto& x : clients_)
        if (x->Current().handlers.recMsg)
            return x;
    for (auto& x : clients_)
        if (x.get() == arrived)
            return x;
    return nullptr;
}

std::shared_ptr<TUDPTransport> TUDPDebugWin::SelectTransport(TUDPTransport* master, TWaitPortThread*, uint32_t addr,
                                                             uint32_t port) {
    if (!master || master->IsTcp())
        return nullptr;
    std::shared_ptr<TUDPTransport> chosen;
    TClientDescription* hit = nullptr;
    {
        std::lock_guard lock(clientsLock_);
        if (clients_.size() < 2)
            return nullptr;
        const bool ip = master->Port() && master->Port()->IsIP();
        for (auto& c : clients_) {
            if (c->PeerPort() != port)
                continue;
            if (ip && !(c->IP() == addr || (c->IP() == kBroadcastAddr && c->Current().allAddresses)))
                continue;
            hit = c.get();
            chosen = c->Slave();
            break;
        }
    }
    const int level = HostTraceLevel();
    if (hit && level >= 0)
        core::DebugWriteLn(core::DebugFile(), level,
                           core::Format("TUDPDebugWin.SelectTransport для UDP-клиента %8.8x (%8.8x:%4.4x), ведущий "
                                        "транспорт %8.8x:%8.8x, выбран транспорт %8.8x",
                                        Hex32(hit->Key()), addr, port, Hex32(master), Hex32(master),
                                        Hex32(hit->Transport())));
    return chosen;
}

void TUDPDebugWin::SetTraceOptions(TTraceOptions o) {
    if (o.messageTrace && std::none_of(o.messageBoxes.begin(), o.messageBoxes.end(), [](bool b) { return b; }))
        o.messageBoxes.fill(true);
    if (o.packetTrace && std::none_of(o.packetBoxes.begin(), o.packetBoxes.end(), [](bool b) { return b; }))
        o.packetBoxes.fill(true);
    {
        std::lock_guard lock(optLock_);
        opts_ = o;
    }
    const bool tracing = o.messageTrace || o.packetTrace;
    if (transport_)
        transport_->SetTracing(tracing);
    std::lock_guard lock(clientsLock_);
    for (auto& c : clients_)
        if (c->Slave())
            c->Slave()->SetTracing(tracing);
}

TTraceOptions TUDPDebugWin::TraceOptions() const {
    std::lock_guard lock(optLock_);
    return opts_;
}

void TUDPDebugWin::SetLineHooks(TLineHook outMsg, TLineHook delivery, TLineHook message, TLineHook answer) {
    hooks_ = {std::move(outMsg), std::move(delivery), std::move(message), std::move(answer)};
}

bool TUDPDebugWin::MessageTraceOn(int box) const {
    std::lock_guard lock(optLock_);
    return opts_.messageTrace && opts_.messageBoxes[static_cast<size_t>(box)];
}

std::string TUDPDebugWin::HexDump(const uint8_t* data, int n) {
    std::string out;
    if (!data)
        return out;
    for (int i = 0; i < std::min(n, 64); ++i)
        out += core::Format("%2.2x.", data[i]);
    return out;
}

std::string TUDPDebugWin::PacketLine(uint32_t addr, uint32_t port, const uint8_t* packet, int size) const {
    std::string time;
    if (TraceOptions().time)
        time = core::FormatTimePrefix(QTime::currentTime());
    std::string header;
    const bool stream = IsStreamPacket(packet);
    const int header_size = stream ? kStreamHeaderSize : kShortHeaderSize;
    if (size < header_size)
        return {};
    if (stream)
        header = core::Format("%2.2x %2.2x %4.4x %4.4x %4.4x", packet[0], packet[1], GetU16(packet + 2),
                              GetU16(packet + 4), GetU16(packet + 6));
    else
        header = core::Format("%2.2x %2.2x %4.4x", packet[0], packet[1], GetU16(packet + 2));
    std::string words;
    const int n = std::min({PacketDataSize(packet), size - header_size, 64}) / 2;
    for (int i = 0; i < n; ++i)
        words = core::Format("%s %4.4x", words.c_str(), GetU16(packet + header_size + 2 * i));
    if (IsIPPort())
        return core::Format("%s%8.8x %4.4x %s%s", time.c_str(), addr, port, header.c_str(), words.c_str());
    return core::Format("%s%4.4x %s%s", time.c_str(), port, header.c_str(), words.c_str());
}

void TUDPDebugWin::ShowPacket(bool out, uint32_t addr, uint32_t port, const uint8_t* packet, int size) {
    if (!packet || size < kShortHeaderSize)
        return;
    const TTraceOptions o = TraceOptions();
    if (!o.packetTrace)
        return;
    const uint8_t f = packet[0];
    const int cls = !(f & kFlagReceipt) ? 0 : !(f & kFlagAppAnswers) ? 1 : 2;
    if (!o.packetBoxes[static_cast<size_t>((out ? 0 : 3) + cls)])
        return;
    AddLine(PacketLine(addr, port, packet, size), out ? mPacketOut : mPacketIn);
}

void TUDPDebugWin::AddLine(std::string line, TMemo memo) {
    if (lines_)
        lines_->Add(std::move(line), memo);
}

void TUDPDebugWin::ShowLine(const std::string& line, TMemo memo) {
    auto& m = memos_[static_cast<size_t>(memo)];
    if (memo == mPacketOut || memo == mPacketIn || memo == mModem) {
        if (m.size() > kMemoLines - 1)
            m.pop_front();
        m.push_back(line);
    } else {
        m.clear();
        m.push_back(line);
    }
    emit MemoChanged(memo);
}

std::vector<std::string> TUDPDebugWin::MemoLines(TMemo memo) const {
    const auto& m = memos_[static_cast<size_t>(memo)];
    return {m.begin(), m.end()};
}

void TUDPDebugWin::ClearMemo(TMemo memo) {
    memos_[static_cast<size_t>(memo)].clear();
    emit MemoChanged(memo);
}

std::vector<uint8_t> TUDPDebugWin::TestArray() {
    std::vector<uint8_t> a(kMaxMessageData);
    for (int i = 0; i < kMaxMessageData / 2; ++i)
        PutU16(a.data() + 2 * i, static_cast<uint16_t>(i));
    return a;
}

bool TUDPDebugWin::SendTest0(bool withReceipt) {
    if (!defaultClient_)
        return false;
    forwarding_ = false;
    defaultClient_->WaitIdle(250);
    const bool ok = defaultClient_->SendMsg(0, withReceipt ? 0 : 2, 0, nullptr, 0);
    if (!ok)
        forwarding_ = true;
    return ok;
}

bool TUDPDebugWin::TestArrayStep(bool withReceipt) {
    if (!defaultClient_ || !transport_)
        return false;
    if (transport_->Busy())
        return true;
    forwarding_ = false;
    const auto a = TestArray();
    const bool ok = defaultClient_->SendMsg(0, withReceipt ? 0 : 2, static_cast<int>(a.size()), a.data(), 0);
    if (!ok) {
        forwarding_ = true;
        AddLine(TTextStd(txTestArrayError), mTransport);
    }
    return ok;
}

std::string TUDPDebugWin::StatisticsText() const {
    if (!transport_)
        return {};
    auto& c = transport_->Counters();
    auto& p = transport_->Port()->Counters();
    return core::Format(TTextStd(txStatistics).c_str(), c.messagesSent.load(), c.repeatsSent.load(),
                        c.answersSent.load(), c.receiptsSent.load(), c.messagesReceived.load(),
                        c.receiptsReceived.load(), p.recvCalls.load(), p.packetsReceived.load(), p.sendCalls.load(),
                        p.sendsOk.load());
}

void TUDPDebugWin::ClearStatistics() {
    if (!transport_)
        return;
    transport_->Counters().Clear();
    transport_->Port()->Counters().Clear();
}

bool TUDPDebugWin::SaveMemo(TMemo memo, const QString& folder) const {
    if (memo != mPacketOut && memo != mPacketIn)
        return false;
    QString dir = folder.isEmpty() ? QString::fromStdString(core::TraceFolder()) : folder;
    if (!dir.endsWith('/'))
        dir += '/';
    QFile f(dir + QStringLiteral("TransportTimeStamp%1.log").arg(memo == mPacketOut ? 1 : 2));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const auto& line : memos_[static_cast<size_t>(memo)]) {
        f.write(line.data(), static_cast<qint64>(line.size()));
        f.write("\r\n");
    }
    return true;
}

void TUDPDebugWin::SetDialNumber(const std::string& number, int mode) {
    dialNumber_ = number;
    dialMode_ = mode;
    if (transport_)
        transport_->SetDialString(DialCommand());
}

std::string TUDPDebugWin::DialCommand() const {
    const char* prefix = dialMode_ == 1 ? "DP" : dialMode_ == 2 ? "D" : "DT";
    return prefix + dialNumber_;
}

}  // namespace zlink
