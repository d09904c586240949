#include "link/conn/conn_dispatch.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/conn/conn_defrag.h"
#include "link/conn/conn_tcpdump.h"
#include "link/conn/conn_texts.h"
#include "link/transport/port_ip.h"
#include "link/transport/transport_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zlink {
namespace {

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), line); }

std::atomic<TRSSConnDispatch*> gDispatch{nullptr};

uint32_t Backlog(core::TThreadPublicSync* thread) {
    if (auto* h = dynamic_cast<TMsgHandler*>(thread))
        return static_cast<uint32_t>(h->Undelivered());
    return 0;
}

}  // namespace

bool IsPlainDosName(const QString& name) {
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

QString DosRecordName(const uint8_t* rec12, bool* ok) {
    bool good = true;
    for (int i = 0; i < 11; ++i)
        if (rec12[i] < 0x20 || rec12[i] == 0x7F)
            good = false;
    auto part = [&](int off, int n) {
        std::string s(reinterpret_cast<const char*>(rec12 + off), static_cast<size_t>(n));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return core::Decode8Bit(s);
    };
    const QString base = part(0, 8);
    const QString ext = part(8, 3);
    QString name = ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
    if (base.isEmpty() && !ext.isEmpty())
        good = false;
    if (!IsPlainDosName(name))
        good = false;
    if (ok)
        *ok = good;
    return good ? name : QString();
}

std::array<uint8_t, 6> DirectDataStopRequest() { return {2, 0, 0, 0, 0, 0}; }

TRSSConnDispatch::TRSSConnDispatch(IConnRouter& router, std::shared_ptr<TTransportClock> clock)
    : router_(router), clock_(clock ? std::move(clock) : SystemClock()) {}

TRSSConnDispatch::~TRSSConnDispatch() {
    TRSSConnDispatch* self = this;
    gDispatch.compare_exchange_strong(self, nullptr);
}

double TRSSConnDispatch::NowMs() const { return clock_->NowMs(); }

void TRSSConnDispatch::SetDeviceNumHandler(TRSSMsgHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.deviceNum = std::move(h);
}
void TRSSConnDispatch::SetAddressHandler(TRSSMsgHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.address = std::move(h);
}
void TRSSConnDispatch::SetAlarmHandler(TRSSMsgHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.alarm = std::move(h);
}
void TRSSConnDispatch::SetDirectDataHandler(TRSSDirectDataHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.directData = std::move(h);
}
void TRSSConnDispatch::SetFileReadyHandler(TRSSFileReadyHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.fileReady = std::move(h);
}
void TRSSConnDispatch::SetUUTVMsgHandler(TRSSMsgHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.uutv = std::move(h);
}
void TRSSConnDispatch::SetAnyMsgHandler(TRSSMsgHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.any = std::move(h);
}
void TRSSConnDispatch::SetTCPAnswerHandler(TTCPAnswerHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.tcpAnswer = std::move(h);
}
void TRSSConnDispatch::SetActivityHandler(TRSSActivityHandler h) {
    std::lock_guard lock(slotsLock_);
    slots_.activity = std::move(h);
}

TRSSConnDispatch::Slots TRSSConnDispatch::SlotsCopy() const {
    std::lock_guard lock(slotsLock_);
    return slots_;
}

void TRSSConnDispatch::RunStep(core::TThreadPublicSync* thread, const std::function<void()>& step, const char* what) {
    if (thread)
        thread->PostSyncMethod(step, what);
    else
        core::SyncCall(router_.SyncControl(), step, what);
}

bool TRSSConnDispatch::AnnouncementValid(uint32_t rss, const char* where, uint16_t code) const {
    if (rss >= static_cast<uint32_t>(kMinRSS) && rss <= static_cast<uint32_t>(kMaxRSS))
        return true;
    Trace(core::Format("%s: сообщение 0x%4.4x с недопустимым номером РСС %u отброшено", where, code, rss));
    return false;
}

bool RecorderKnown(uint32_t rss) { return !RecorderConfiguredAddress(static_cast<int>(rss)).empty(); }

void TracePeerRouteRefused(const char* where, uint32_t rss, size_t limit) {
    static std::atomic<uint64_t> refusals{0};
    const uint64_t n = refusals++;
    if (n % 1000 != 0)
        return;
    core::DebugWriteLn(core::DebugFile(), -1,
                       core::Format("%s: маршрут для РСС %u не создан: маршрутов РСС, не заданных в настройках, уже %zu "
                                    "(отказов всего %llu)",
                                    where, rss, limit, static_cast<unsigned long long>(n + 1)));
}

TRoutePtr TRSSConnDispatch::AddPeerRoute(TRSSAbstractTransport& t, uint32_t rss, uint32_t addr, uint32_t port,
                                         const char* where, uint16_t code) {
    bool refused = false;
    TRoutePtr route = t.AddPeerRoute(rss, addr, port, RecorderKnown(rss), nullptr, &refused);
    if (refused)
        TracePeerRouteRefused(core::Format("%s (0x%4.4x)", where, code).c_str(), rss, t.Routes().PeerRouteLimit());
    return route;
}

void TRSSConnDispatch::CheckAnnouncedAddress(core::TThreadPublicSync* thread, uint32_t rss, uint32_t addr) {
    const std::string configured = RecorderConfiguredAddress(static_cast<int>(rss));
    if (configured.empty())
        return;
    const uint32_t want = ParseIPv4(configured);
    if (want == 0 || want == addr)
        return;
    const std::string line = core::Format("РСС %u объявил себя с адреса %s вместо заданного %s", rss,
                                          IPv4Text(addr).c_str(), configured.c_str());
    core::DebugWriteLn(core::DebugFile(), -1, "TRSSConnForm: " + line);
    const QString text = QString::fromStdString(line);
    RunStep(thread, [text] { AddLogEvent(text, false); }, "TRSSConnForm.CheckAnnouncedAddress");
}

void TRSSConnDispatch::MsgHandlerTCP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport,
                                     const TPacketRecord& rec, int recLen) {
    if (thread && thread->Terminated())
        return;
    TRSSAbstractTransport* t = transport ? transport : router_.TCPTransportByAddr(rec.peerAddr);
    if (!t) {
        Trace(core::Format("TRSSConnForm.MsgHandlerTCP: транспорт не райден (%8.8x:%4.4x)", rec.peerAddr,
                           rec.peerPort));
        return;
    }
    std::lock_guard lock(msgSync_);
    TCPDumpRing().Store(rec, recLen);
    TRoutePtr route = t->FindRSSTableItemByAddr(rec.peerAddr, rec.peerPort);
    if (route && thread)
        route->FBacklog = Backlog(thread);
    // The chunk's true byte count: the record length less the peer and packet headers,
    // never more than the packet holds.
    const int n = std::clamp(recLen - kRecordHeaderSize - kShortHeaderSize, 0, std::min(rec.DataSize(), kMaxPayload));
    uint8_t chunk[kMaxPayload];
    if (n > 0)
        std::memcpy(chunk, rec.Payload(), static_cast<size_t>(n));
    const Slots s = SlotsCopy();
    WalkChunk(chunk, n, [&](const TChunkFrame& f) {
        if (f.answer) {
            f.frame[1] &= 0x7F;
            if (route) {
                if (auto* tcp = dynamic_cast<TRSSTableTCPItem*>(route.get()))
                    tcp->FLastAliveTime = -1;
                Trace(core::Format("TRSSConnForm.MsgHandlerTCP (%u): принят ответ 0x%4.4x, длина %d", route->FRSSNum.load(),
                                   f.code, f.size - 4));
                if (s.tcpAnswer)
                    s.tcpAnswer(thread, *t, route, f.frame, f.size);
            } else {
                Trace(core::Format("TRSSConnForm.MsgHandlerTCP: принят ответ 0x%4.4x от неизвестного РСС (%8.8x:%4.4x)",
                                   f.code, rec.peerAddr, rec.peerPort));
            }
            return true;
        }
        if (f.code == 0x1049) {
            HandleTCPDeviceNum(thread, *t, rec, f.frame, f.size);
            route = t->FindRSSTableItemByAddr(rec.peerAddr, rec.peerPort);
            return true;
        }
        if (!route) {
            Trace(core::Format("TRSSConnForm.MsgHandlerTCP (%d): принято сообщение 0x%4.4x от неизвестного РСС "
                               "(%8.8x:%4.4x)",
                               0, f.code, rec.peerAddr, rec.peerPort));
            return false;
        }
        current_ = route;
        route->FMsg.Set(0, 0, f.frame, f.size);
        route->FMsgRSSNum = route->FRSSNum;
        Trace(core::Format("TRSSConnForm.MsgHandlerTCP (%u): принято сообщение 0x%4.4x (%8.8x:%4.4x)",
                           route->FRSSNum.load(), f.code, rec.peerAddr, rec.peerPort));
        DispatchRSSMessage(thread, t);
        return true;
    });
}

void TRSSConnDispatch::HandleTCPDeviceNum(core::TThreadPublicSync* thread, TRSSAbstractTransport& t,
                                          const TPacketRecord& rec, const uint8_t* frame, int size) {
    TRSSMessage m;
    m.Set(0, 0, frame, size);
    const uint32_t number = m.ParamWord(0);
    if (!AnnouncementValid(number, "TRSSConnForm.MsgHandlerTCP", 0x1049))
        return;
    TRoutePtr held = t.FindRSSTableItemByAddr(rec.peerAddr, rec.peerPort);
    if (held && held->FRSSNum == number)
        held.reset();
    // The route this connection gives up does not count against the bound.
    if (!t.FindRSSTableItem(number) && !RecorderKnown(number) &&
        t.Routes().PeerRoutes() - (held && held->peerMade ? 1 : 0) >= t.Routes().PeerRouteLimit()) {
        TracePeerRouteRefused("TRSSConnForm.MsgHandlerTCP", number, t.Routes().PeerRouteLimit());
        return;
    }
    // One connection speaks for one recorder: a new number on it takes the place of the
    // route it held (a route that the connect report only moved here goes back).
    if (held) {
        const uint32_t heldNum = held->FRSSNum;
        auto* tcp = dynamic_cast<TRSSTableTCPItem*>(held.get());
        if (const uint32_t former = tcp ? tcp->FFormerPort.exchange(0) : 0; former != 0) {
            t.AddRoute(heldNum, held->FIP, former);
        } else {
            // Its pending command ends first, as at a reconnection (a route without one has
            // nothing to end: a stranger that names number after number costs no GUI step).
            if (tcp && tcp->FBusy.load())
                RunStep(
                    thread,
                    [heldNum] {
                        if (IRecorderCommands* c = RecorderCommands())
                            c->TerminateRSSConnector(static_cast<int>(heldNum), false);
                    },
                    "TRSSConnForm.TerminateOnNumberChange");
            t.Routes().Remove(heldNum);
        }
        Trace(core::Format("TRSSConnForm.MsgHandlerTCP: соединение %8.8x:%4.4x РСС %u объявило номер %u", rec.peerAddr,
                           rec.peerPort, heldNum, number));
    }
    bool isNew = true;
    if (TRoutePtr old = t.FindRSSTableItem(number); old && old->FIP != 0 && old->FPort != 0) {
        const uint16_t flags = m.ParamWord(3);
        const uint32_t oldIP = old->FIP;
        uint32_t oldPort = old->FPort;
        // The connect report may already have moved the route to this connection.
        if (auto* tcp = dynamic_cast<TRSSTableTCPItem*>(old.get()))
            if (const uint32_t former = tcp->FFormerPort.exchange(0); former != 0 && oldPort == rec.peerPort)
                oldPort = former;
        const bool moved = oldIP != rec.peerAddr || oldPort != rec.peerPort;
        if (moved || (flags & 1)) {
            const int c = t.CloseCommandClients(oldIP, oldPort, moved);
            const int d = t.CloseDataClients(oldIP);
            Trace(core::Format("TRSSConnForm.MsgHandlerTCP (%u): новое соединение с %8.8x:%4.4x, закрыто старых: "
                               "команд %d, данных %d",
                               number, rec.peerAddr, rec.peerPort, c, d));
        } else {
            isNew = false;
        }
    }
    CheckAnnouncedAddress(thread, number, rec.peerAddr);
    TRoutePtr route = AddPeerRoute(t, number, rec.peerAddr, rec.peerPort, "TRSSConnForm.MsgHandlerTCP", 0x1049);
    if (!route)
        return;
    t.AdmitCommandClient(rec.peerAddr, rec.peerPort);
    current_ = route;
    if (auto* tcp = dynamic_cast<TRSSTableTCPItem*>(route.get()))
        tcp->FLastAliveTime = -1;
    if (!isNew) {
        current_.reset();
        return;
    }
    route->FMsg.Set(0, 0, frame, size);
    route->FMsgRSSNum = number;
    // A command still in flight ends first (TerminateOnReconnect), in the same GUI step as
    // the dispatch that follows: one hand-over per announcement.
    DispatchRSSMessage(thread, &t, [number] {
        if (IRecorderCommands* c = RecorderCommands())
            c->TerminateRSSConnector(static_cast<int>(number), false);
    });
}

void TRSSConnDispatch::MsgHandlerUDP(core::TThreadPublicSync* thread, TRSSAbstractTransport* t,
                                     const TPacketRecord& rec, int recLen) {
    if (thread && thread->Terminated()) {
        Trace("TRSSConnForm.MsgHandlerUDP: поток завершается");
        return;
    }
    if (!t) {
        Trace(core::Format("TRSSConnForm.MsgHandlerUDP: для адреса %8.8x UDPTransport не найден", rec.peerAddr));
        return;
    }
    std::lock_guard lock(msgSync_);
    const int header = HeaderSize(rec.Flags());
    const int avail = std::clamp(std::min(recLen - kRecordHeaderSize - header, rec.DataSize()), 0, kMaxPayload);
    const uint8_t* msg = rec.Payload();
    // Lengths are checked against what came in before any field is read.
    if (avail < 6) {
        Trace(core::Format("TRSSConnForm.MsgHandlerUDP: сообщение из %d байт от %8.8x:%4.4x отброшено", avail,
                           rec.peerAddr, rec.peerPort));
        return;
    }
    const uint16_t code = GetU16(msg);
    const int plen = GetU16(msg + 2), dlen = GetU16(msg + 4);
    if (plen > kMaxFrameParams || dlen > kMaxFrameData || 6 + plen + dlen > avail) {
        Trace(core::Format("TRSSConnForm.MsgHandlerUDP: сообщение 0x%4.4x от %8.8x:%4.4x с длинами %d/%d при %d "
                           "принятых байтах отброшено",
                           code, rec.peerAddr, rec.peerPort, plen, dlen, avail));
        return;
    }
    TRoutePtr route;
    if (code == 0x1049 || code == 0x104D || code == 0x104F) {
        const uint32_t number = plen >= 2 ? GetU16(msg + 6) : 0;
        if (!AnnouncementValid(number, "TRSSConnForm.MsgHandlerUDP", code))
            return;
        if (code == 0x1049)
            CheckAnnouncedAddress(thread, number, rec.peerAddr);
        route = AddPeerRoute(*t, number, rec.peerAddr, rec.peerPort, "TRSSConnForm.MsgHandlerUDP", code);
        if (!route)
            return;
    } else {
        route = t->FindRSSTableItemByAddr(rec.peerAddr, rec.peerPort);
        if (!route)
            return;
    }
    Trace(core::Format("TRSSConnForm.MsgHandlerUDP: принято сообщение 0x%4.4x от РСС %u (%8.8x:%4.4x) flags=0x%2.2x "
                       "num=0x%2.2x",
                       code, route->FRSSNum.load(), rec.peerAddr, rec.peerPort, rec.Flags(), rec.ID()));
    if (thread)
        route->FBacklog = Backlog(thread);
    route->FMsgRSSNum = route->FRSSNum;
    current_ = route;
    route->FMsg.Set(rec.Flags(), rec.ID(), msg, 6 + plen + dlen);
    DispatchRSSMessage(thread, t);
}

void TRSSConnDispatch::DispatchRSSMessage(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport,
                                          const std::function<void()>& before) {
    TRoutePtr r = current_;
    if (!r)
        return;
    const Slots s = SlotsCopy();
    if (!r->IsTcp() && s.activity)
        RunStep(
            thread, [&s, r] { s.activity(static_cast<int>(r->FRSSNum.load())); }, "TRSSConnForm.ReportRSSActivity");
    const uint16_t code = r->FMsg.Code();
    const int rss = static_cast<int>(r->FMsgRSSNum);
    std::function<void()> step;
    const char* what = "TRSSConnForm.DispatchRSSMessage";
    switch (code) {
    case 0:
        step = [this, r] { DoZeroMsg(r); };
        what = "TRSSConnForm.DoZeroMsg";
        break;
    case 2:
        step = [&s, r, rss] {
            if (s.alarm)
                s.alarm(rss, r->FMsg);
        };
        what = "TRSSConnForm.DoAlarmMsg";
        break;
    case 0x112:
        step = [this, &s, r] { DoFileReadyMsg(s, r); };
        what = "TRSSConnForm.DoFileReadyMsg";
        break;
    case 0x1003:
    case 0x1004:
    case 0x1005:
    case 0x1082:
        step = [&s, r, rss] {
            if (s.uutv)
                s.uutv(rss, r->FMsg);
            else
                Trace("TRSSConnForm.DoUUTVMessage: обработчик не задан либо неопределен РСС");
        };
        what = "TRSSConnForm.DoUUTVMessage";
        break;
    case 0x1015:
    case 0x2012:
        step = [r, rss] {
            if (!r->IsTcp())
                return;
            if (auto reader = r->FTCPFileReader.Get()) {
                Trace(core::Format("TRSSConnForm.DoTCPFileCloseMsg: сообщение 0x%4.4x для РСС %d", r->FMsg.Code(), rss));
                reader->FileCloseHandler(rss, r->FMsg);
            }
        };
        what = "TRSSConnForm.DoTCPFileCloseMsg";
        break;
    case 0x1049:
        step = [this, &s, r] { DoDeviceNumMsg(s, r); };
        what = "TRSSConnForm.DoDeviceNumMsg";
        break;
    case 0x104D:
        step = [this, &s, r, transport] { DoDirectDataMsg(s, r, transport); };
        what = "TRSSConnForm.DoDirectDataMsg";
        break;
    case 0x104F:
        step = [&s, r, rss] {
            if (s.address)
                s.address(rss, r->FMsg);
        };
        what = "TRSSConnForm.DoAddressMsg";
        break;
    default:
        step = [&s, r, rss] {
            if (s.any)
                s.any(rss, r->FMsg);
            else
                Trace("TRSSConnForm.DoAnyMsg: обработчик не задан либо неопределен РСС");
        };
        what = "TRSSConnForm.DoAnyMsg";
        break;
    }
    if (before)
        RunStep(
            thread,
            [&] {
                before();
                step();
            },
            what);
    else
        RunStep(thread, step, what);
    current_.reset();
}

void TRSSConnDispatch::DoZeroMsg(const TRoutePtr& r) {
    auto* tcp = dynamic_cast<TRSSTableTCPItem*>(r.get());
    if (!tcp || r->FMsgRSSNum == 0)
        return;
    const uint32_t rss = r->FMsgRSSNum;
    Trace(core::Format("TRSSConnForm.DoZeroMsg: принято нулевое сообщение из РСС %u", rss));
    TRSSAbstractTransport* t = router_.GetTCPTransport(rss);
    if (!t) {
        Trace(core::Format("TRSSConnForm.DoZeroMsg: неожиданно TCPTransport равен nil для РСС %u", rss));
        return;
    }
    static constexpr uint8_t kAlive[4] = {0x00, 0x80, 0x00, 0x00};
    const bool ok = t->SendAnswer(r->FIP, r->FPort, kAlive, 4);
    tcp->FLastAliveTime = NowMs();
    Trace(core::Format("TRSSConnForm.DoZeroMsg: ответ РСС %u отправлен, результат %d", rss, ok ? 1 : 0));
}

void TRSSConnDispatch::DoFileReadyMsg(const Slots& s, const TRoutePtr& r) {
    if (!s.fileReady)
        return;
    const TRSSMessage& m = r->FMsg;
    if (m.ParamLen() < 32 || m.len < 6 + 32) {
        Trace(core::Format("TRSSConnForm.DoFileReadyMsg: РСС %u: параметров %d байт, нужно 32", r->FRSSNum.load(),
                           m.ParamLen()));
        return;
    }
    const uint8_t* p = m.Params();
    bool okDir = false, okFile = false;
    const QString dir = DosRecordName(p + 4, &okDir);
    const QString file = DosRecordName(p + 16, &okFile);
    if (!okDir || !okFile || file.isEmpty()) {
        Trace(core::Format("TRSSConnForm.DoFileReadyMsg: РСС %u: недопустимое имя файла или каталога отброшено",
                           r->FRSSNum.load()));
        return;
    }
    const int drive = GetU16(p + 2);
    const uint32_t size = GetU32(p + 28);
    s.fileReady(static_cast<int>(r->FRSSNum.load()), drive, dir, file, size, r.get());
}

void TRSSConnDispatch::DoDeviceNumMsg(const Slots& s, const TRoutePtr& r) {
    const uint32_t rss = r->FRSSNum;
    if (auto reader = r->FTCPFileReader.Get()) {
        Trace(core::Format("TRSSConnForm.DoDeviceNumMsg: вызывается FileReconnectHandler для РСС %u", rss));
        reader->SetChangeDirFirst(true);
        reader->FileReconnectHandler();
    }
    if (TRSSAbstractTransport* udp = router_.GetUDPTransportForPeer(rss); udp && !r->IsTcp()) {
        TRoutePtr u = AddPeerRoute(*udp, r->FMsgRSSNum, r->FIP, r->FPort, "TRSSConnForm.DoDeviceNumMsg", 0x1049);
        if (auto* ui = dynamic_cast<TRSSTableUDPItem*>(u.get()))
            ui->FAdaptiveWait = true;
    }
    if (s.deviceNum)
        s.deviceNum(static_cast<int>(r->FMsgRSSNum), r->FMsg);
}

void TRSSConnDispatch::DoDirectDataMsg(const Slots& s, const TRoutePtr& r, TRSSAbstractTransport* transport) {
    if (s.directData) {
        s.directData(static_cast<int>(r->FMsgRSSNum), r->FMsg, r->FBacklog);
        return;
    }
    const uint32_t rss = r->FRSSNum;
    if (IRecorderCommands* c = RecorderCommands()) {
        c->AskRSSDirectDataStop(static_cast<int>(rss));
        return;
    }
    // Nobody takes the stream: ask the recorder to stop it, over the link it came on.
    const auto req = DirectDataStopRequest();
    TRSSAbstractTransport* t = transport;
    if (!t)
        t = router_.GetTCPTransport(rss);
    if (!t)
        t = router_.GetUDPTransport(rss);
    const bool ok = t && t->SendCommand(*r, 0x4D, 0, req.data(), static_cast<int>(req.size()));
    Trace(core::Format("TRSSConnForm.DoDirectDataMsg: РСС %u: команда остановки 0x4D, результат %d", rss, ok ? 1 : 0));
}

void SetConnDispatch(TRSSConnDispatch* dispatch) { gDispatch = dispatch; }
TRSSConnDispatch* ConnDispatch() { return gDispatch.load(); }

int SetRSSAlarmHandler(TRSSMsgHandler h) {
    TRSSConnDispatch* d = ConnDispatch();
    if (!d)
        return 1;
    d->SetAlarmHandler(std::move(h));
    return 0;
}

int SetRSSDirectDataHandler(TRSSDirectDataHandler h) {
    TRSSConnDispatch* d = ConnDispatch();
    if (!d)
        return 1;
    d->SetDirectDataHandler(std::move(h));
    return 0;
}

int SetRSSFileReadyHandler(TRSSFileReadyHandler h) {
    TRSSConnDispatch* d = ConnDispatch();
    if (!d)
        return 1;
    d->SetFileReadyHandler(std::move(h));
    return 0;
}

}  // namespace zlink
