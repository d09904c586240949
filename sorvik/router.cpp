#include "sorvik/router.h"

#include "core/lang.h"
#include "link/transport/com_config.h"
#include "link/transport/port_ip.h"
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace sorvik {

namespace {

std::mutex g_lock;
TTransportCallbackOwner* g_router = nullptr;
TComProbe g_probe;
std::function<void(const QString&)> g_message;
bool g_russian = false;

QString Prefixed(const char* format, int recorder, const QString& text) {
    return QString::fromLatin1(format).arg(app::DeviceNumberToStr(recorder), text);
}

// The default probe: "COMn" is the n-th serial line of the system.
uint32_t ProbeDevices() {
    uint32_t mask = 0;
    for (int n = 1; n <= 9; ++n) {
        const std::string dev = zlink::ComDevicePath("COM" + std::to_string(n));
        const int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            mask |= 1u << (n - 1);
            ::close(fd);
        }
    }
    return mask;
}

void ShowMessage(const QString& text) {
    std::function<void(const QString&)> h;
    {
        std::lock_guard l(g_lock);
        h = g_message;
    }
    if (h)
        h(text);
}

}  // namespace

TRouterEnvironment DefaultEnvironment() {
    TRouterEnvironment e;
    e.stationAddress = [](int recorder) {
        if (app::TGlbDlg* g = app::GlbDlg()) {
            const QString a = g->GetStationAddress(recorder);
            if (!a.isEmpty())
                return a;
        }
        return QStringLiteral("10.0.0.200");
    };
    e.stationPhone = [](int recorder) {
        if (app::TGlbDlg* g = app::GlbDlg())
            return g->GetStationPhone(recorder);
        return QString();
    };
    e.stationByAddress = [](const QString& address) {
        if (app::TGlbDlg* g = app::GlbDlg())
            return g->GetStationByAddress(address);
        return 0;
    };
    return e;
}

std::string DialString(int mode, const QString& phone) {
    const char* prefix = mode == dmPulse ? "DP" : mode == dmGsm ? "D" : "DT";
    return std::string(prefix) + phone.toStdString();
}

TRequestPlan PlanRequest(int portKind, bool addressTable, int kind, const TRouterRequest& r, int defaultWait,
                         int dialMode, const TRouterEnvironment& env) {
    TRequestPlan p;
    p.kind = kind;
    if (portKind == rpEthernet) {
        p.broadcastHandling = false;
        // The time-service unit keeps whatever peer the port has now.
        if (r.recorder != kCTIDNumber) {
            if (r.command == 0x49) {
                p.setPeerIP = true;
                p.peerIP = "10.0.0.200";
            } else if (r.command == 0xFFFF) {
                p.setPeerIP = true;
                p.peerIP = "255.255.255.255";
            } else if (addressTable && env.stationAddress) {
                p.setPeerIP = true;
                p.peerIP = env.stationAddress(r.recorder).toStdString();
            }
            if (addressTable) {
                p.setPeerPort = true;
                p.peerPort = kRouterRecorderPort;
            }
        }
    } else {
        if (portKind == rpPhoneModem)
            p.dialString = DialString(dialMode, env.stationPhone ? env.stationPhone(r.recorder) : QString());
        if (r.recorder != kCTIDNumber) {
            p.setDestination = true;
            p.destination = r.recorder;
        }
        p.broadcastHandling = r.command != 0x49;
        if (r.command != 0x49 && r.recorder == 0)
            p.kind = 0;
    }
    if (r.command == 0xFFFF) {
        p.kind = 2;
        p.payload.assign(8, 0);
        std::copy_n(r.params.begin(), std::min<size_t>(8, r.params.size()), p.payload.begin());
        return p;
    }
    const size_t plen = std::min<size_t>(r.params.size(), 0xFFFF);
    const size_t dlen = std::min<size_t>(r.data.size(), 0xFFFF);
    std::vector<uint8_t> all(4);
    zlink::PutU16(all.data(), static_cast<uint16_t>(plen));
    zlink::PutU16(all.data() + 2, static_cast<uint16_t>(dlen));
    all.insert(all.end(), r.params.begin(), r.params.begin() + static_cast<ptrdiff_t>(plen));
    all.insert(all.end(), r.data.begin(), r.data.begin() + static_cast<ptrdiff_t>(dlen));
    all.resize(std::min<size_t>(all.size(), 548));
    p.payload = std::move(all);
    if (r.command == 0x22)
        p.wait = std::max(600000 - defaultWait, 1);
    else if (r.command == 0x45)
        p.wait = 10000;
    else if (r.command == 0x1027 && r.recorder == kCTIDNumber)
        p.wait = -1;
    return p;
}

TPortChoice::TPortChoice() { zlink::TComDcb().Encode(setup.data()); }

TPortChoice& PortChoice() {
    static TPortChoice c;
    return c;
}

void SetComProbe(TComProbe probe) {
    std::lock_guard l(g_lock);
    g_probe = std::move(probe);
}

uint32_t ProbeComPorts() {
    TComProbe p;
    {
        std::lock_guard l(g_lock);
        p = g_probe;
    }
    return p ? p() : ProbeDevices();
}

int ComPortNumber(const QString& name) {
    if (name.isEmpty())
        return 0;
    const QChar c = name.back();
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
}

void SetRouterMessageHandler(std::function<void(const QString&)> handler) {
    std::lock_guard l(g_lock);
    g_message = std::move(handler);
}

// ---- the router ----

TTransportCallbackOwner::TTransportCallbackOwner() : env_(DefaultEnvironment()) {}

TTransportCallbackOwner::~TTransportCallbackOwner() {
    streamer_.reset();
    if (transport_)
        transport_->SetMessageSet({});
    transport_.reset();
    collected_.clear();
}

bool TTransportCallbackOwner::Start(uint32_t localIP, uint16_t ownPort) {
    TPortChoice& choice = PortChoice();
    const QString name = choice.portName.left(4);
    const QByteArray n = name.toLatin1();
    serialParams_.fill(0);
    std::memcpy(serialParams_.data(), n.constData(), static_cast<size_t>(std::min<qsizetype>(4, n.size())));
    std::memcpy(serialParams_.data() + 4, choice.setup.data(), 28);
    choice.portName = name;
    streamer_.reset();
    transport_.reset();
    portKind_ = choice.kind;
    uint32_t opened = 0;
    if (portKind_ >= rpSerial && portKind_ <= rpRadioModem) {
        opened = ProbeComPorts();
        if (opened == 0)
            portKind_ = rpEthernet;  // no serial line at all: silently Ethernet
    }
    if (portKind_ != rpEthernet) {
        const int number = ComPortNumber(name);
        bool ok = number != 0 && (opened & (1u << (number - 1))) != 0;
        if (ok) {
            const int kind = portKind_ == rpPhoneModem ? zlink::pkModem : zlink::pkCom;
            try {
                transport_ = std::make_unique<zlink::TUDPTransport>(nullptr, kind, kSerialOwnAddress, true, 0,
                                                                    serialParams_.data(), 32);
            } catch (const zlink::EUDPSocketError&) {
                ok = false;
            }
        }
        if (!ok) {
            ShowMessage(RouterPortFallbackText(name));
            portKind_ = rpEthernet;
        }
    }
    choice.kind = portKind_;
    if (portKind_ == rpEthernet) {
        zlink::TIPPortParams p;
        p.localAddr = localIP;
        p.localPort = ownPort;
        const auto params = p.Encode();
        try {
            transport_ = std::make_unique<zlink::TUDPTransport>(nullptr, zlink::pkUDP, ownPort, false, 0,
                                                                params.data(), static_cast<int>(params.size()));
        } catch (const zlink::EUDPSocketError&) {
            return false;
        }
    }
    zlink::THandlerSet set;
    set.recAns = [this](zlink::TWaitPortThread*, const zlink::TPacketRecord& rec, int) { OnAnswer(rec); };
    set.recMsg = [this](zlink::TMsgHandler*, bool, const zlink::TPacketRecord& rec, int) { OnMessage(rec); };
    set.transp = [this](zlink::TUDPTransport*, zlink::TUDPTransport*, const zlink::TPacketRecord& rec, int) {
        OnDelivery(rec);
    };
    transport_->SetMessageSet(set);
    streamer_ = std::make_unique<TVarkoStreamer>(transport_.get());
    // The streamer's results reach the requester like any answer.
    streamer_->SetAnswerHandler([this](const zlink::TPacketRecord* rec) {
        if (rec) {
            OnAnswer(*rec);
        } else {
            {
                std::lock_guard l(lock_);
                answer_.code = 0;
                answer_.length = 0;
                answer_.packetStatus = -1;
            }
            Deliver();
        }
    });
    streamer_->SetDeliveryHandler([this](const zlink::TPacketRecord& rec) { OnDelivery(rec); });
    transport_->Resume();
    started_ = true;
    return true;
}

void TTransportCallbackOwner::SetAlarmHandler(TRouterMsgHandler h) {
    std::lock_guard l(lock_);
    alarm_ = std::move(h);
}
void TTransportCallbackOwner::SetDirectDataHandler(TRouterMsgHandler h) {
    std::lock_guard l(lock_);
    direct_ = std::move(h);
}
void TTransportCallbackOwner::SetMessageHandler(TRouterMsgHandler h) {
    std::lock_guard l(lock_);
    other_ = std::move(h);
}
void TTransportCallbackOwner::SetCallbackRunner(std::function<void(std::function<void()>)> runner) {
    std::lock_guard l(lock_);
    runner_ = std::move(runner);
}

void TTransportCallbackOwner::Run(std::function<void()> f) {
    std::function<void(std::function<void()>)> r;
    {
        std::lock_guard l(lock_);
        r = runner_;
    }
    if (r)
        r(std::move(f));
    else
        f();
}

void TTransportCallbackOwner::SetPeer(uint32_t ip, uint32_t port) {
    peerIP_ = ip;
    peerPort_ = port;
}

int TTransportCallbackOwner::SendRSSCommand(const TRouterRequest& request, int kind, TRouterCallback callback) {
    if (!transport_)
        return rrNotSent;
    // The answer reaches the requester just before the sender lets the message go: a next
    // step sent from the callback waits that moment out rather than being refused.
    if (!transport_->WaitIdle(250) && !transport_->WaitIdleUs(250000))
        return rrBusy;
    {
        std::lock_guard l(lock_);
        recorder_ = request.recorder;
        command_ = request.command;
        pending_ = std::move(callback);
    }
    const TRequestPlan plan =
        PlanRequest(portKind_, addressTable_, kind, request, transport_->BaseWait(), PortChoice().dialMode, env_);
    if (plan.setPeerIP)
        peerIP_ = zlink::ParseIPv4(plan.peerIP);
    if (plan.setPeerPort)
        peerPort_ = plan.peerPort;
    if (plan.setDestination)
        peerPort_ = plan.destination;
    broadcastHandling_ = plan.broadcastHandling;
    if (portKind_ == rpPhoneModem)
        transport_->SetDialString(plan.dialString);
    // Recorder 0 on a serial line is everyone's address: nobody confirms it.
    int wait = plan.wait;
    if (portKind_ != rpEthernet && broadcastHandling_ && plan.setDestination && plan.destination == 0)
        wait = -1;
    const bool sent = transport_->TransportUDP(peerIP_.load(), peerPort_.load(), request.command, plan.kind,
                                               static_cast<int>(plan.payload.size()), plan.payload.data(), wait);
    return sent ? rrSent : rrNotSent;
}

int TTransportCallbackOwner::StreamRequest(int recorder, const std::vector<uint8_t>& command, uint32_t size,
                                           QIODevice* target, TRouterCallback callback) {
    if (!transport_ || !streamer_ || command.size() < 2)
        return rrNotSent;
    if (!transport_->WaitIdle(250) && !transport_->WaitIdleUs(250000))
        return rrBusy;
    {
        std::lock_guard l(lock_);
        recorder_ = recorder;
        command_ = zlink::GetU16(command.data());
        pending_ = std::move(callback);
    }
    if (portKind_ == rpEthernet && addressTable_ && recorder != kCTIDNumber) {
        if (env_.stationAddress)
            peerIP_ = zlink::ParseIPv4(env_.stationAddress(recorder).toStdString());
        peerPort_ = kRouterRecorderPort;
    } else if (portKind_ != rpEthernet && recorder != kCTIDNumber) {
        peerPort_ = static_cast<uint32_t>(recorder);
    }
    return streamer_->Start(peerIP_.load(), peerPort_.load(), static_cast<int>(command.size()), command.data(), size,
                            0, target)
               ? rrSent
               : rrNotSent;
}

int TTransportCallbackOwner::CurrentRecorder() const {
    std::lock_guard l(lock_);
    return recorder_;
}
int TTransportCallbackOwner::CurrentCommand() const {
    std::lock_guard l(lock_);
    return command_;
}
int TTransportCallbackOwner::CurrentDrive() const {
    std::lock_guard l(lock_);
    return drive_;
}
void TTransportCallbackOwner::SetCurrentDrive(int drive) {
    std::lock_guard l(lock_);
    drive_ = drive;
}
TRouterAnswer TTransportCallbackOwner::Answer() const {
    std::lock_guard l(lock_);
    return answer_;
}
TRouterMessage TTransportCallbackOwner::LastMessage() const {
    std::lock_guard l(lock_);
    return message_;
}
bool TTransportCallbackOwner::TransportBusy() const { return transport_ && transport_->Busy(); }

void TTransportCallbackOwner::SetCollected(TDirList list) {
    std::lock_guard l(lock_);
    collected_ = std::move(list);
}
TDirList TTransportCallbackOwner::TakeCollected() {
    std::lock_guard l(lock_);
    TDirList out;
    out.swap(collected_);
    return out;
}

void TTransportCallbackOwner::ClearList(std::unique_ptr<TDirList>& list, bool free) {
    if (!list)
        return;
    list->clear();
    if (free)
        list.reset();
}

void TTransportCallbackOwner::Deliver() {
    TRouterCallback cb;
    int recorder, command;
    TRouterAnswer answer;
    {
        std::lock_guard l(lock_);
        cb = pending_;
        recorder = recorder_;
        command = command_;
        answer = answer_;
    }
    if (cb)
        Run([cb, recorder, command, answer] { cb(recorder, command, answer); });
}

void TTransportCallbackOwner::OnAnswer(const zlink::TPacketRecord& rec) {
    {
        std::lock_guard l(lock_);
        answer_.code = 0;
        answer_.length = 0;
        answer_.packetStatus = 0;
        const int size = std::max(rec.DataSize(), 0);
        const uint8_t* p = rec.Payload();
        const uint8_t flags = rec.Flags();
        auto copy = [&](const uint8_t* from, int declared, int available) {
            // Never more than came in, whatever the answer claims.
            const int n = std::clamp(std::min(declared, available), 0, 512);
            answer_.length = static_cast<uint16_t>(n);
            if (n > 0)
                std::memcpy(answer_.data.data(), from, static_cast<size_t>(n));
        };
        if (flags < 16) {
            if (size >= 2)
                answer_.code = zlink::GetU16(p);
            if (command_ == 0) {
                answer_.code = 0;
            } else if (size >= 4) {
                copy(p + 4, zlink::GetU16(p + 2), size - 4);
            }
        } else if ((flags & 0x30) == 0x30) {
            const uint32_t block = rec.Block();
            if (size == 0) {
                answer_.code = ((block & 0xFFFF) != 1 && (block >> 16) != 0) ? 0x401B : 0x4000;
            } else if ((block & 0xFFFF) != 0) {
                answer_.code = 0x4000;
                copy(p, size, size);
            } else {
                answer_.code = zlink::GetU16(p);
                if (size >= 4)
                    copy(p + 4, zlink::GetU16(p + 2), size - 4);
            }
        }
    }
    Deliver();
}

void TTransportCallbackOwner::OnMessage(const zlink::TPacketRecord& rec) {
    TRouterMessage m;
    m.recorder = portKind_ == rpEthernet
                     ? (env_.stationByAddress ? env_.stationByAddress(QString::fromStdString(zlink::IPv4Text(rec.peerAddr))) : 0)
                     : static_cast<int>(rec.peerPort);
    m.flags = rec.Flags();
    m.id = rec.ID();
    m.length = std::clamp(rec.DataSize(), 0, static_cast<int>(m.payload.size()));
    std::memcpy(m.payload.data(), rec.Payload(), static_cast<size_t>(m.length));
    TRouterMsgHandler h;
    {
        std::lock_guard l(lock_);
        message_ = m;
        const uint16_t command = m.length >= 2 ? zlink::GetU16(m.payload.data()) : 0;
        h = command == 2 ? alarm_ : command == 0x104D ? direct_ : other_;
    }
    if (h)
        Run([h, m] { h(m.recorder, m); });
}

void TTransportCallbackOwner::OnDelivery(const zlink::TPacketRecord& rec) {
    {
        std::lock_guard l(lock_);
        if (rec.IsFailure()) {
            answer_.code = 0xFFFC;
            answer_.length = 0;
        } else if (command_ == 0xFFFF) {
            answer_.code = 0;
        } else {
            return;
        }
    }
    Deliver();
}

// ---- the process router ----

TTransportCallbackOwner* Router() {
    std::lock_guard l(g_lock);
    return g_router;
}

void SetRouter(TTransportCallbackOwner* router) {
    std::lock_guard l(g_lock);
    g_router = router;
}

int RouterSendCommand(const TRouterRequest& request, TRouterCallback callback) {
    TTransportCallbackOwner* r = Router();
    return r ? r->SendRSSCommand(request, 1, std::move(callback)) : rrNoRouter;
}

int RouterCheckStation(int recorder) {
    TTransportCallbackOwner* r = Router();
    if (!r)
        return rrNoRouter;
    return r->CurrentRecorder() != recorder ? rrOtherRecorder : rrSent;
}

int RouterIsBusy(int recorder) {
    TTransportCallbackOwner* r = Router();
    if (!r)
        return rrNoRouter;
    if (r->CurrentRecorder() != recorder)
        return rrOtherRecorder;
    return r->TransportBusy() ? rrBusy : rrSent;
}

int RouterWaitNotBusy(int recorder) {
    int result = RouterIsBusy(recorder);
    for (int i = 0; i < 50 && result == rrBusy; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result = RouterIsBusy(recorder);
    }
    return result;
}

// ---- texts ----

void LoadRouterTexts() { g_russian = core::GetLocalLang(core::kKeyZelvo) == core::kLangRussian; }

QString RouterConnectorStatusStr(int recorder, int code) {
    if (code < 0)
        return RouterTransportErrorStr(recorder, code);
    static const char* const kTexts[] = {"No errors", "No connector", "Connector busy", "Connector not connected",
                                         "Unexpected command sequence", "Error when wait answer"};
    const QString text = code <= 5 ? QString::fromLatin1(kTexts[code]) : QStringLiteral("Unknown error (%1)").arg(code);
    if (g_russian)
        return QStringLiteral("РСС %1: %2").arg(app::DeviceNumberToStr(recorder), text);
    return Prefixed("SSR%1: %2", recorder, text);
}

QString RouterTransportErrorStr(int recorder, int code) {
    static const char* const kTexts[] = {
        "No errors",          "Cancel wating",          "Output queue overrun", "Write error",
        "Wait error",         "Abandon waiting",        "Read error",           "Router checksum error",
        "Unexpected data or parameters length", "No answer", "Receive command error", "Change baudrate error",
        "Modem write error",  "Modem reset error",      "Modem not answer",     "Unexpected modem answer",
        "Modem: phone busy",  "Modem: no carrier",      "Modem: no dial tone",  "Modem: wrong command",
        "Modem: no answer"};
    const QString text =
        code <= 0 && code >= -20 ? QString::fromLatin1(kTexts[-code]) : QStringLiteral("Unknown error (%1)").arg(code);
    return Prefixed("SSR %1: %2", recorder, text);
}

QString RouterAnswerStr(int recorder, int code) {
    QString text;
    if (recorder == kCTIDNumber && code != 0) {
        switch (code) {
        case 33: text = QStringLiteral("wrong parameter length"); break;
        case 34: text = QStringLiteral("wrong control byte length"); break;
        case 35: text = QStringLiteral("timer broken"); break;
        case 36: text = QStringLiteral("no seconds pulses"); break;
        case 41: text = QStringLiteral("set time or check time already started"); break;
        default: text = QStringLiteral("unknown error (%1)").arg(code); break;
        }
        return Prefixed("SSR %1: %2", recorder, text);
    }
    static const std::pair<int, const char*> kTexts[] = {
        {0, "no errors"}, {15, "wrong command"}, {16, "drive not ready"}, {17, "file not found"},
        {18, "file manager busy"}, {19, "wrong logic number"}, {21, "try read out of file"},
        {23, "try seek out of file"}, {24, "drive not formatted"}, {25, "insufficient space"},
        {26, "wrong cluster number"}, {27, "file access denied"}, {28, "try access to closed file"},
        {29, "end of file"}, {31, "next root catalog sector exists"}, {33, "wrong time manager parameters length"},
        {34, "wrong control byte value"}, {35, "timer broken"}, {36, "no minute pulse"}, {65, "no data block"},
        {66, "data block overrun"}, {67, "error when reset"}, {68, "application not started"},
        {69, "application error"}, {70, "application already started"}, {85, "SSR checksum erros"}};
    text = QStringLiteral("unknown error (%1)").arg(code);
    for (const auto& [c, t] : kTexts)
        if (c == code)
            text = QString::fromLatin1(t);
    return Prefixed("SSR %1: %2", recorder, text);
}

QString RouterAppTypeStr(int type) {
    static const char* const kTexts[] = {"No applications",    "Forced record",      "Detection record",
                                         "Calendar record",    "Calibration record", "Change system parameters",
                                         "Backup",             "Change COM baudrate", "Calendar sea record",
                                         "Pulse record"};
    return type >= 0 && type <= 9 ? QString::fromLatin1(kTexts[type]) : QStringLiteral("Unknown application");
}

QString RouterPortFallbackText(const QString& port) {
    if (g_russian)
        return QStringLiteral("Порт %1 недоступен, либо выбор отменен.\r\nИспользуется ETHERNET").arg(port);
    return QStringLiteral("Can't use port %1 or user has choosed CANCEL.\r\nETHERNET used").arg(port);
}

}  // namespace sorvik
