#include "link/rss/rss_command_layer.h"
#include "link/rss/rss_voltage.h"

#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/cache/answer_cache.h"
#include "link/conn/conn_texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace zlink {

namespace {

std::atomic<TRSSCommandLayer*> gLayer{nullptr};

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), line); }

// Without a trace file a line goes nowhere: the per-command lines are then not even built.
bool TraceOn() { return core::DebugFile() != nullptr; }

bool InGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void ProcessMessages() {
    if (InGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TRSSTableTCPItem* AsTcp(const TRoutePtr& r) {
    return r && r->IsTcp() ? static_cast<TRSSTableTCPItem*>(r.get()) : nullptr;
}
TRSSTableUDPItem* AsUdp(const TRoutePtr& r) {
    return r && !r->IsTcp() ? static_cast<TRSSTableUDPItem*>(r.get()) : nullptr;
}

const uint32_t kFactoryN = ParseIPv4(kDefaultRecorderAddr);

int RandomDelay() {
    static thread_local std::mt19937 rng(std::random_device{}());
    return 10 + static_cast<int>(rng() % 20);
}

}  // namespace

int WaitIntervalForQuality(int quality) {
    quality = std::clamp(quality, 0, 100);
    return 1000 << ((100 - quality) / 25);
}

TRSSCommandLayer* RSSCommands() { return gLayer.load(); }

template <class F>
void TRSSCommandLayer::Through(const std::shared_ptr<Alive>& alive, F&& f) {
    ++alive->inCall;
    if (TRSSCommandLayer* l = alive->layer.load())
        f(*l);
    --alive->inCall;
}

TRSSCommandLayer::TRSSCommandLayer(TRSSConnForm& form, QObject* parent)
    : QObject(parent), form_(form), alive_(std::make_shared<Alive>()) {
    setObjectName(QStringLiteral("RSSCommandLayer"));
    alive_->layer = this;
    form_.Dispatch().SetTCPAnswerHandler([alive = alive_](core::TThreadPublicSync* thread, TRSSAbstractTransport& t,
                                                          const TRoutePtr& route, const uint8_t* frame, int size) {
        Through(alive, [&](TRSSCommandLayer& l) { l.AnsHandlerTCP(thread, t, route, frame, size); });
    });
    gLayer = this;
    SetRecorderCommands(this);
}

TRSSCommandLayer::~TRSSCommandLayer() {
    form_.Dispatch().SetTCPAnswerHandler({});
    alive_->layer = nullptr;
    // A handler already inside may be waiting for this (GUI) thread.
    for (int i = 0; i < 10000 && alive_->inCall.load() > 0; ++i) {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Give the clients that still exist their own handlers back.
    {
        std::lock_guard lock(pushedLock_);
        for (int p = 0; p <= form_.PageCount(); ++p) {
            TRSSPageTransport* t = p < form_.PageCount() ? form_.PageTransport(p) : form_.SerialLine();
            TUDPDebugWin* host = t ? t->Host() : nullptr;
            for (int i = 0; host && i < host->GetClientCount(); ++i)
                if (TClientDescription* c = host->GetClient(i); c && pushed_.count(c))
                    c->PopHandlers();
        }
        pushed_.clear();
    }
    if (RecorderCommands() == this)
        SetRecorderCommands(nullptr);
    TRSSCommandLayer* self = this;
    gLayer.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<TRSSCommandLayer::RouteState> TRSSCommandLayer::State(const TRSSTableAbstractItem& route) {
    std::lock_guard lock(statesLock_);
    auto it = states_.find(&route);
    if (it != states_.end() && !it->second.first.expired())
        return it->second.second;
    for (auto i = states_.begin(); i != states_.end();)
        i = i->second.first.expired() ? states_.erase(i) : std::next(i);
    // The route is owned by its table; find the owning pointer through the table.
    std::weak_ptr<TRSSTableAbstractItem> weak;
    for (int p = 0; p <= form_.PageCount() && weak.expired(); ++p)
        if (TRSSPageTransport* t = p < form_.PageCount() ? form_.PageTransport(p) : form_.SerialLine())
            if (auto r = t->FindRSSTableItem(route.FRSSNum); r.get() == &route)
                weak = r;
    auto st = std::make_shared<RouteState>();
    if (!weak.expired())
        states_[&route] = {weak, st};
    return st;
}

bool TRSSCommandLayer::CallbackPending(const TRSSTableAbstractItem& route) { return State(route)->pending.load(); }

namespace {
// The answer record of a route, written whole under its lock (data beyond len cleared, so
// nothing older shows).
void StoreAnswer(TRSSTableAbstractItem& route, int16_t code, const uint8_t* data, uint16_t len) {
    std::lock_guard lock(route.FAnsLock);
    route.FAnsCode = code;
    route.FAnsLen = len;
    std::fill(route.FAnsData.begin(), route.FAnsData.end(), 0);
    if (data)
        std::copy(data, data + std::min<size_t>(len, route.FAnsData.size()), route.FAnsData.begin());
}
}  // namespace

TRSSAnswer TRSSCommandLayer::AnswerOf(const TRSSTableAbstractItem& route) {
    std::lock_guard lock(route.FAnsLock);
    TRSSAnswer a;
    a.FAnsCode = route.FAnsCode;
    a.FAnsLen = std::min<uint16_t>(route.FAnsLen, kMaxAnswerData);
    std::copy(route.FAnsData.begin(), route.FAnsData.begin() + a.FAnsLen, a.FAnsData.begin());
    return a;
}

TRSSStatus TRSSCommandLayer::AnswerFromCache(int rss, uint16_t cmd, const TRSSAnswer& ans, TRSSAnswerCallback cb) {
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    TRoutePtr route = transport ? transport->FindRSSTableItem(uint32_t(rss)) : nullptr;
    if (!route)
        return rsNoRoute;
    auto st = State(*route);
    route->FCmd = cmd;
    {
        std::lock_guard lock(route->FAnsLock);
        route->FAnsCode = ans.FAnsCode;
        route->FAnsLen = ans.FAnsLen;
        route->FAnsData = ans.FAnsData;
    }
    {
        std::lock_guard lock(st->m);
        st->callback = std::move(cb);
        st->pending = static_cast<bool>(st->callback);
    }
    st->fromCache = true;
    struct Reset {
        RouteState& s;
        ~Reset() { s.fromCache = false; }
    } reset{*st};
    DoCallback(route, nullptr);
    return rsOk;
}

bool TRSSCommandLayer::FromCache(int rss) {
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    TRoutePtr route = transport ? transport->FindRSSTableItem(uint32_t(rss)) : nullptr;
    return route && State(*route)->fromCache;
}

void TRSSCommandLayer::SetListReaderActive(int rss, bool on) {
    std::lock_guard lock(listLock_);
    if (on)
        listReaders_.insert(rss);
    else
        listReaders_.erase(rss);
}

void TRSSCommandLayer::InstallHandlers(TRSSAbstractTransport* transport, const TRoutePtr& route) {
    auto st = State(*route);
    std::lock_guard lock(st->m);
    if (st->handlers || !route->FClient)
        return;
    TClientHandlers h = route->FClient->Current();
    if (route->IsTcp()) {
        // One client serves every TCP route of the page: its delivery reports name the peer.
        if (h.handlers.transp) {
            st->handlers = true;
            return;
        }
        h.handlers.transp = [alive = alive_, transport](TUDPTransport* t, TUDPTransport*, const TPacketRecord& rec,
                                                        int) {
            Through(alive, [&](TRSSCommandLayer& l) { l.TransportHandlerTCP(t, transport, rec); });
        };
    } else {
        std::weak_ptr<TRSSTableAbstractItem> weak = route;
        h.handlers.recAns = [alive = alive_, transport, weak](TWaitPortThread*, const TPacketRecord& rec, int len) {
            Through(alive, [&](TRSSCommandLayer& l) { l.AnsHandlerUDP(nullptr, transport, weak.lock(), rec, len); });
        };
        h.handlers.chain = [alive = alive_, weak](TWaitPortThread*, const TPacketRecord& rec, int, TFollowOn& next) {
            bool took = false;
            Through(alive, [&](TRSSCommandLayer& l) {
                if (TRoutePtr r = weak.lock())
                    took = l.ChainHandlerUDP(r, rec, next);
            });
            return took;
        };
        h.handlers.transp = [alive = alive_, transport, weak](TUDPTransport* t, TUDPTransport*,
                                                              const TPacketRecord& rec, int) {
            Through(alive, [&](TRSSCommandLayer& l) { l.TransportHandlerUDP(t, transport, weak.lock(), rec); });
        };
    }
    if (route->FClient->PushHandlers(h, route->FClient->Key())) {
        std::lock_guard plock(pushedLock_);
        pushed_.insert(route->FClient);
        st->handlers = true;
    } else {
        // Someone else's set is saved already: ours cannot go in without losing theirs.
        Trace(core::Format("TRSSCommandLayer: обработчики клиента РСС %d не установлены", int(route->FRSSNum.load())));
    }
}

// ---- busy test ----

bool TRSSCommandLayer::RouteBusy(const TRoutePtr& route) const {
    if (auto* t = AsTcp(route))
        return t->FBusy.load();
    return route->FClient && route->FClient->Transport() && route->FClient->Transport()->Busy();
}

int TRSSCommandLayer::PageTimeout(const TRSSAbstractTransport* transport) const {
    for (int p = 0; p < form_.PageCount(); ++p)
        if (form_.PageTransport(p) == transport)
            return const_cast<TRSSConnForm&>(form_).PageOptions(p).EffectiveTimeout();
    return 0;
}

TRSSStatus TRSSCommandLayer::AskRSSConnectorStatus(int rss, int cmd, bool trace) {
    trace = trace && TraceOn();
    if (trace)
        Trace(core::Format("AskRSSConnectorStatus: enter (RSS=%d, Cmd=%4.4x)", rss, cmd));
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    TRoutePtr route = transport ? transport->FindRSSTableItem(uint32_t(rss)) : nullptr;
    if (!route)
        return rsNoRoute;
    const auto st = State(*route);
    // An answer on its way to its callback keeps the route busy until the callback has
    // returned, as the engine's message did while the hand-off waited for the GUI thread.
    const bool pending = st->pending.load() || st->queued.load() > 0;
    bool list = false;
    if (cmd == cDirFirst || cmd == cChangeDir || cmd == cDirList3) {
        std::lock_guard lock(listLock_);
        list = listReaders_.count(rss) != 0;
    }
    const bool busy = RouteBusy(route) || list;
    if (!busy && !pending) {
        if (trace)
            Trace(core::Format("AskRSSConnectorStatus: exit, %s %8.8x NOT BUSY (RSS=%d, Cmd=%4.4x)",
                               route->IsTcp() ? "TCP" : "UDP", unsigned(route->FIP.load()), rss, cmd));
        return rsOk;
    }
    if (auto* tcp = AsTcp(route)) {
        const double now = form_.Clock()->NowMs();
        double t0 = tcp->FBusyTime.load();
        if (t0 == 0) {
            tcp->FBusyTime = now;
            t0 = now;
        }
        // The pending command's own extra wait counts: a clock check or a reset that
        // legitimately runs long is not cut off by a status poll.
        const int limit = 30000 + CommandExtraWaitMs(uint16_t(tcp->FCmd), 0) + PageTimeout(transport);
        if (now - t0 > limit) {
            Trace(core::Format("AskRSSConnectorStatus: reset BUSY, TCP %8.8x (RSS=%d, Cmd=%4.4x, TO=%d)",
                               unsigned(tcp->FIP.load()), rss, cmd, limit));
            RSSTerminateConnector(transport, route, false);
            return rsOk;
        }
    } else if (trace) {
        Trace(core::Format("AskRSSConnectorStatus: exit, UDP %8.8x BUSY (b=%d cb=%d cmd=%4.4x) (RSS=%d, Cmd=%4.4x)",
                           unsigned(route->FIP.load()), int(busy), int(pending), route->FCmd.load(), rss, cmd));
    }
    return rsBusy;
}

TRSSStatus TRSSCommandLayer::WaitConnector_msg(int rss, int cmd, QObject* window, uint32_t msg, uintptr_t wparam,
                                        intptr_t lparam, bool trace, bool* gaveUp) {
    if (gaveUp)
        *gaveUp = false;
    if (!window || reinterpret_cast<intptr_t>(window) == -1)
        return rsOk;
    const TRSSStatus status = AskRSSConnectorStatus(rss, cmd, trace);
    if (status != rsBusy)
        return status;
    const uintptr_t attempts = ((wparam >> 16) & 0xFFFF) + 1;
    if (attempts <= 100) {
        core::PostDelayedMessage(window, msg, (wparam & 0xFFFF) | (attempts << 16), lparam, RandomDelay());
    } else {
        Trace(core::Format("WaitConnector_msg: RSS %d busy after 100 attempts, command %4.4x given up", rss, cmd));
        if (gaveUp)
            *gaveUp = true;
    }
    return rsBusy;
}

TRSSStatus TRSSCommandLayer::WaitRSSConnectorFree(int rss, int cmd) {
    TRSSStatus status = AskRSSConnectorStatus(rss, cmd, false);
    for (int i = 0; i < 101 && status == rsBusy; ++i) {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        status = AskRSSConnectorStatus(rss, cmd, false);
    }
    return status;
}

TRSSStatus TRSSCommandLayer::WaitRSSConnectorIdle(int rss, int cmd, int us) {
    const TRSSStatus status = AskRSSConnectorStatus(rss, cmd, false);
    if (status != rsBusy || us <= 0)
        return status;
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    TRoutePtr route = transport ? transport->FindRSSTableItem(uint32_t(rss)) : nullptr;
    if (!route)
        return status;
    if (const auto st = State(*route); st->pending.load() || st->queued.load() > 0)
        return status;
    if (auto* t = AsTcp(route)) {
        // The TCP mark goes in the handler thread just after the callback's hand-off.
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
        while (t->FBusy.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    } else if (route->FClient && route->FClient->Transport()) {
        route->FClient->Transport()->WaitIdleUs(us);
    }
    return AskRSSConnectorStatus(rss, cmd, false);
}

int TRSSCommandLayer::GetRSSWaitInterval(int rss) {
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    if (!transport || !transport->FindRSSTableItem(uint32_t(rss)))
        return 1000;
    return WaitIntervalForQuality(transport->IsTcp() ? 100 : transport->LinkQuality());
}

TRSSStatus TRSSCommandLayer::RSSTerminateConnector(TRSSAbstractTransport* transport, const TRoutePtr& route, bool drop) {
    if (!transport || !route)
        return rsNoRoute;
    InstallHandlers(transport, route);
    if (route->FClient)
        route->FClient->Cancel(route->FIP, route->FPort);
    const std::string name = RecorderText(int(route->FRSSNum.load())).toStdString();
    Trace(core::Format("RSSTerminateConnector: wait for connector NOT BUSY for RSS %s", name.c_str()));
    // The engine ends its message at once on a cancel; the wait only covers the report.
    for (int i = 0; i < 5000 && RouteBusy(route); ++i) {
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (auto* tcp = AsTcp(route)) {
        // No report came (nothing was in flight): the mark goes anyway.
        tcp->FBusy = false;
        tcp->FBusyTime = 0;
    }
    Trace(core::Format("RSSTerminateConnector: for RSS %s connector is NOT BUSY", name.c_str()));
    if (drop) {
        if (route->IsTcp()) {
            transport->CloseCommandClients(route->FIP, 0, true);
            transport->CloseDataClients(route->FIP);
        }
        transport->Routes().Remove(route->FRSSNum);
    }
    return rsOk;
}

int TRSSCommandLayer::TerminateRSSConnector(int rss, bool drop) {
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    TRoutePtr route = transport ? transport->FindRSSTableItem(uint32_t(rss)) : nullptr;
    if (!route)
        return rsNoRoute;
    return RSSTerminateConnector(transport, route, drop);
}

int TRSSCommandLayer::AskRSSDirectDataStop(int rss) {
    return Ask(req::DirectData(uint16_t(rss), 0, nullptr, nullptr), {});
}

// ---- sends ----

TRSSStatus TRSSCommandLayer::Ask(const TRSSRequest& req, TRSSAnswerCallback cb, int kind) {
    TRSSAbstractTransport* transport = form_.GetTransport(req.rss);
    if (!transport || !transport->FindRSSTableItem(req.rss))
        return rsNoRoute;
    return SendData(transport, req, kind < 0 ? CommandKind(req.cmd) : kind, std::move(cb), 0);
}

TRSSStatus TRSSCommandLayer::AskPumped(const TRSSRequest& req, std::shared_ptr<IRSSBlockPump> pump, TRSSAnswerCallback cb) {
    TRSSAbstractTransport* transport = form_.GetTransport(req.rss);
    if (!transport || !transport->FindRSSTableItem(req.rss))
        return rsNoRoute;
    if (transport->IsTcp() || !pump)
        return SendData(transport, req, CommandKind(req.cmd), std::move(cb), 0);
    return SendUDP(transport, req, CommandKind(req.cmd), std::move(cb), 0, std::move(pump));
}

TRSSStatus TRSSCommandLayer::Get(int rss, const std::function<void(TRSSTableAbstractItem&, const TRSSAnswer&)>& fn) {
    TRSSAbstractTransport* transport = form_.GetTransport(uint32_t(rss));
    TRoutePtr route = transport ? transport->FindRSSTableItem(uint32_t(rss)) : nullptr;
    if (!route)
        return rsNoRoute;
    if (fn)
        fn(*route, AnswerOf(*route));
    return rsOk;
}

TRSSStatus TRSSCommandLayer::SendData(TRSSAbstractTransport* transport, const TRSSRequest& req, int kind,
                               TRSSAnswerCallback cb, int extra) {
    if (!transport)
        return rsNoRoute;
    return transport->IsTcp() ? SendTCP(transport, req, kind, std::move(cb))
                              : SendUDP(transport, req, kind, std::move(cb), extra);
}

TRSSStatus TRSSCommandLayer::SendUDP(TRSSAbstractTransport* transport, const TRSSRequest& req, int kind,
                              TRSSAnswerCallback cb, int extra, std::shared_ptr<IRSSBlockPump> pump) {
    TRoutePtr route = transport->FindRSSTableItem(req.rss);
    auto* u = AsUdp(route);
    if (!u || !u->FClient) {
        Trace(core::Format("TRSSUDPTransport.SendDataToTransport: в таблице маршрутизации нет РСС %d", req.rss));
        return rsNoRoute;
    }
    if (sendGuard_.count(transport)) {
        Trace(core::Format("TRSSUDPTransport.SendDataToTransport: команда %4.4x в РСС %d отклонена, идёт отправка %4.4x",
                           req.cmd, req.rss, u->FCmd.load()));
        return rsBusy;
    }
    sendGuard_.insert(transport);
    struct Guard {
        std::set<const TRSSAbstractTransport*>& s;
        const TRSSAbstractTransport* t;
        ~Guard() { s.erase(t); }
    } guard{sendGuard_, transport};
    InstallHandlers(transport, route);
    TClientDescription* client = u->FClient;
    for (int i = 0; !client->WaitIdle(250);) {
        if (i > 5) {
            const QString text = QString::fromStdString(
                core::Format(CTextStd(ctBusyPrompt).c_str(), int(req.rss), unsigned(req.cmd), unsigned(u->FCmd)));
            const bool wait = busyPrompt_ ? busyPrompt_(text) : (i < 200);
            if (!wait) {
                Trace(core::Format("для команды %4.4x в РСС %d транспорт занят, доставляется %4.4x", req.cmd, req.rss,
                                   u->FCmd.load()));
                return rsBusy;
            }
            if (busyPrompt_)
                i = 0;
        }
        ProcessMessages();
        ++i;
    }
    {
        // An answer handed over as a posted copy holds the route as the engine's message
        // did while the hand-off waited for its callback: that callback runs before the next
        // command of the route goes out.
        auto st = State(*route);
        for (int i = 0; i < 10000 && InGuiThread() && st->queued.load() > (st->inCopy ? 1 : 0); ++i)
            ProcessMessages();
    }
    TUDPTransport* engine = client->Transport();
    // On the serial line the port is the serial address, and 0 is a real one (everyone).
    const uint32_t port = u->FPort || transport->IsSerialLine() ? u->FPort.load() : kRecorderUdpPort;
    client->SetPort(port);
    u->FCmd = req.cmd;
    {
        auto st = State(*route);
        std::lock_guard lock(st->m);
        st->callback = std::move(cb);
        st->pending = static_cast<bool>(st->callback);
        st->pump = st->pending ? std::move(pump) : nullptr;
    }
    auto clearPending = [&] {
        auto st = State(*route);
        std::lock_guard lock(st->m);
        st->callback = nullptr;
        st->pending = false;
        st->pump.reset();
    };
    if (req.cmd == cDetectNum) {
        // Detection borrows the factory address: other routes holding it are parked.
        for (const TRoutePtr& other : transport->Routes().Snapshot()) {
            auto* o = AsUdp(other);
            if (o && o != u && o->FIP == kFactoryN) {
                o->FParkedIP = o->FIP;
                o->FIP = 0;
                if (o->FClient)
                    o->FClient->SetIP(0);
            }
        }
        u->FIP = kFactoryN;
        client->SetIP(kFactoryN);
    } else if (req.cmd == cAddresses || req.cmd == cSetIPAddr) {
        client->SetIP(kBroadcastAddr);
        kind = rkNoReceipt;
    } else {
        if (u->FIP == 0 && u->FParkedIP != 0) {
            u->FIP = u->FParkedIP;
            u->FParkedIP = 0;
        }
        // A recorder configured at the factory address: the broadcast route, which holds that
        // address only for detection, yields it so the answers reach this route.
        if (u->FRSSNum != 0 && u->FIP != 0)
            if (auto* r0 = AsUdp(transport->FindRSSTableItem(0)); r0 && r0->FIP == u->FIP) {
                r0->FParkedIP = r0->FIP;
                r0->FIP = 0;
                if (r0->FClient)
                    r0->FClient->SetIP(0);
            }
        client->SetIP(u->FIP);
    }
    if (engine)
        engine->SetWaitFactor(1);
    TRSSStatus result = rsOk;
    const std::vector<uint8_t> data = req.UdpData();
    const int current = engine ? engine->BaseWait() * engine->WaitFactor() * engine->TimeMult() * 1.5 : 0;
    int wait = 0;
    if (req.cmd == cDeleteFile)
        wait = extra + current;
    else if (req.cmd == cCheckTime)
        wait = 600000;
    else if (req.cmd == cReset)
        wait = current + 10000;
    wait += PageTimeout(transport);
    {
        auto st = State(*route);
        std::lock_guard lock(st->m);
        st->pumpKind = kind;
        st->pumpWait = wait;
    }
    if (!client->SendMsg(req.cmd, kind, int(data.size()), data.data(), wait)) {
        clearPending();
        result = rsNoRoute;
    } else if (req.cmd == cSetIPAddr) {
        if (TRoutePtr target = transport->FindRSSTableItem(req.ParamWord(0))) {
            transport->AddRoute(target->FRSSNum, req.ParamU32(2), -1);
        }
    }
    if (TraceOn())
        Trace(core::Format("TRSSUDPTransport.SendDataToTransport: в РСС %d отправлено сообщение %4.4x, результат %d",
                           req.rss, req.cmd, result));
    return result;
}

TRSSStatus TRSSCommandLayer::SendTCP(TRSSAbstractTransport* transport, const TRSSRequest& req, int kind,
                              TRSSAnswerCallback cb) {
    if (req.cmd == cSetIPAddr) {
        Trace(core::Format("TRSSTCPTransport.TransportData: команда %4.4x в РСС %d не может отправляться по TCP",
                           req.cmd, req.rss));
        return rsNotOverTCP;
    }
    TRoutePtr route = transport->FindRSSTableItem(req.rss);
    auto* t = AsTcp(route);
    if (!t) {
        Trace(core::Format("TRSSTCPTransport.TransportData: в таблице маршрутизации нет РСС %d", req.rss));
        return rsNoRoute;
    }
    for (int i = 0; i < 2500 && t->FBusy.load(); ++i)
        std::this_thread::yield();
    if (t->FBusy.load()) {
        Trace(core::Format("TRSSTCPTransport.TransportData: для команды %4.4x в РСС %d TTCPRSSTableItem занят", req.cmd,
                           req.rss));
        return rsBusy;
    }
    InstallHandlers(transport, route);
    auto st = State(*route);
    t->FCmd = req.cmd;
    t->FNoAnswer = 0;
    {
        std::lock_guard lock(st->m);
        st->callback = std::move(cb);
        st->pending = static_cast<bool>(st->callback);
    }
    t->FBusy = true;
    t->FBusyTime = form_.Clock()->NowMs();
    const std::vector<uint8_t> bytes = req.UdpData();
    const TRSSStatus result = transport->SendCommand(*t, req.cmd, kind, bytes.data(), int(bytes.size())) ? rsOk : rsNoRoute;
    // A plain message has had its delivery report inside the send already; only commands
    // that the recorder answers keep the mark.
    if (result != rsOk || kind == rkPlain) {
        if (result != rsOk) {
            std::lock_guard lock(st->m);
            st->callback = nullptr;
            st->pending = false;
        }
        t->FBusy = false;
        t->FBusyTime = 0;
    }
    Trace(core::Format("TRSSTCPTransport.TransportData: в РСС %d отправлено сообщение %4.4x, результат %d. BUSY=%d",
                       req.rss, req.cmd, result, int(t->FBusy.load())));
    return result;
}

TRSSStatus TRSSCommandLayer::AskAllUDP(const TRSSRequest& req, int kind, TRSSAnswerCallback cb) {
    bool any = false, refused = false;
    for (int p = 0; p < form_.PageCount(); ++p) {
        TRSSPageTransport* t = form_.PageTransport(p);
        if (!t || t->IsTcp() || !form_.PageInUse(p))
            continue;
        any = true;
        if (SendData(t, req, kind, cb, 0) != rsOk)
            refused = true;
    }
    // No page in use: nothing could be sent, and the caller must hear it.
    return any && !refused ? rsOk : rsNoRoute;
}

// ---- answers and reports ----

void TRSSCommandLayer::AnsHandlerCommon(const TRoutePtr& route, core::TThreadPublicSync* thread, const TRSSAnswer& a,
                                        bool noRecord, bool post) {
    route->FNoAnswer = noRecord ? -1 : 0;
    StoreAnswer(*route, a.FAnsCode, a.FAnsData.data(), a.FAnsLen);
    if (a.FAnsCode == kAnsDriveNotReady)
        UpdateRSSDriveRecord(int(route->FRSSNum.load()), route->FDrive, 0, 0, 0);
    if (TraceOn())
        Trace(core::Format(
            "TTransportCallbackOwner.AnsHandler: вызывается DoCallback на сообщение %4.4x для РСС %d (%8.8x:%4.4x)",
            route->FCmd.load(), int(route->FRSSNum.load()), unsigned(route->FIP.load()), unsigned(route->FPort.load())));
    DoCallback(route, thread, post);
}

void TRSSCommandLayer::AnsHandlerUDP(core::TThreadPublicSync* thread, TRSSAbstractTransport*, const TRoutePtr& route,
                                     const TPacketRecord& rec, int) {
    std::lock_guard lock(receiveAnsSync_);
    if (!route) {
        Trace(core::Format("TRSSConnForm.AnsHandlerUDP: принята квитанция от неизвестного РСС (%8.8x:%4.4x)",
                           unsigned(rec.peerAddr), unsigned(rec.peerPort)));
        return;
    }
    if (auto* u = AsUdp(route); u && u->FRSSNum == 0 && u->FIP == kFactoryN && u->FCmd == cDetectNum) {
        u->FParkedIP = u->FIP;
        u->FIP = 0;
        if (u->FClient)
            u->FClient->SetIP(0);
    }
    const int payloadLen = std::max(0, std::min(rec.DataSize(), kMaxPacketSize - HeaderSize(rec.Flags())));
    const TRSSAnswer ans = AnswerFromPacket(route->FCmd, rec.Flags(), rec.Block(), rec.Payload(), payloadLen);
    {
        // A pump that did not go on with this answer (the chain handler ends it then) leaves
        // it to the callback.
        auto st = State(*route);
        std::lock_guard slock(st->m);
        st->pump.reset();
    }
    // The UDP answer is handed over as a posted copy: the reader thread is back at its port
    // at once, and its engine ends the message while the GUI thread takes the answer.
    AnsHandlerCommon(route, thread, ans, false, true);
}

bool TRSSCommandLayer::ChainHandlerUDP(const TRoutePtr& route, const TPacketRecord& rec, TFollowOn& next) {
    std::lock_guard lock(receiveAnsSync_);
    auto* u = AsUdp(route);
    if (!u || !u->FClient)
        return false;
    auto st = State(*route);
    std::shared_ptr<IRSSBlockPump> pump;
    int kind, wait;
    {
        std::lock_guard slock(st->m);
        pump = st->pump;
        kind = st->pumpKind;
        wait = st->pumpWait;
    }
    if (!pump)
        return false;
    const int payloadLen = std::max(0, std::min(rec.DataSize(), kMaxPacketSize - HeaderSize(rec.Flags())));
    const TRSSAnswer ans = AnswerFromPacket(route->FCmd, rec.Flags(), rec.Block(), rec.Payload(), payloadLen);
    const int rss = int(route->FRSSNum.load());
    const int cmd = route->FCmd;
    TRSSRequest req;
    bool sent = false;
    if (pump->NextRequest(rss, cmd, ans, req)) {
        const std::vector<uint8_t> data = req.UdpData();
        route->FCmd = req.cmd;
        sent = next.Send(req.cmd, kind, int(data.size()), data.data(), wait);
        if (!sent)
            route->FCmd = uint16_t(cmd);
    }
    if (!sent) {
        std::lock_guard slock(st->m);
        st->pump.reset();
        return false;
    }
    // The block goes to the file while the recorder reads the next one.
    pump->TakeAnswer(rss, cmd, ans);
    return true;
}

void TRSSCommandLayer::AnsHandlerTCP(core::TThreadPublicSync* thread, TRSSAbstractTransport&, const TRoutePtr& route,
                                     const uint8_t* frame, int size) {
    std::lock_guard lock(receiveAnsSync_);
    auto* t = AsTcp(route);
    if (!t)
        return;
    t->FLastAliveTime = -1;
    if (!t->FBusy.load()) {
        Trace(core::Format("TRSSConnForm.AnsHandlerTCP: принята неожиданная квитанция для РСС %d (%8.8x:%4.4x)",
                           int(t->FRSSNum.load()), unsigned(t->FIP.load()), unsigned(t->FPort.load())));
        return;
    }
    AnsHandlerCommon(route, thread, AnswerFromTcpFrame(frame, size), false);
}

void TRSSCommandLayer::TransportHandlerUDP(core::TThreadPublicSync* thread, TRSSAbstractTransport*,
                                           const TRoutePtr& route, const TPacketRecord& rec) {
    if (!route)
        return;
    std::lock_guard lock(transportSync_);
    auto st = State(*route);
    if (rec.IsFailure()) {
        std::lock_guard slock(st->m);
        st->pump.reset();
    }
    if (rec.IsFailure()) {
        StoreAnswer(*route, kAnsNotDelivered, nullptr, 0);
        DoCallback(route, thread);
    } else if (route->FCmd == cSetIPAddr) {
        // The address command gets no answer: its delivery is its result.
        StoreAnswer(*route, 0, nullptr, 0);
        DoCallback(route, thread);
    }
}

void TRSSCommandLayer::TransportHandlerTCP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport,
                                           const TPacketRecord& rec) {
    std::lock_guard lock(transportSync_);
    TRoutePtr route = transport ? transport->FindRSSTableItemByAddr(rec.peerAddr, rec.peerPort) : nullptr;
    auto* t = AsTcp(route);
    if (!t) {
        Trace(core::Format("TRSSConnForm.TransportHandlerTCP: нет маршрута для %8.8x:%4.4x", unsigned(rec.peerAddr),
                           unsigned(rec.peerPort)));
        return;
    }
    if (!t->FBusy.load()) {
        Trace(core::Format("TRSSConnForm.TransportHandlerTCP: РСС %d не ждёт отчёта", int(t->FRSSNum.load())));
        return;
    }
    StoreAnswer(*t, rec.IsFailure() ? int16_t(kAnsNotDelivered) : int16_t(0), nullptr, 0);
    DoCallback(route, thread);
}

void TRSSCommandLayer::DoCallback(const TRoutePtr& route, core::TThreadPublicSync*, bool post) {
    const int rss = int(route->FRSSNum.load());
    if (TraceOn())
        Trace(core::Format("%s.DoCallback: enter (РСС %d)", route->IsTcp() ? "TRSSTCPTransport" : "TRSSUDPTransport",
                           rss));
    auto st = State(*route);
    TRSSAnswerCallback cb;
    {
        std::lock_guard lock(st->m);
        cb = std::move(st->callback);
        st->callback = nullptr;
    }
    const int cmd = route->FCmd;
    const TRSSAnswer ans = AnswerOf(*route);
    auto call = [&] {
        st->pending = false;
        if (cb)
            cb(rss, cmd, ans);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (InGuiThread()) {
        core::CallSyncMethod(call, "DoCallback");
    } else if (post && app && !route->IsTcp()) {
        // Instead of waiting for the GUI thread, the call goes to it as a copy, and the
        // reader thread lets its engine end the message at once. For the busy test the
        // route stays busy until the copy's callback has returned, as it did while the
        // engine waited for the hand-off: no further command can overwrite the answer
        // meanwhile, and answers of one route reach their callbacks in order. The layer's
        // end drains the copies still queued, as it waits for a hand-off in progress.
        struct Queued {
            std::shared_ptr<Alive> alive;
            std::shared_ptr<RouteState> st;
            bool done = false;
            Queued(std::shared_ptr<Alive> a, std::shared_ptr<RouteState> s) : alive(std::move(a)), st(std::move(s)) {
                ++alive->inCall;
                ++st->queued;
            }
            void Done() {
                if (done)
                    return;
                done = true;
                --st->queued;
                --alive->inCall;
            }
            ~Queued() { Done(); }
        };
        auto queued = std::make_shared<Queued>(alive_, st);
        const bool posted = core::PostToGui(
            [st, cb = std::move(cb), rss, cmd, ans, queued]() {
                const bool outer = st->inCopy;
                st->inCopy = true;
                core::CallSyncMethod(
                    [&] {
                        st->pending = false;
                        if (cb)
                            cb(rss, cmd, ans);
                    },
                    "DoCallback");
                st->inCopy = outer;
                queued->Done();
            });
        if (!posted)
            st->pending = false;
    } else if (!core::SyncCall(nullptr, call, "DoCallback")) {
        st->pending = false;
    }
    // The mark goes only now: a command sent from inside the callback finds the route busy.
    if (auto* t = AsTcp(route); t && t->FNoAnswer == 0) {
        t->FBusy = false;
        t->FBusyTime = 0;
    }
    if (TraceOn())
        Trace(core::Format("%s.DoCallback: exit (РСС %d)", route->IsTcp() ? "TRSSTCPTransport" : "TRSSUDPTransport",
                           rss));
}

// ---- module-level operations ----

namespace {

template <class F>
TRSSStatus WithLayer(F&& f) {
    TRSSCommandLayer* l = RSSCommands();
    return l ? f(*l) : rsNoWindow;
}

TRSSStatus AskReq(const std::optional<TRSSRequest>& r, TRSSAnswerCallback cb, int kind = -1) {
    return WithLayer([&](TRSSCommandLayer& l) { return r ? l.Ask(*r, std::move(cb), kind) : rsNoRoute; });
}

// A get that copies n bytes: the copy holds what the answer holds, zero elsewhere; a short
// answer is reported as 3.
TRSSStatus GetCopy(int rss, uint8_t* out, int n) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool whole = false;
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { whole = a.CopyTo(out, n); });
        if (s == rsOk && !whole)
            return rsNoRoute;
        if (s != rsOk)
            std::fill(out, out + n, 0);
        return s;
    });
}

TRSSStatus GetPlain(int rss) {
    return WithLayer([&](TRSSCommandLayer& l) { return l.Get(rss, {}); });
}

}  // namespace

TRSSStatus AskRSSConnectorStatus(int rss, int cmd, bool trace) {
    return WithLayer([&](TRSSCommandLayer& l) { return l.AskRSSConnectorStatus(rss, cmd, trace); });
}
TRSSStatus WaitConnector_msg(int rss, int cmd, QObject* window, uint32_t msg, uintptr_t wparam, intptr_t lparam, bool trace,
                      bool* gaveUp) {
    return WithLayer(
        [&](TRSSCommandLayer& l) { return l.WaitConnector_msg(rss, cmd, window, msg, wparam, lparam, trace, gaveUp); });
}
TRSSStatus WaitRSSConnectorFree(int rss, int cmd) {
    return WithLayer([&](TRSSCommandLayer& l) { return l.WaitRSSConnectorFree(rss, cmd); });
}
TRSSStatus WaitRSSConnectorIdle(int rss, int cmd, int us) {
    return WithLayer([&](TRSSCommandLayer& l) { return l.WaitRSSConnectorIdle(rss, cmd, us); });
}
int GetRSSWaitInterval(int rss) {
    TRSSCommandLayer* l = RSSCommands();
    return l ? l->GetRSSWaitInterval(rss) : 1000;
}
TRSSStatus TerminateRSSConnector(int rss, bool drop) {
    return WithLayer([&](TRSSCommandLayer& l) { return static_cast<TRSSStatus>(l.TerminateRSSConnector(rss, drop)); });
}

TRSSStatus AskRSSDrives(int rss, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        TRSSAbstractTransport* t = l.Form().GetTransport(uint32_t(rss));
        if (!t || !t->FindRSSTableItem(uint32_t(rss)))
            return rsNoRoute;
        TRSSDriveWords words{};
        if (ReadRSSDriveList(rss, words)) {
            TRSSAnswer a;
            a.FAnsLen = 2 * kRSSDriveCount;
            for (int i = 0; i < kRSSDriveCount; ++i)
                PutU16(a.FAnsData.data() + 2 * i, words[size_t(i)]);
            return l.AnswerFromCache(rss, cDrives, a, std::move(cb));
        }
        return l.Ask(req::Drives(uint16_t(rss)), std::move(cb));
    });
}

TRSSStatus GetRSSDrives(int rss, QStringList& list) {
    return WithLayer([&](TRSSCommandLayer& l) {
        const bool cached = l.FromCache(rss);
        return l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) {
            if (!cached && a.FAnsLen >= 2 * kRSSDriveCount) {
                TRSSDriveWords words{};
                for (int i = 0; i < kRSSDriveCount; ++i)
                    words[size_t(i)] = a.Word(2 * i);
                WriteRSSDriveList(rss, words);
            }
            list.clear();
            for (const QString& n : ans::Drives(a))
                list << n;
        });
    });
}

TRSSStatus AskRSSDriveSize(int rss, int drive, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        uint64_t total = 0, free = 0;
        bool known = false;
        TRSSAbstractTransport* t = l.Form().GetTransport(uint32_t(rss));
        if (t && t->FindRSSTableItem(uint32_t(rss)) && drive >= 0 &&
            GetRSSDriveSizes(rss, unsigned(drive), total, free, &known) && known) {
            l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) { r.FDrive = uint32_t(drive); });
            TRSSAnswer a;
            a.FAnsLen = 8;
            PutU32(a.FAnsData.data(), uint32_t(total / 512));
            PutU32(a.FAnsData.data() + 4, uint32_t(free / 512));
            return l.AnswerFromCache(rss, cDriveSize, a, std::move(cb));
        }
        const TRSSStatus s = l.Ask(req::DriveSize(uint16_t(rss), uint16_t(drive)), std::move(cb));
        l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) { r.FDrive = uint32_t(drive); });
        return s;
    });
}

TRSSStatus GetRSSDriveSize(int rss, int64_t& total, int64_t& free) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool ok = false;
        const bool cached = l.FromCache(rss);
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer& a) {
            ok = ans::DriveSize(a, total, free);
            // Without the free size the cache keeps the sizes unknown rather than inventing
            // a free size equal to the total.
            if (ok && !cached && a.FAnsCode == 0)
                UpdateRSSDriveRecord(rss, r.FDrive, free >= 0 ? kRSSStateSizes : 0, uint64_t(total),
                                     free >= 0 ? uint64_t(free) : 0);
        });
        return s == rsOk && !ok ? rsNoRoute : s;
    });
}

TRSSStatus AskRSSClearDrive(int rss, int drive, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        const TRSSStatus s = l.Ask(req::ClearDrive(uint16_t(rss)), std::move(cb));
        l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) { r.FDrive = uint32_t(drive); });
        return s;
    });
}
TRSSStatus GetRSSClearDrive(int rss) { return GetPlain(rss); }

TRSSStatus AskRSSOpenFileStep(int rss, int drive, const QString& name, int mode, TRSSAnswerCallback cb) {
    return AskReq(req::DriveName(uint16_t(rss), mode == 0xFFFF ? cCreateFile : cOpenFile, uint16_t(drive), name,
                                 kAttrFile),
                  std::move(cb));
}

TRSSStatus GetRSSOpenFile(int rss, uint16_t& handle, uint32_t& size) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool ok = false;
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { ok = ans::OpenFile(a, handle, size); });
        return s == rsOk && !ok ? rsNoRoute : s;
    });
}

TRSSStatus AskRSSCloseFile(int rss, int handle, TRSSAbstractTransport* transport, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.SendData(transport, req::CloseFile(uint16_t(rss), uint16_t(handle)), rkAnswers, std::move(cb));
    });
}

TRSSStatus AskRSSTCPCloseFile(int rss, TRSSAbstractTransport* transport, TRSSAnswerCallback cb) {
    return WithLayer(
        [&](TRSSCommandLayer& l) { return l.SendData(transport, req::TCPCloseFile(uint16_t(rss)), rkAnswers, std::move(cb)); });
}

TRSSStatus GetRSSCloseFile(int rss, uint8_t* buffer28) {
    // The open handles come only with code 28 and are fewer than 28 bytes as a rule: the
    // copy is what came, never a failure for being short.
    return WithLayer([&](TRSSCommandLayer& l) {
        std::fill(buffer28, buffer28 + 28, 0);
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { a.CopyTo(buffer28, 28); });
        Trace(core::Format("GetRSSCloseFile: ARSSNum=%d, Result=%d", rss, s));
        return s;
    });
}

TRSSStatus AskRSSSeekFile(int rss, int handle, uint32_t pos, TRSSAbstractTransport* transport, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.SendData(transport, req::SeekFile(uint16_t(rss), uint16_t(handle), pos), rkAnswers, std::move(cb));
    });
}
TRSSStatus GetRSSSeekFile(int rss) { return GetPlain(rss); }

TRSSStatus AskRSSReadBlock(int rss, int handle, uint32_t block, TRSSAnswerCallback cb) {
    return AskReq(req::ReadBlock(uint16_t(rss), uint16_t(handle), block), std::move(cb));
}

TRSSStatus AskRSSReadBlocks(int rss, int handle, uint32_t block, std::shared_ptr<IRSSBlockPump> pump,
                     TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.AskPumped(req::ReadBlock(uint16_t(rss), uint16_t(handle), block), std::move(pump), std::move(cb));
    });
}

TRSSStatus GetRSSReadBlock(int rss, std::vector<uint8_t>& out) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) {
            out.assign(a.FAnsData.begin(), a.FAnsData.begin() + a.FAnsLen);
        });
    });
}

TRSSStatus AskRSSWriteBlock(int rss, int handle, uint32_t pos, std::span<const uint8_t> bytes, TRSSAnswerCallback cb) {
    return AskReq(req::WriteBlock(uint16_t(rss), uint16_t(handle), pos, bytes), std::move(cb));
}

TRSSStatus AskRSSDeleteStep(int rss, int drive, const QString& name, bool dir, uint32_t size, TRSSAnswerCallback cb) {
    const auto r = req::DriveName(uint16_t(rss), cDeleteFile, uint16_t(drive), name, dir ? kAttrDir : kAttrFile);
    return WithLayer([&](TRSSCommandLayer& l) {
        if (!r)
            return rsNoRoute;
        TRSSAbstractTransport* t = l.Form().GetTransport(uint32_t(rss));
        if (!t || !t->FindRSSTableItem(uint32_t(rss)))
            return rsNoRoute;
        const int extra = dir ? 0 : int(std::lround(std::pow(double(size), 0.7448) * 0.0078));
        return l.SendData(t, *r, rkAnswers, std::move(cb), extra);
    });
}

TRSSStatus AskRSSDirPage(int rss, int drive, bool first, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        const TRSSStatus s = l.Ask(req::DirPage(uint16_t(rss), uint16_t(drive), first), std::move(cb));
        l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) { r.FDrive = uint32_t(drive); });
        return s;
    });
}

TRSSStatus GetRSSDirPage(int rss, std::vector<std::array<uint8_t, 32>>& entries) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) {
            entries.clear();
            for (int off = 0; off + 32 <= a.FAnsLen; off += 32) {
                std::array<uint8_t, 32> e;
                std::copy(a.FAnsData.begin() + off, a.FAnsData.begin() + off + 32, e.begin());
                entries.push_back(e);
            }
        });
    });
}

TRSSStatus AskRSSFileCheck(int rss, int drive, const QString& name, bool dir, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        const auto r = req::DriveName(uint16_t(rss), cFileCheck, uint16_t(drive), name, dir ? kAttrDir : kAttrFile);
        const TRSSStatus s = r ? l.Ask(*r, std::move(cb)) : rsNoRoute;
        l.Get(rss, [&](TRSSTableAbstractItem& rt, const TRSSAnswer&) { rt.FDrive = uint32_t(drive); });
        return s;
    });
}

TRSSStatus GetRSSFileCheck(int rss, bool& exists) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { exists = a.FAnsCode == 0; });
    });
}

TRSSStatus AskRSSChangeDir(int rss, int drive, const QString& name, TRSSAnswerCallback cb) {
    return WithLayer([&](TRSSCommandLayer& l) {
        const auto r = req::DriveName(uint16_t(rss), cChangeDir, uint16_t(drive), name, kAttrDir);
        const TRSSStatus s = r ? l.Ask(*r, std::move(cb)) : rsNoRoute;
        l.Get(rss, [&](TRSSTableAbstractItem& rt, const TRSSAnswer&) { rt.FDrive = uint32_t(drive); });
        return s;
    });
}
TRSSStatus GetRSSChangeDir(int rss) { return GetPlain(rss); }

TRSSStatus AskTCPReadFileFromRSS(int rss, int drive, const QString& name, const QString& localFile, int64_t expectedSize,
                          const TTCPDownloadFactory& make, TRSSAnswerCallback cb, TTCPReadRefusal* why) {
    auto refuse = [&](TTCPReadRefusal r, TRSSStatus status) {
        if (why)
            *why = r;
        return status;
    };
    if (why)
        *why = TTCPReadRefusal::none;
    TRSSCommandLayer* l = RSSCommands();
    if (!l)
        return rsNoWindow;
    const TRSSStatus status = l->AskRSSConnectorStatus(rss, cTCPOpenFile, false);
    if (status != rsOk)
        return status;
    TRSSAbstractTransport* t = l->Form().GetTransport(uint32_t(rss));
    if (!t || !t->IsTcp() || !t->FindRSSTableItem(uint32_t(rss))) {
        Trace(core::Format("AskTCPReadFileFromRSS: ошибка проверки транспорта (%d) или транспорт не TCP", status));
        return refuse(TTCPReadRefusal::noRoute, rsNoRoute);
    }
    if (expectedSize < 0)
        return refuse(TTCPReadRefusal::sizeUnknown, rsNoRoute);
    const QString dir = QFileInfo(localFile).absolutePath();
    struct statvfs vfs {};
    if (::statvfs(dir.toLocal8Bit().constData(), &vfs) != 0 ||
        int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) <= expectedSize) {
        Trace(core::Format("AskTCPReadFileFromRSS: недостаточно места на диске (%lld байт)",
                           static_cast<long long>(expectedSize)));
        return refuse(TTCPReadRefusal::noSpace, rsNoRoute);
    }
    std::shared_ptr<ITCPDownload> reader = make ? make() : nullptr;
    if (!reader)
        return refuse(TTCPReadRefusal::cannotSize, rsNoRoute);
    if (const int err = reader->PrepareLocalFile(expectedSize); err != 0) {
        Trace(core::Format("AskTCPReadFileFromRSS: файл для %s не удалось создать нужного размера (%d)",
                           localFile.toLocal8Bit().constData(), err));
        return refuse(TTCPReadRefusal::cannotSize, rsNoRoute);
    }
    TRoutePtr route = t->FindRSSTableItem(uint32_t(rss));
    if (!route)
        return refuse(TTCPReadRefusal::noRoute, rsNoRoute);
    route->FTCPFileReader.Set(reader);
    Trace(core::Format("AskTCPReadFileFromRSS: из РСС %d (диск %d, %s) запускается чтение файла (%lld байт)", rss, drive,
                       name.toLocal8Bit().constData(), static_cast<long long>(expectedSize)));
    const TRSSStatus s = reader->StartDownload(std::move(cb));
    if (s != rsOk)
        route->FTCPFileReader.ResetIf(reader);
    return s;
}

// ---- time, status, applications ----

TRSSStatus AskRSSTime(int rss, TRSSAnswerCallback cb) { return AskReq(req::Plain(uint16_t(rss), cStatus), std::move(cb)); }

TRSSStatus GetRSSTime(int rss, std::array<uint16_t, 8>& clock) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool ok = false;
        clock.fill(0);
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer& a) {
            ans::Status st;
            ok = ans::RSSStatus(a, st);
            clock = st.clock;
            r.FLastVoltage = st.voltage;
            r.FLastRSSTime = st.rssTime;
            if (ok)
                r.FLastTime = st.clock;
            if (ok && st.voltage >= 0)
                RSSVoltageCheck(r, rss);
        });
        return s == rsOk && !ok ? rsNoRoute : s;
    });
}

TRSSStatus GetRSSLastStatus(int rss, double& voltage, double& time) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.Get(rss, [&](TRSSTableAbstractItem& r, const TRSSAnswer&) {
            voltage = r.FLastVoltage;
            time = r.FLastRSSTime;
        });
    });
}

TRSSStatus AskRSSSetTime(int rss, const std::array<uint16_t, 7>& words, TRSSAnswerCallback cb) {
    return AskReq(req::SetTime(uint16_t(rss), words), std::move(cb));
}
TRSSStatus GetRSSSetTime(int rss) { return GetPlain(rss); }
TRSSStatus AskRSSCheckTime(int rss, uint32_t value, TRSSAnswerCallback cb) {
    return AskReq(req::CheckTime(uint16_t(rss), value), std::move(cb));
}
TRSSStatus GetRSSCheckTime(int rss, uint32_t& value) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool ok = false;
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { ok = ans::U32(a, value); });
        return s == rsOk && !ok ? rsNoRoute : s;
    });
}
TRSSStatus AskRSSTimeState(int rss, TRSSAnswerCallback cb) { return AskReq(req::Plain(uint16_t(rss), cTimeState), std::move(cb)); }
TRSSStatus GetRSSTimeState(int rss, bool& waiting) {
    return WithLayer([&](TRSSCommandLayer& l) {
        return l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { waiting = a.FAnsCode == kAnsNoMinutePulse; });
    });
}
TRSSStatus AskRSSStopTime(int rss, TRSSAnswerCallback cb) { return AskReq(req::Plain(uint16_t(rss), cStopTime), std::move(cb)); }
TRSSStatus GetRSSStopTime(int rss) { return GetPlain(rss); }
TRSSStatus AskBPTVSetTime(int type, TRSSAnswerCallback cb) { return AskReq(req::BPTVSetTime(type), std::move(cb)); }
TRSSStatus GetBPTVSetTime() { return GetPlain(kBPTVNumber); }
TRSSStatus AskBPTVTimeState(TRSSAnswerCallback cb) { return AskReq(req::Plain(kBPTVNumber, cTimeState), std::move(cb)); }
TRSSStatus GetBPTVTimeState(uint8_t* record8) { return GetCopy(kBPTVNumber, record8, 8); }
TRSSStatus AskBPTVStopTime(TRSSAnswerCallback cb) { return AskReq(req::Plain(kBPTVNumber, cStopTime), std::move(cb)); }
TRSSStatus GetBPTVStopTime() { return GetPlain(kBPTVNumber); }
TRSSStatus AskUUTVSetTime(int rss, TRSSAnswerCallback cb) { return AskReq(req::Plain(uint16_t(rss), cUUTVSetTime), std::move(cb)); }
TRSSStatus AskUUTVCheckTime(int rss, TRSSAnswerCallback cb) {
    return AskReq(req::Plain(uint16_t(rss), cUUTVCheckTime), std::move(cb));
}
TRSSStatus AskUUTVTimeState(int rss, TRSSAnswerCallback cb) {
    return AskReq(req::Plain(uint16_t(rss), cUUTVTimeState), std::move(cb));
}
TRSSStatus GetUUTVTimeState(int rss, std::array<uint8_t, 46>& record) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool ok = false;
        record.fill(0);
        const TRSSStatus s = l.Get(rss, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { ok = ans::UUTVTimeState(a, record); });
        return s == rsOk && !ok ? rsNoRoute : s;
    });
}
TRSSStatus AskUUTVStopTime(int rss, TRSSAnswerCallback cb) {
    return AskReq(req::Plain(uint16_t(rss), cUUTVStopTime), std::move(cb));
}
TRSSStatus GetUUTVSetTime(int rss) { return GetPlain(rss); }
TRSSStatus GetUUTVCheckTime(int rss) { return GetPlain(rss); }
TRSSStatus GetUUTVStopTime(int rss) { return GetPlain(rss); }

TRSSStatus AskRSSStartApp(int rss, int type, int paramDrive, int dataDrive, const std::array<uint32_t, 2>* values,
                   TRSSAnswerCallback cb) {
    return AskReq(req::StartApp(uint16_t(rss), uint16_t(type), uint16_t(paramDrive), uint16_t(dataDrive),
                                values ? (*values)[0] : 0, values ? (*values)[1] : 0),
                  std::move(cb));
}
TRSSStatus GetRSSStartApp(int rss) { return GetPlain(rss); }
TRSSStatus AskRSSAppStatus(int rss, TRSSAnswerCallback cb) { return AskReq(req::Plain(uint16_t(rss), cAppStatus), std::move(cb)); }
TRSSStatus GetRSSAppStatus(int rss, uint8_t* buffer64) { return GetCopy(rss, buffer64, 64); }
TRSSStatus AskRSSSysParams(int rss, TRSSAnswerCallback cb) { return AskReq(req::Plain(uint16_t(rss), cSysParams), std::move(cb)); }
TRSSStatus GetRSSSysParams(int rss, uint8_t* buffer42) { return GetCopy(rss, buffer42, 42); }
TRSSStatus AskRSSBackup(int rss, int word, int length, const uint8_t* data, TRSSAnswerCallback cb) {
    if (length < 0 || length > kMaxBackupLength || (length > 0 && !data))
        return RSSCommands() ? rsNoRoute : rsNoWindow;
    return AskReq(req::Backup(uint16_t(rss), uint16_t(word), uint16_t(length),
                              std::span<const uint8_t>(data, data ? size_t(length) : 0)),
                  std::move(cb));
}
TRSSStatus GetRSSBackup(int rss, uint8_t* buffer512) { return GetCopy(rss, buffer512, 512); }
TRSSStatus AskRSSReset(int rss, TRSSAnswerCallback cb) { return AskReq(req::Reset(uint16_t(rss)), std::move(cb)); }
TRSSStatus GetRSSReset(int rss) { return GetPlain(rss); }
TRSSStatus AskRSSDirectData(int rss, int mode, const std::array<uint8_t, 12>* start, const std::array<uint8_t, 12>* second,
                     TRSSAnswerCallback cb) {
    return AskReq(req::DirectData(uint16_t(rss), mode, start, second), std::move(cb), rkPlain);
}
TRSSStatus GetRSSDirectData(int rss) { return GetPlain(rss); }
TRSSStatus AskRSSSwitchCam(int rss, bool on, TRSSAnswerCallback cb) {
    return AskReq(req::SwitchCam(uint16_t(rss), on), std::move(cb), rkPlain);
}
TRSSStatus GetRSSSwitchCam(int rss) { return GetPlain(rss); }
TRSSStatus AskRSSTCPConnTime(int rss, uint32_t minutes, TRSSAnswerCallback cb) {
    return AskReq(req::TCPConnTime(uint16_t(rss), minutes), std::move(cb));
}
TRSSStatus GetRSSTCPConnTime(int rss) { return GetPlain(rss); }

// ---- detection and addresses ----

TRSSStatus AskRSSDetectNum(TRSSAnswerCallback cb) {
    TRSSCommandLayer* l = RSSCommands();
    return l ? l->AskAllUDP(req::DetectNum(), rkAnswers, std::move(cb)) : rsNoRoute;
}

TRSSStatus GetRSSDetectNum(uint16_t& number) {
    return WithLayer([&](TRSSCommandLayer& l) {
        bool ok = false;
        const TRSSStatus s = l.Get(0, [&](TRSSTableAbstractItem&, const TRSSAnswer& a) { ok = ans::DetectNum(a, number); });
        return s == rsOk && !ok ? rsNoRoute : s;
    });
}

TRSSStatus AskRSSAddresses() {
    TRSSCommandLayer* l = RSSCommands();
    return l ? l->AskAllUDP(req::Addresses(), rkPlain, {}) : rsNoRoute;
}

TRSSStatus AskRSSSetIPAddr(int rss, const std::string& address, TRSSAnswerCallback cb) {
    TRSSCommandLayer* l = RSSCommands();
    if (!l)
        return rsNoRoute;
    const auto r = req::SetIPAddr(uint16_t(rss), address);
    if (!r || rss < 1 || rss > 65501) {
        Trace(core::Format("AskRSSSetIPAddr: адрес \"%s\" для РСС %d не принят", address.c_str(), rss));
        return rsNoRoute;
    }
    return l->AskAllUDP(*r, rkAnswers, std::move(cb));
}

TRSSStatus AskRSSSetIPAddrCfg(int rss, TRSSAnswerCallback cb) {
    return AskRSSSetIPAddr(rss, RecorderConfiguredAddress(rss), std::move(cb));
}

TRSSStatus GetRSSSetIPAddr() { return GetPlain(0); }

}  // namespace zlink
