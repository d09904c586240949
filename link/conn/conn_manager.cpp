#include "link/conn/conn_manager.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "core/lang.h"
#include "core/threads.h"
#include "core/trace.h"
#include "link/conn/conn_defrag.h"
#include "link/conn/conn_texts.h"
#include "link/transport/port_modem.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace zlink {
namespace {

std::atomic<TRSSConnForm*> gForm{nullptr};

void Trace(const std::string& line) { core::DebugWriteLn(core::DebugFile(), ConnTraceLevel(), line); }

const QString kSection = QStringLiteral("COM");

uint64_t PeerKey(uint32_t addr, uint32_t port) { return (static_cast<uint64_t>(addr) << 32) | port; }

// A handler call of a page's thread, refused while the page stops.
class THandlerGuard {
public:
    explicit THandlerGuard(TRSSPageTransport& p) : p_(p), ok_(p.EnterHandler()) {}
    ~THandlerGuard() {
        if (ok_)
            p_.LeaveHandler();
    }
    explicit operator bool() const { return ok_; }

private:
    TRSSPageTransport& p_;
    bool ok_;
};

}  // namespace

// A download's resume, due a fixed time after its data connection dropped. A thread watches
// the window's clock (tests move a fake one), then the call runs in the GUI thread unless
// it was cancelled first. The window holds every call until it goes, and ends them then.
class TResumeCall final : public IResumeCall, public std::enable_shared_from_this<TResumeCall> {
public:
    TResumeCall(std::shared_ptr<TTransportClock> clock, double dueMs) : clock_(std::move(clock)), due_(dueMs) {}
    ~TResumeCall() override {
        Cancel();
        Join();
    }
    // Never from the call's own thread (it holds no reference to itself).
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    void Cancel() override {
        cancelled_ = true;
        signal_.Release();
    }
    bool Cancelled() const { return cancelled_.load(); }
    bool Done() const { return done_.load(); }
    // gui outlives the thread (the window joins it before it goes).
    void Start(QObject* gui, std::function<void()> fn) {
        std::weak_ptr<TResumeCall> self = weak_from_this();
        thread_ = std::thread([this, gui = QPointer<QObject>(gui), self, fn = std::move(fn)] {
            while (!cancelled_) {
                const double left = due_ - clock_->NowMs();
                if (left <= 0)
                    break;
                // Short real waits that look at the clock again: a clock's own wait counts from
                // when it begins, so a clock moved on just before it would overshoot the due
                // time by the whole wait.
                signal_.Wait(static_cast<int>(std::ceil(std::min(left, 100.0))));
            }
            if (!cancelled_)
                core::PostToGui([gui, self, fn] {
                    auto call = self.lock();
                    if (gui && call && !call->Cancelled())
                        fn();
                });
            done_ = true;
        });
    }
private:
    std::shared_ptr<TTransportClock> clock_;
    double due_;
    TSignal signal_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// ---- page transports ----

TRSSPageTransport::TRSSPageTransport(TRSSConnForm& form, bool tcp, int tag, uint32_t adapterAddr,
                                     uint32_t adapterMask, bool oldVer)
    : TRSSAbstractTransport(tcp, tag, adapterAddr, adapterMask), form_(form) {
    ownPort_ = tcp && !oldVer ? kPCCommandPort : kPCUdpPort;
    TIPPortParams p{adapterAddr, ownPort_, adapterAddr, kRecorderUdpPort, static_cast<uint32_t>(kTcpBacklog)};
    const std::vector<uint8_t> params = p.Encode();
    host_ = std::make_unique<TUDPDebugWin>(&form, tcp ? pkTCPServer : pkUDP, ownPort_, false, 0, params.data(),
                                           static_cast<int>(params.size()), form.Clock());
    if (!host_->Transport())
        throw EUDPSocketError(host_->StartError().toStdString());
    host_->setObjectName(QStringLiteral("%1_%2").arg(tcp ? "TCPTransport" : "UDPTransport",
                                                     QString::fromStdString(IPv4Text(adapterAddr)).replace('.', '_')));
    if (!tcp) {
        AddRoute(0, ParseIPv4(kDefaultRecorderAddr), kRecorderUdpPort);
        return;
    }
    TIPPortParams dp = p;
    dp.localPort = kPCDataPort;
    dp.backlog = static_cast<uint32_t>(std::max(form.DataSlaves(), 1));
    const std::vector<uint8_t> dparams = dp.Encode();
    data_ = std::make_unique<TTCPIPServerSocket>(&form);
    // A data connection belongs to a recorder that has a route here (it announced itself
    // on the command port); any other is a stranger's and is closed after the bound.
    data_->SetVetting(form.VettingLimitMs(), [this](uint32_t a, uint32_t) {
        for (const TRoutePtr& r : Routes().Snapshot())
            if (r->IsTcp() && r->FIP == a)
                return true;
        return false;
    });
    data_->SetSlotKeeper([this](uint32_t a, uint32_t) { return form_.KeepsConnection(*this, a, 0); });
    data_->Open(kPCDataPort, dparams.data(), static_cast<int>(dparams.size()));
    data_->SetOnReceive([this](TWaitPortThread* r, uint32_t a, uint32_t pt, uint8_t* b, int l, int& c) {
        c = l;
        if (THandlerGuard g{*this})
            form_.TCPDataTransportReceive(*this, r, a, pt, b, l, c);
    });
    data_->SetOnConnect([this](TWaitPortThread* r, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp, bool on) {
        if (THandlerGuard g{*this})
            form_.TCPDataTransportConnect(*this, r, la, lp, pa, pp, on);
    });
    if (TTCPIPServerSocket* cmd = CommandSocket()) {
        // A command connection is a recorder's once it has announced a valid number on it,
        // or when a recorder's route has followed it there (the connect report moves the
        // route of a known address to its new connection).
        cmd->SetVetting(form.VettingLimitMs(), [this](uint32_t a, uint32_t pt) {
            TRoutePtr r = FindRSSTableItemByAddr(a, pt);
            return r && r->IsTcp();
        });
        cmd->SetSlotKeeper([this](uint32_t a, uint32_t pt) { return form_.KeepsConnection(*this, a, pt); });
        cmd->SetFramingHook(TCPDefragmenter);
        cmd->SetOnConnect([this](TWaitPortThread* r, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp, bool on) {
            // Accepted connections do not know their listening port; this is the command port.
            (void)lp;
            if (THandlerGuard g{*this})
                form_.LocOnConnect(*this, r, la, ownPort_, pa, pp, on);
        });
    }
    clientKey_ = std::make_unique<QObject>();
    THandlerSet h;
    h.recMsg = [this](TMsgHandler* th, bool, const TPacketRecord& rec, int len) {
        if (THandlerGuard g{*this})
            form_.Dispatch().MsgHandlerTCP(th, this, rec, len);
    };
    client_ = host_->RegisterClient(clientKey_.get(), 0, h, 0xFFFF, "");
}

TRSSPageTransport::TRSSPageTransport(TRSSConnForm& form, const TSerialLineOptions& line)
    : TRSSAbstractTransport(false, 0xF, 0, 0), form_(form), serial_(true) {
    ownPort_ = line.ownAddress;
    const std::vector<uint8_t> params = line.port.Encode();
    // Messages to everyone on the line (address 0) go without receipt, as on Ethernet.
    std::unique_ptr<TUDPAbstractSocket> port = CreatePort(&form, line.kind, line.ownAddress, params.data(),
                                                          static_cast<int>(params.size()), true, kSerialLineBroadcast);
    if (auto* radio = dynamic_cast<TVarkoRadioComSocket*>(port.get()))
        radio->SetKeyUpDelay(line.keyUpMs);
    host_ = std::make_unique<TUDPDebugWin>(&form, std::move(port), true, kSerialLineBroadcast, form.Clock());
    if (!host_->Transport())
        throw EUDPSocketError(host_->StartError().toStdString());
    host_->setObjectName(QStringLiteral("SerialLineTransport"));
    if (line.kind == pkModem)
        host_->SetDialNumber(line.dialNumber, line.dialMode);
    AddRoute(0, 0, kSerialLineBroadcast);
}

bool TRSSPageTransport::EnterHandler() {
    ++inFlight_;
    if (closing_.load()) {
        --inFlight_;
        return false;
    }
    return true;
}

void TRSSPageTransport::Drain() {
    closing_ = true;
    auto* app = QCoreApplication::instance();
    const bool gui = app && app->thread() == QThread::currentThread();
    while (inFlight_.load() > 0) {
        if (gui)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TRSSPageTransport::~TRSSPageTransport() {
    Drain();
    if (host_ && host_->Transport())
        host_->Transport()->CancelTransport(0, 0);
    data_.reset();
    Routes().Clear();
    host_.reset();
}

TTCPIPServerSocket* TRSSPageTransport::CommandSocket() const {
    return host_ && host_->Transport() ? dynamic_cast<TTCPIPServerSocket*>(host_->Transport()->Port()) : nullptr;
}

bool TRSSPageTransport::SendAnswer(uint32_t addr, uint32_t port, const uint8_t* data, int len) {
    return host_->Transport() && host_->Transport()->ClientAnswer(addr, port, 0, 0, len, data);
}

bool TRSSPageTransport::SendCommand(TRSSTableAbstractItem& route, uint16_t command, int kind, const uint8_t* data,
                                    int len) {
    if (IsTcp()) {
        std::vector<uint8_t> bytes(2 + static_cast<size_t>(std::max(len, 0)));
        PutU16(bytes.data(), command);
        if (len > 0)
            std::copy(data, data + len, bytes.begin() + 2);
        return host_->Transport() && host_->Transport()->TransportUDP(route.FIP, route.FPort, command, kind,
                                                                     static_cast<int>(bytes.size()), bytes.data(), 0);
    }
    return route.FClient && route.FClient->SendMsg(command, kind, len, data, 0);
}

int TRSSPageTransport::CloseCommandClients(uint32_t addr, uint32_t port, bool all) {
    TTCPIPServerSocket* s = CommandSocket();
    return s ? s->CloseClients(addr, port, all) : 0;
}

void TRSSPageTransport::AdmitCommandClient(uint32_t addr, uint32_t port) {
    if (TTCPIPServerSocket* s = CommandSocket())
        s->AdmitClient(addr, port);
}

int TRSSPageTransport::CloseDataClients(uint32_t addr) { return data_ ? data_->CloseClients(addr, 0, true) : 0; }

bool TRSSPageTransport::CommandConnected(uint32_t addr, uint32_t port) const {
    TTCPIPServerSocket* s = CommandSocket();
    return s && s->IsClientConnected(addr, port);
}

bool TRSSPageTransport::DataConnected(uint32_t addr) const { return data_ && data_->IsClientConnected(addr, 0); }

bool TRSSPageTransport::OwnsThread(const core::TThreadPublicSync* thread) const {
    if (!host_ || !host_->Transport())
        return false;
    TUDPTransport* t = host_->Transport();
    return thread == t || thread == t->MsgHandler() || (t->Port() && t->Port()->OwnsThread(thread)) ||
           (data_ && data_->OwnsThread(thread));
}

int TRSSPageTransport::LinkQuality() const { return host_->Transport() ? host_->Transport()->LinkQuality() : 0; }

void TRSSPageTransport::OnRouteCreated(TRSSTableAbstractItem& route) {
    if (IsTcp()) {
        route.FClient = client_;
        return;
    }
    auto& u = static_cast<TRSSTableUDPItem&>(route);
    u.clientKey = std::make_unique<QObject>();
    THandlerSet h;
    h.recMsg = [this](TMsgHandler* th, bool, const TPacketRecord& rec, int len) {
        if (THandlerGuard g{*this})
            form_.Dispatch().MsgHandlerUDP(th, this, rec, len);
    };
    route.FClient = host_->RegisterClient(u.clientKey.get(), 0, h, 0xFFFF,
                                          RecorderText(static_cast<int>(route.FRSSNum.load())).toStdString());
}

void TRSSPageTransport::OnRouteAddress(TRSSTableAbstractItem& route, bool portGiven) {
    // A recorder on the serial line keeps its serial address whatever IPv4 address the
    // settings or its answers name.
    if (serial_)
        route.FIP = 0;
    if (!route.FClient)
        return;
    route.FClient->SetIP(route.FIP);
    if (portGiven)
        route.FClient->SetPort(route.FPort);
}

void TRSSPageTransport::OnRouteRemoved(TRSSTableAbstractItem& route) {
    if (IsTcp())
        return;
    auto& u = static_cast<TRSSTableUDPItem&>(route);
    if (!u.clientKey)
        return;
    // The client (and its engine's threads) goes later in the GUI thread, never under the
    // table lock and never while a message of the route may be waiting for that thread.
    std::shared_ptr<QObject> key(u.clientKey.release());
    route.FClient = nullptr;
    QPointer<TUDPDebugWin> host(host_.get());
    if (!host_)
        return;
    core::PostToGui([form = QPointer<QObject>(&form_), host, key] {
        if (form && host)
            host->UnregisterClient(key.get());
    });
}

double TRSSPageTransport::DataConnTimeOf(uint32_t addr, uint32_t port) {
    std::lock_guard lock(dataLock_);
    auto it = dataConns_.find(PeerKey(addr, port));
    return it == dataConns_.end() ? 0 : it->second;
}

// ---- the connection window ----

TRSSConnForm::TRSSConnForm(TConnFormOptions options, QObject* parent)
    : QObject(parent),
      opts_(std::move(options)),
      clock_(opts_.clock ? opts_.clock : SystemClock()),
      dispatch_(*this, clock_) {
    setObjectName(QStringLiteral("RSSConnForm"));
    LoadConnTexts();
    zeroMsgTimer_.setInterval(kZeroMsgIntervalMs);
    connect(&zeroMsgTimer_, &QTimer::timeout, this, &TRSSConnForm::ZeroMsgTimerTick);
    gForm = this;
    SetConnDispatch(&dispatch_);
}

TRSSConnForm::~TRSSConnForm() {
    Trace("TRSSConnForm.FormDestroy enter");
    zeroMsgTimer_.stop();
    {
        std::vector<std::shared_ptr<TResumeCall>> calls;
        {
            std::lock_guard lock(resumeLock_);
            calls.swap(resumeCalls_);
        }
        // A download may still hold its call: the thread ends here all the same, before
        // anything it could post to goes.
        for (auto& c : calls) {
            c->Cancel();
            c->Join();
        }
    }
    StopSerialLine();
    for (int p = PageCount() - 1; p >= 0; --p)
        StopPage(p);
    TRSSConnForm* self = this;
    gForm.compare_exchange_strong(self, nullptr);
    TRSSConnDispatch* d = &dispatch_;
    if (ConnDispatch() == d)
        SetConnDispatch(nullptr);
    Trace("TRSSConnForm.FormDestroy close all handles");
}

bool TRSSConnForm::KeepsConnection(const TRSSAbstractTransport& page, uint32_t addr, uint32_t port) const {
    TRoutePtr r = page.FindRSSTableItemByAddr(addr, port);
    if (!r || !r->IsTcp())
        return false;
    const uint32_t rss = r->FRSSNum.load();
    return opts_.configured ? opts_.configured(static_cast<int>(rss)) : RecorderKnown(rss);
}

void TRSSConnForm::Message(const QString& text) {
    Trace("TRSSConnForm: " + text.toStdString());
    if (opts_.message)
        opts_.message(text);
}

bool TRSSConnForm::FormCreate() {
    Trace("TRSSConnForm.FormCreate enter");
    std::vector<TAdapterEntry> all;
    if (GetAdapterList(&all, opts_.enumAdapters) != 0 || all.empty()) {
        Message(CText(ctNoAdapters));
        return false;
    }
    std::sort(all.begin(), all.end(), [](const TAdapterEntry& a, const TAdapterEntry& b) { return a.text < b.text; });
    std::vector<TAdapterEntry> shown;
    const bool everything = all.size() < 2 || core::IsCmdLineParam(QStringLiteral("localhost"));
    for (const auto& e : all) {
        const std::string ip = e.info ? e.info->IPText() : e.text;
        if (everything || ip.find("127.0.0.1") == std::string::npos)
            shown.push_back(e);
    }
    // Pages of adapters that vanished stay; the selector lists the current adapters.
    for (int p = 0; p < PageCount(); ++p)
        StopPage(p);
    adapters_ = std::move(shown);
    for (int i = 0; i < AdapterCount(); ++i) {
        if (static_cast<int>(pages_.size()) < 2 * i + 2) {
            pages_.resize(static_cast<size_t>(2 * i + 2));
            LoadPageOptions(2 * i);
            LoadPageOptions(2 * i + 1);
        }
        current_ = 2 * i;
        StartAdapter(i, false);
    }
    bool any = false;
    for (int p = 0; p < PageCount(); ++p)
        any = any || PageInUse(p);
    if (!any && AdapterCount() > 0) {
        current_ = 0;
        StartAdapter(0, true);
    }
    if (SerialLineSwitch() && !serialLoaded_) {
        serialLoaded_ = true;
        serialOpts_ = TSerialLineOptions::Load();
        if (serialOpts_.use)
            UseSerialLine(serialOpts_);
    }
    emit PagesChanged();
    return true;
}

bool TRSSConnForm::UseSerialLine(const TSerialLineOptions& options) {
    StopSerialLine();
    serialOpts_ = options;
    Trace(core::Format(CTextStd(ctCreating).c_str(), options.port.name.c_str()));
    try {
        serial_ = std::make_unique<TRSSPageTransport>(*this, options);
    } catch (const EUDPSocketError& e) {
        serial_.reset();
        Message(QString::fromStdString(e.what()));
    }
    emit PagesChanged();
    return serial_ != nullptr;
}

void TRSSConnForm::StopSerialLine() {
    if (!serial_)
        return;
    Trace(core::Format(CTextStd(ctStopping).c_str(), serialOpts_.port.name.c_str()));
    std::unique_ptr<TRSSPageTransport> t = std::move(serial_);
    t->Drain();
    t.reset();
    emit PagesChanged();
}

void TRSSConnForm::StartAdapter(int adapter, bool forced) {
    const int T = 2 * adapter, U = T + 1;
    StopPage(T);
    StopPage(U);
    platform::RegistryKey reg(core::kKeyZelvo);
    const QString A = AdapterKey(adapter);
    const bool useTcp = forced || reg.ReadBool(kSection, A + "_TCP", false);
    const bool useUdp = forced || reg.ReadBool(kSection, A + "_UDP", false);
    // Both pages share the old-firmware choice.
    pages_[static_cast<size_t>(U)].options.RSSOldVerFlag = pages_[static_cast<size_t>(T)].options.RSSOldVerFlag;
    pages_[static_cast<size_t>(U)].options.RSSOldVerTag = pages_[static_cast<size_t>(T)].options.RSSOldVerTag;
    const auto& o = pages_[static_cast<size_t>(T)].options;
    if (o.RSSOldVerFlag) {
        if ((o.RSSOldVerTag & 1) == 0) {
            if (useTcp)
                ApplyPage(T);
        } else if (useUdp) {
            ApplyPage(U);
        }
    } else {
        if (useTcp)
            ApplyPage(T);
        if (useUdp)
            ApplyPage(U);
        current_ = T;
    }
}

QString TRSSConnForm::AdapterText(int n) const {
    return n >= 0 && n < AdapterCount() ? QString::fromStdString(adapters_[static_cast<size_t>(n)].text) : QString();
}

QString TRSSConnForm::AdapterKey(int n) const { return AdapterText(n); }

QString TRSSConnForm::PageKey(int page) const { return AdapterKey(page / 2) + ((page & 1) ? "_UDP_" : "_TCP_"); }

std::string TRSSConnForm::GetAdapterIP(int n) const {
    if (n < 0 || n >= AdapterCount())
        return "0.0.0.0";
    const auto& e = adapters_[static_cast<size_t>(n)];
    if (e.info)
        return e.info->IPText();
    return n > 0 ? "127.0.0.1" : "0.0.0.0";
}

std::string TRSSConnForm::GetAdapterMask(int n) const {
    if (n >= 0 && n < AdapterCount()) {
        const auto& e = adapters_[static_cast<size_t>(n)];
        if (e.info && !e.info->MaskText().empty())
            return e.info->MaskText();
    }
    return "255.255.255.0";
}

std::shared_ptr<TIPAdapterInfo> TRSSConnForm::GetAdapterInfo(const TRSSAbstractTransport* transport) const {
    for (int p = 0; p < PageCount(); ++p) {
        const TRSSPageTransport* t = PageTransport(p);
        if (!t)
            continue;
        if (transport ? t == transport : (p & 1) == 1)
            return p / 2 < AdapterCount() ? adapters_[static_cast<size_t>(p / 2)].info : nullptr;
    }
    return nullptr;
}

bool TRSSConnForm::PageInUse(int page) const { return PageTransport(page) != nullptr; }

TRSSPageTransport* TRSSConnForm::PageTransport(int page) const {
    if (page < 0 || page >= PageCount())
        return nullptr;
    return pages_[static_cast<size_t>(page)].live.load(std::memory_order_acquire);
}

QString TRSSConnForm::PageCaption(int page) const {
    if (!PageInUse(page))
        return QStringLiteral("-");
    return QString::fromStdString(core::Format(CTextStd(ctPageCaption).c_str(), (page & 1) ? "UDP" : "TCP",
                                               GetAdapterIP(page / 2).c_str()));
}

QString TRSSConnForm::ButtonCaption(int page) const {
    return QString::fromStdString(core::Format(CTextStd(ctButtonCaption).c_str(),
                                               CTextStd(PageInUse(page) ? ctNotUse : ctUse).c_str(),
                                               (page & 1) ? "UDP" : "TCP"));
}

void TRSSConnForm::SetCurrentPage(int page) {
    if (page >= 0 && page < PageCount())
        current_ = page;
}

void TRSSConnForm::LoadPageOptions(int page) {
    platform::RegistryKey reg(core::kKeyZelvo);
    const QString P = PageKey(page);
    auto& o = pages_[static_cast<size_t>(page)].options;
    o.RSSOldVerFlag = reg.ReadBool(kSection, P + "Zelvo41Eth_Z6R", false);
    o.RSSOldVerTag = reg.ReadInteger(kSection, P + "Zelvo41Eth_Z6RUse", 0);
    o.RSSUseExtConnFlag = reg.ReadBool(kSection, P + "Zelvo41Eth_UseExtConn", false);
    o.SetTimeout(reg.ReadInteger(kSection, P + "Zelvo41Eth_rssTimeout", 0));
    o.RSSUseTimeoutFlag = reg.ReadBool(kSection, P + "Zelvo41Eth_rssUseTimeout", false);
}

void TRSSConnForm::SavePageOptions(int page) {
    platform::RegistryKey reg(core::kKeyZelvo);
    const QString P = PageKey(page);
    const auto& o = pages_[static_cast<size_t>(page)].options;
    reg.WriteBool(kSection, P + "Zelvo41Eth_Z6R", o.RSSOldVerFlag);
    reg.WriteInteger(kSection, P + "Zelvo41Eth_Z6RUse", o.RSSOldVerTag);
    reg.WriteBool(kSection, P + "Zelvo41Eth_UseExtConn", o.RSSUseExtConnFlag);
    reg.WriteInteger(kSection, P + "Zelvo41Eth_rssTimeout", o.Timeout());
    reg.WriteBool(kSection, P + "Zelvo41Eth_rssUseTimeout", o.RSSUseTimeoutFlag);
    reg.Flush();
}

void TRSSConnForm::SaveUseFlags(int adapter) {
    platform::RegistryKey reg(core::kKeyZelvo);
    const QString A = AdapterKey(adapter);
    reg.WriteBool(kSection, A + "_TCP", PageInUse(2 * adapter));
    reg.WriteBool(kSection, A + "_UDP", PageInUse(2 * adapter + 1));
    reg.Flush();
}

void TRSSConnForm::StopPage(int page) {
    if (!PageInUse(page))
        return;
    Trace(core::Format(CTextStd(ctStopping).c_str(), GetAdapterIP(page / 2).c_str()));
    // Out of the page list first, so the steps still running see the page as gone.
    pages_[static_cast<size_t>(page)].live.store(nullptr, std::memory_order_release);
    std::unique_ptr<TRSSPageTransport> t = std::move(pages_[static_cast<size_t>(page)].transport);
    t->Drain();
    t.reset();
}

bool TRSSConnForm::CreateTransports(int page) {
    const bool tcp = (page & 1) == 0;
    const int adapter = page / 2;
    auto& slot = pages_[static_cast<size_t>(page)];
    if (tcp) {
        Trace(core::Format(CTextStd(ctCreating).c_str(), GetAdapterIP(adapter).c_str()));
        zeroMsgTimer_.stop();
    }
    StopPage(page);
    try {
        slot.transport = std::make_unique<TRSSPageTransport>(*this, tcp, page, GetAdapterIPValue(adapter),
                                                             GetAdapterMaskValue(adapter), slot.options.RSSOldVerFlag);
        slot.live.store(slot.transport.get(), std::memory_order_release);
    } catch (const EUDPSocketError& e) {
        slot.transport.reset();
        Message(QString::fromStdString(e.what()));
        TransportStartFailed(QString::fromStdString(e.what()));
    }
    if (tcp || zeroMsgEnabled_) {
        zeroMsgEnabled_ = zeroMsgEnabled_ || (tcp && slot.transport);
        if (zeroMsgEnabled_ && opts_.startTimer)
            zeroMsgTimer_.start();
    }
    return slot.transport != nullptr;
}

bool TRSSConnForm::ApplyPage(int page) {
    if (page < 0 || page >= PageCount())
        return false;
    current_ = page;
    if (PageInUse(page)) {
        StopPage(page);
        emit PagesChanged();
        return false;
    }
    auto& o = pages_[static_cast<size_t>(page)].options;
    if (o.RSSOldVerFlag)
        StopPage(page ^ 1);
    const bool ok = CreateTransports(page);
    if (ok && o.RSSOldVerFlag) {
        o.RSSOldVerTag = page & 1;
        pages_[static_cast<size_t>(page ^ 1)].options.RSSOldVerTag = page & 1;
    }
    emit PagesChanged();
    return ok;
}

int TRSSConnForm::UseAdapterUDP(int n) {
    if (n < 0 || n >= AdapterCount())
        return -1;
    current_ = 2 * n + 1;
    if (!PageInUse(current_)) {
        ApplyPage(current_);
        Message(CText(ctUDPReplaced));
    }
    return n;
}

TRSSAbstractTransport* TRSSConnForm::GetUDPTransportByAddr(uint32_t addr) {
    for (int i = 0; i < AdapterCount(); ++i) {
        const uint32_t mask = GetAdapterMaskValue(i);
        if ((GetAdapterIPValue(i) & mask) == (addr & mask))
            return PageTransport(2 * i + 1);
    }
    return nullptr;
}

TRSSAbstractTransport* TRSSConnForm::TCPTransportByAddr(uint32_t addr) {
    for (int i = 0; i < AdapterCount(); ++i) {
        const uint32_t mask = GetAdapterMaskValue(i);
        if ((GetAdapterIPValue(i) & mask) == (addr & mask))
            return PageTransport(2 * i);
    }
    return nullptr;
}

TRSSAbstractTransport* TRSSConnForm::GetTCPTransport(uint32_t rss) {
    for (int p = 0; p < PageCount(); p += 2) {
        TRSSPageTransport* t = PageTransport(p);
        if (!t || !t->FindRSSTableItem(rss))
            continue;
        if (TRSSPageTransport* u = PageTransport(p + 1); u && u->FindRSSTableItem(rss)) {
            Trace(core::Format("TRSSConnForm.GetTCPTransport: РСС %u работает по TCP, маршрут UDP удален", rss));
            u->Routes().Remove(rss);
        }
        return t;
    }
    return nullptr;
}

TRSSAbstractTransport* TRSSConnForm::GetUDPTransport(uint32_t rss) { return UDPTransportFor(rss, false); }

TRSSAbstractTransport* TRSSConnForm::GetUDPTransportForPeer(uint32_t rss) { return UDPTransportFor(rss, true); }

TRSSAbstractTransport* TRSSConnForm::UDPTransportFor(uint32_t rss, bool peer) {
    for (int p = 1; p < PageCount(); p += 2)
        if (TRSSPageTransport* t = PageTransport(p); t && t->FindRSSTableItem(rss))
            return t;
    if (serial_ && serial_->FindRSSTableItem(rss))
        return serial_.get();
    std::string addr = RecorderConfiguredAddress(static_cast<int>(rss));
    if (addr.empty())
        addr = kDefaultRecorderAddr;
    TRSSAbstractTransport* t = GetUDPTransportByIP(addr);
    if (!t)
        for (int p = 1; p < PageCount() && !t; p += 2)
            if (PageTransport(p) && pages_[static_cast<size_t>(p)].options.RSSUseExtConnFlag)
                t = PageTransport(p);
    // A recorder that no adapter reaches goes over the serial line, addressed by its number.
    if (!t && serial_) {
        bool refused = false;
        if (peer)
            serial_->AddPeerRoute(rss, 0, rss, RecorderKnown(rss), nullptr, &refused);
        else
            serial_->AddRoute(rss, 0, rss);
        if (refused) {
            TracePeerRouteRefused("TRSSConnForm.GetUDPTransport", rss, serial_->Routes().PeerRouteLimit());
            return nullptr;
        }
        return serial_.get();
    }
    if (t && peer) {
        bool refused = false;
        t->AddPeerRoute(rss, ParseIPv4(addr), kRecorderUdpPort, RecorderKnown(rss), nullptr, &refused);
        if (refused) {
            TracePeerRouteRefused("TRSSConnForm.GetUDPTransport", rss, t->Routes().PeerRouteLimit());
            return nullptr;
        }
    } else if (t) {
        t->AddRoute(rss, ParseIPv4(addr), kRecorderUdpPort);
    }
    return t;
}

TRSSAbstractTransport* TRSSConnForm::GetTransport(uint32_t rss) {
    if (TRSSAbstractTransport* t = GetTCPTransport(rss))
        return t;
    return GetUDPTransport(rss);
}

bool TRSSConnForm::IsRSSOverTCP(uint32_t rss) {
    TRSSAbstractTransport* t = GetTransport(rss);
    return t && t->IsTcp();
}

bool TRSSConnForm::TCPTransportConnected(TRSSAbstractTransport* t, uint32_t rss, uint32_t* addr,
                                         uint32_t* port) const {
    TRoutePtr r = t ? t->FindRSSTableItem(rss) : nullptr;
    if (!r)
        return false;
    if (addr)
        *addr = r->FIP;
    if (port)
        *port = r->FPort;
    return t->CommandConnected(r->FIP, r->FPort);
}

bool TRSSConnForm::DataSocketConnected(TRSSAbstractTransport* t, uint32_t rss, int64_t addr) const {
    if (!t)
        return false;
    uint32_t a = static_cast<uint32_t>(addr);
    if (addr == -1) {
        TRoutePtr r = t->FindRSSTableItem(rss);
        if (!r)
            return false;
        a = r->FIP;
    }
    return t->DataConnected(a);
}

std::shared_ptr<ITCPFileReader> TRSSConnForm::GetRSSTCPFileReader(TRSSAbstractTransport* t, uint32_t rss) const {
    TRoutePtr r = t ? t->FindRSSTableItem(rss) : nullptr;
    return r ? r->FTCPFileReader.Get() : nullptr;
}

void TRSSPageTransport::SetConnectHook(TConnectHandler hook) {
    std::lock_guard lock(hookLock_);
    connectHook_ = std::move(hook);
}

TConnectHandler TRSSPageTransport::ConnectHook() const {
    std::lock_guard lock(hookLock_);
    return connectHook_;
}

void TRSSConnForm::SetOnConnectHandler(TConnectHandler hook) {
    for (int p = 0; p < PageCount(); p += 2)
        if (TRSSPageTransport* t = PageTransport(p))
            t->SetConnectHook(hook);
}

int TRSSConnForm::GetMinLinkQuality() const {
    int best = -1;
    for (int p = 0; p < PageCount(); ++p)
        if (TRSSPageTransport* t = PageTransport(p))
            best = best < 0 ? t->LinkQuality() : std::min(best, t->LinkQuality());
    if (serial_)
        best = best < 0 ? serial_->LinkQuality() : std::min(best, serial_->LinkQuality());
    return best < 0 ? 0 : best;
}

void TRSSConnForm::LocOnConnect(TRSSPageTransport& page, TWaitPortThread* reader, uint32_t la, uint32_t lp,
                                uint32_t pa, uint32_t pp, bool connected) {
    Trace(core::Format("TRSSTCPTransport.LocOnConnect: %8.8x:%4.4x и %8.8x:%4.4x connected=%d", la, lp, pa, pp,
                       connected ? 1 : 0));
    if (TRoutePtr r = page.FindRSSTableItemByAddr(pa, 0); r && r->IsTcp() && lp != kPCDataPort && connected) {
        Trace(core::Format("TRSSTCPTransport.LocOnConnect: РСС %u заменил адрес на %8.8x:%4.4x", r->FRSSNum.load(),
                           pa, pp));
        // The announcement on the new connection must still see that the recorder moved, so
        // that it closes the older connection.
        auto* tcp = static_cast<TRSSTableTCPItem*>(r.get());
        if (r->FPort != pp)
            tcp->FFormerPort = r->FPort.load();
        page.AddRoute(r->FRSSNum, pa, pp);
    }
    if (const TConnectHandler hook = page.ConnectHook())
        hook(reader, la, lp, pa, pp, connected);
}

void TRSSConnForm::TCPDataTransportConnect(TRSSPageTransport& page, TWaitPortThread* reader, uint32_t la,
                                           uint32_t /*lp*/, uint32_t pa, uint32_t pp, bool connected) {
    try {
        const double now = clock_->NowMs();
        double connTime = 0;
        {
            std::lock_guard lock(page.dataLock_);
            const uint64_t key = PeerKey(pa, pp);
            if (connected) {
                page.dataConns_[key] = now;
                connTime = now;
            } else if (auto it = page.dataConns_.find(key); it != page.dataConns_.end()) {
                connTime = it->second;
                page.dataConns_.erase(it);
            }
        }
        for (int p = 0; p < PageCount(); p += 2) {
            TRSSPageTransport* t = PageTransport(p);
            if (!t)
                continue;
            LocOnConnect(*t, reader, la, kPCDataPort, pa, pp, connected);
        }
        if (connected) {
            for (const TRoutePtr& r : page.Routes().Snapshot()) {
                if (r->FIP != pa)
                    continue;
                if (auto* tcp = dynamic_cast<TRSSTableTCPItem*>(r.get()))
                    tcp->FDataConnTime = connTime;
                if (auto rd = r->FTCPFileReader.Get()) {
                    rd->SetLastDataBlockTime(-1);
                    break;
                }
            }
            return;
        }
        for (const TRoutePtr& r : page.Routes().Snapshot()) {
            auto* tcp = dynamic_cast<TRSSTableTCPItem*>(r.get());
            if (!tcp || connTime == 0 || tcp->FDataConnTime != connTime)
                continue;
            if (!page.CommandConnected(r->FIP, 0))
                break;
            auto reader2 = r->FTCPFileReader.Get();
            if (!reader2 || !reader2->LocalFileOpen())
                continue;
            for (int i = 0; i < 11 && reader2->FilePos() < reader2->ExpectedSize(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (reader2->FilePos() < reader2->ExpectedSize()) {
                Trace(core::Format("TRSSConnForm.TCPDataTransportConnectHandler: вызывается FileReconnectHandler для "
                                   "РСС %u, fp=%lld, fs=%lld",
                                   r->FRSSNum.load(), static_cast<long long>(reader2->FilePos()),
                                   static_cast<long long>(reader2->ExpectedSize())));
                auto call = std::make_shared<TResumeCall>(clock_, now + kResumeDelayMs);
                // A loss while a resume is pending (the data connection came back empty and
                // the supervision closed it) leaves the pending one as it is.
                if (!reader2->KeepReconnectCall(call)) {
                    Trace(core::Format("TRSSConnForm.TCPDataTransportConnectHandler: РСС %u, возобновление уже "
                                       "назначено",
                                       r->FRSSNum.load()));
                    break;
                }
                reader2->SetChangeDirFirst(false);
                std::weak_ptr<ITCPFileReader> w = reader2;
                const uint32_t rss = r->FRSSNum.load();
                call->Start(this, [w, rss] {
                    Trace(core::Format("TRSSConnForm: возобновление загрузки РСС %u", rss));
                    if (auto rd = w.lock())
                        rd->FileReconnectHandler();
                });
                std::lock_guard lock(resumeLock_);
                std::erase_if(resumeCalls_, [](const std::shared_ptr<TResumeCall>& c) { return c->Done(); });
                resumeCalls_.push_back(std::move(call));
            }
            break;
        }
    } catch (const std::exception& e) {
        core::DebugWriteLn(core::DebugFile(), -1,
                           core::Format("TRSSConnForm.TCPDataTransportConnectHandler: exception \"%s\"", e.what()), true,
                           true);
    }
}

void TRSSConnForm::TCPDataTransportReceive(TRSSPageTransport& page, TWaitPortThread* reader, uint32_t addr,
                                           uint32_t port, const uint8_t* buf, int len, int& consumed) {
    consumed = len;
    TRoutePtr r = page.FindRSSTableItemByAddr(addr, 0);
    if (auto rd = r ? r->FTCPFileReader.Get() : nullptr) {
        // The connection the bytes came on: the slave's accept serial (the slave thread
        // goes on to accept the next connection when this one ends).
        uint64_t connection = 0;
        if (TTCPIPServerSocket* ds = page.DataSocket())
            if (TTCPIPSlaveServerSocket* s = ds->FindSlave(reader))
                connection = s->ConnectSeq();
        rd->FileWriteHandler(static_cast<int>(r->FRSSNum.load()), reader, connection, buf, len);
        return;
    }
    Trace(core::Format("TRSSConnForm.TCPDataTransportReceiveHandler: %d байт от %8.8x:%4.4x без получателя отброшены",
                       len, addr, port));
}

void TRSSConnForm::ZeroMsgTimerTick() {
    const double now = clock_->NowMs();
    for (int p = 0; p < PageCount(); p += 2) {
        TRSSPageTransport* t = PageTransport(p);
        if (!t || !t->HasDataSocket())
            continue;
        for (const TRoutePtr& r : t->Routes().Snapshot()) {
            auto* tcp = dynamic_cast<TRSSTableTCPItem*>(r.get());
            if (!tcp)
                continue;
            if (tcp->FLastAliveTime < 0)
                tcp->FLastAliveTime = now;
            if (now - tcp->FLastAliveTime > kAliveLimitMs) {
                if (t->CommandConnected(r->FIP, 0)) {
                    Trace(core::Format("TTransportCallbackOwner.ZeroMsgTimerTick: закрываются сокеты с РСС %u",
                                       r->FRSSNum.load()));
                    t->CloseCommandClients(r->FIP, 0, true);
                    t->CloseDataClients(r->FIP);
                }
                continue;
            }
            auto reader = r->FTCPFileReader.Get();
            if (!reader || reader->LastDataWaitRunning())
                continue;
            if (reader->LastDataBlockTime() < 0) {
                reader->SetLastDataBlockTime(now);
            } else if (now - reader->LastDataBlockTime() > kDataLimitMs && t->DataConnected(r->FIP)) {
                Trace(core::Format("TTransportCallbackOwner.ZeroMsgTimerTick: закрывается сокет данных с РСС %u",
                                   r->FRSSNum.load()));
                t->CloseDataClients(r->FIP);
            }
        }
    }
}

void TRSSConnForm::FinalizeTranspotrs() {
    Trace("TRSSConnForm.FinalizeTranspotrs enter");
    for (int i = AdapterCount() - 1; i >= 0; --i) {
        Trace(core::Format("TRSSConnForm.FinalizeTranspotrs start destroy transports %d", 2 * i));
        current_ = 2 * i;
        SaveUseFlags(i);
        StopPage(2 * i);
        StopPage(2 * i + 1);
        SavePageOptions(2 * i);
        SavePageOptions(2 * i + 1);
        Trace(core::Format("TRSSConnForm.FinalizeTranspotrs stop destroy transports %d", 2 * i));
    }
    if (SerialLineSwitch()) {
        serialOpts_.use = serial_ != nullptr;
        serialOpts_.Save();
    }
    StopSerialLine();
    zeroMsgTimer_.stop();
    if (windowRect_)
        SaveWindowRect(windowRect_());
    Trace("TRSSConnForm.FinalizeTranspotrs destroy all transports");
    emit PagesChanged();
}

QRect TRSSConnForm::ClampToScreen(QRect r, const QSize& screen) {
    int left = std::max(0, std::min(r.left(), screen.width() - r.width()));
    int top = std::max(0, std::min(r.top(), screen.height() - r.height()));
    const int width = std::min(r.width(), screen.width() - left);
    const int height = std::min(r.height(), screen.height() - top);
    return QRect(left, top, width, height);
}

QRect TRSSConnForm::LoadWindowRect(const QRect& fallback, const QSize& screen) const {
    platform::RegistryKey reg(core::kKeyZelvo);
    const QRect r(reg.ReadInteger(kSection, "Zelvo41Eth_ConnLeft", fallback.left()),
                  reg.ReadInteger(kSection, "Zelvo41Eth_ConnTop", fallback.top()),
                  reg.ReadInteger(kSection, "Zelvo41Eth_ConnWidth", fallback.width()),
                  reg.ReadInteger(kSection, "Zelvo41Eth_ConnHeight", fallback.height()));
    return ClampToScreen(r, screen);
}

void TRSSConnForm::SaveWindowRect(const QRect& r) const {
    platform::RegistryKey reg(core::kKeyZelvo);
    reg.WriteInteger(kSection, "Zelvo41Eth_ConnLeft", r.left());
    reg.WriteInteger(kSection, "Zelvo41Eth_ConnTop", r.top());
    reg.WriteInteger(kSection, "Zelvo41Eth_ConnWidth", r.width());
    reg.WriteInteger(kSection, "Zelvo41Eth_ConnHeight", r.height());
    reg.Flush();
}

TRSSConnForm* RSSConnForm() { return gForm.load(); }

TRSSAbstractTransport* GetRSSTransport(uint32_t rss) {
    TRSSConnForm* f = RSSConnForm();
    return f ? f->GetTransport(rss) : nullptr;
}

bool IsRSSOverTCP(uint32_t rss) {
    TRSSConnForm* f = RSSConnForm();
    return f && f->IsRSSOverTCP(rss);
}

QString RSSTransportName(uint32_t rss) { return IsRSSOverTCP(rss) ? "TCP" : "UDP"; }

}  // namespace zlink
