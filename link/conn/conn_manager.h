#pragma once
// The connection window's state and rules without any window: per Ethernet adapter a TCP
// page (the PC is the server recorders call, command port 32540, data port 32539) and a UDP
// page (port 32538), each holding a transport host while in use; the routing of recorder
// numbers to pages; the data-socket events; the keepalive supervision; starting the pages
// from the saved flags and closing them. The thin Qt window (conn_window.h) shows it.

#include "link/conn/conn_dispatch.h"
#include "link/conn/conn_routes.h"
#include "link/conn/conn_serial_line.h"
#include "link/conn/options_panel.h"
#include "link/transport/port_adapters.h"
#include "link/transport/port_ip.h"
#include "link/transport/transport_host.h"

#include <QObject>
#include <atomic>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zlink {

class TRSSConnForm;

constexpr uint32_t kPCUdpPort = 32538;
constexpr uint32_t kRecorderUdpPort = 32794;
constexpr uint32_t kPCCommandPort = 32540;
constexpr uint32_t kPCDataPort = 32539;
constexpr int kTcpBacklog = 25;
constexpr const char* kDefaultRecorderAddr = "10.0.0.200";
// Supervision: silence on the command connection, and a file transfer without data.
constexpr double kAliveLimitMs = 3.5 * 60 * 1000;
constexpr double kDataLimitMs = 100 * 1000;
constexpr int kZeroMsgIntervalMs = 10000;
// A download whose data connection dropped while data were missing resumes this long after
// the first loss (window clock).
constexpr int kResumeDelayMs = 150000;

// The transport of a page in use: the transport host over its port, and on TCP the data
// socket. Built by the connection window.
class TRSSPageTransport : public TRSSAbstractTransport {
public:
    // Raises EUDPSocketError when a port cannot be opened.
    TRSSPageTransport(TRSSConnForm& form, bool tcp, int tag, uint32_t adapterAddr, uint32_t adapterMask,
                      bool oldVer);
    // The serial line; raises EUDPSocketError when its port cannot be opened.
    TRSSPageTransport(TRSSConnForm& form, const TSerialLineOptions& line);
    ~TRSSPageTransport() override;
    bool IsSerialLine() const override { return serial_; }

    TUDPDebugWin* Host() const { return host_.get(); }
    TTCPIPServerSocket* CommandSocket() const;
    TTCPIPServerSocket* DataSocket() const { return data_.get(); }
    uint32_t OwnPort() const { return ownPort_; }

    bool SendAnswer(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    bool SendCommand(TRSSTableAbstractItem& route, uint16_t command, int kind, const uint8_t* data,
                     int len) override;
    int CloseCommandClients(uint32_t addr, uint32_t port, bool all) override;
    int CloseDataClients(uint32_t addr) override;
    void AdmitCommandClient(uint32_t addr, uint32_t port) override;
    bool CommandConnected(uint32_t addr, uint32_t port) const override;
    bool DataConnected(uint32_t addr) const override;
    bool HasDataSocket() const override { return data_ != nullptr; }
    bool OwnsThread(const core::TThreadPublicSync* thread) const override;
    int LinkQuality() const override;

    void OnRouteCreated(TRSSTableAbstractItem& route) override;
    void OnRouteAddress(TRSSTableAbstractItem& route, bool portGiven) override;
    void OnRouteRemoved(TRSSTableAbstractItem& route) override;

    // The TCP connect hook of the main window (stored per transport). The GUI thread sets it
    // while the transport's reader threads may already be calling it, so it is copied under a
    // lock on both sides.
    void SetConnectHook(TConnectHandler hook);
    TConnectHandler ConnectHook() const;
    // Clock time of each open data connection, by peer address and port.
    double DataConnTimeOf(uint32_t addr, uint32_t port);

    // Handler calls of the page's threads that may wait for the GUI thread. Stopping a page
    // refuses new ones and lets the GUI thread run until those under way have ended, so the
    // page's threads can be joined without waiting for a hand-off that cannot run.
    bool EnterHandler();
    void LeaveHandler() { --inFlight_; }
    void Drain();

private:
    friend class TRSSConnForm;
    TRSSConnForm& form_;
    std::unique_ptr<TUDPDebugWin> host_;
    std::unique_ptr<TTCPIPServerSocket> data_;
    std::unique_ptr<QObject> clientKey_;
    TClientDescription* client_ = nullptr;
    uint32_t ownPort_ = 0;
    // dataLock_ guards dataConns_ (the data port's reader threads and the supervision in the
    // GUI thread); it is taken alone, never while a route table's lock is held. The handler
    // count inFlight_ and closing_ are atomics: transport threads enter and leave handlers
    // while the GUI thread drains them.
    std::mutex dataLock_;
    std::map<uint64_t, double> dataConns_;
    mutable std::mutex hookLock_;
    TConnectHandler connectHook_;
    std::atomic<int> inFlight_{0};
    std::atomic<bool> closing_{false};
    bool serial_ = false;
};

struct TConnFormOptions {
    TEnumAdaptersFn enumAdapters;                 // none: the adapter library
    std::shared_ptr<TTransportClock> clock;       // none: the system clock
    std::function<void(const QString&)> message;  // message boxes; none: traced only
    bool startTimer = true;                       // run the supervision on a QTimer
    // Time within which a TCP connection must show a recorder (real time; tests shorten it).
    int vettingLimitMs = kVettingLimitMs;
    int dataSlaves = kTcpBacklog;                 // slaves of the data port (tests force one)
    // Whether the operator configured the recorder number; called on the TCP ports'
    // threads. When every connection of a port is taken and another waits, the silent
    // connection of a number not configured goes first to make room for it: a configured
    // recorder always gets its connection. None: every number the settings know counts.
    std::function<bool(int rss)> configured;
};

class TResumeCall;

class TRSSConnForm : public QObject, public IConnRouter {
    Q_OBJECT
public:
    explicit TRSSConnForm(TConnFormOptions options = {}, QObject* parent = nullptr);
    ~TRSSConnForm() override;

    // Reads the adapters, builds the pages and starts them from the saved flags (adapter 0
    // when none was saved). False when there is no adapter list.
    bool FormCreate();
    // The same again: new adapters get pages, every adapter restarts from the saved flags.
    bool RefreshAdapters() { return FormCreate(); }

    TRSSConnDispatch& Dispatch() { return dispatch_; }
    std::shared_ptr<TTransportClock> Clock() const { return clock_; }
    int VettingLimitMs() const { return opts_.vettingLimitMs; }
    // Whether a TCP connection from addr (and port when not 0) speaks for a configured
    // recorder: its route has that address (and port). Any thread.
    bool KeepsConnection(const TRSSAbstractTransport& page, uint32_t addr, uint32_t port) const;
    int DataSlaves() const { return opts_.dataSlaves; }

    // Adapters of the selector and their pages.
    int AdapterCount() const { return static_cast<int>(adapters_.size()); }
    QString AdapterText(int n) const;
    std::string GetAdapterIP(int n) const;
    uint32_t GetAdapterIPValue(int n) const { return ParseIPv4(GetAdapterIP(n)); }
    std::string GetAdapterMask(int n) const;
    uint32_t GetAdapterMaskValue(int n) const { return ParseIPv4(GetAdapterMask(n)); }
    std::shared_ptr<TIPAdapterInfo> GetAdapterInfo(const TRSSAbstractTransport* transport) const;
    int PageCount() const { return static_cast<int>(pages_.size()); }
    bool PageInUse(int page) const;
    QString PageCaption(int page) const;
    QString ButtonCaption(int page) const;
    TRSSConnToolsState& PageOptions(int page) { return pages_[static_cast<size_t>(page)].options; }
    TRSSPageTransport* PageTransport(int page) const;
    int CurrentPage() const { return current_; }
    void SetCurrentPage(int page);

    // The apply button on a page: stops a page in use, else starts it (stopping its sibling
    // in old-firmware mode). Returns whether the page is in use afterwards.
    bool ApplyPage(int page);
    // Selects the UDP page of adapter n and brings it into use; -1 outside the list.
    int UseAdapterUDP(int n);

    TRSSAbstractTransport* GetUDPTransportByAddr(uint32_t addr);
    TRSSAbstractTransport* GetUDPTransportByIP(const std::string& dotted) { return GetUDPTransportByAddr(ParseIPv4(dotted)); }
    TRSSAbstractTransport* TCPTransportByAddr(uint32_t addr) override;
    TRSSAbstractTransport* GetUDPTransport(uint32_t rss) override;
    TRSSAbstractTransport* GetUDPTransportForPeer(uint32_t rss) override;
    // GUI thread: also drops a UDP route of the recorder on the same adapter.
    TRSSAbstractTransport* GetTCPTransport(uint32_t rss) override;
    TRSSAbstractTransport* GetTransport(uint32_t rss);
    QObject* SyncControl() override { return this; }
    bool IsRSSOverTCP(uint32_t rss);
    QString RSSTransportName(uint32_t rss) { return IsRSSOverTCP(rss) ? "TCP" : "UDP"; }

    bool TCPTransportConnected(TRSSAbstractTransport* t, uint32_t rss, uint32_t* addr = nullptr,
                               uint32_t* port = nullptr) const;
    bool DataSocketConnected(TRSSAbstractTransport* t, uint32_t rss, int64_t addr = -1) const;
    std::shared_ptr<ITCPFileReader> GetRSSTCPFileReader(TRSSAbstractTransport* t, uint32_t rss) const;

    void SetOnConnectHandler(TConnectHandler hook);
    int GetMinLinkQuality() const;

    // One tick of the keepalive supervision (GUI thread; the timer calls it every 10 s).
    void ZeroMsgTimerTick();
    bool ZeroMsgTimerActive() const { return zeroMsgEnabled_; }

    // Saves the use flags and options and stops every page, last adapter first.
    void FinalizeTranspotrs();

    // ---- the serial line (with the switch "SerialLine") ----
    // Opens the line with these settings, closing one in use first. When its port cannot be
    // opened the message is shown and false returned; the program goes on without it.
    bool UseSerialLine(const TSerialLineOptions& options);
    void StopSerialLine();
    TRSSPageTransport* SerialLine() const { return serial_.get(); }
    // The settings the line uses or last used (read at the first FormCreate).
    const TSerialLineOptions& SerialLineOptions() const { return serialOpts_; }

    // The window's saved position, clamped to the screen.
    static QRect ClampToScreen(QRect r, const QSize& screen);
    QRect LoadWindowRect(const QRect& fallback, const QSize& screen) const;
    void SaveWindowRect(const QRect& r) const;
    // The window's geometry, written by FinalizeTranspotrs; none while no window shows it.
    void SetWindowRectProvider(std::function<QRect()> provider) { windowRect_ = std::move(provider); }

    // The data socket's events (public for the page transports).
    void TCPDataTransportConnect(TRSSPageTransport& page, TWaitPortThread* reader, uint32_t la, uint32_t lp,
                                 uint32_t pa, uint32_t pp, bool connected);
    void TCPDataTransportReceive(TRSSPageTransport& page, TWaitPortThread* reader, uint32_t addr, uint32_t port,
                                 const uint8_t* buf, int len, int& consumed);
    void LocOnConnect(TRSSPageTransport& page, TWaitPortThread* reader, uint32_t la, uint32_t lp, uint32_t pa,
                      uint32_t pp, bool connected);

signals:
    void PagesChanged();

private:
    struct Page {
        std::unique_ptr<TRSSPageTransport> transport;
        // The transport as the ports' threads look it up: set once it is made, cleared
        // before it goes (GUI thread), read from any thread.
        std::atomic<TRSSPageTransport*> live{nullptr};
        TRSSConnToolsState options;
        Page() = default;
        Page(Page&& o) noexcept
            : transport(std::move(o.transport)), live(o.live.load()), options(std::move(o.options)) {}
    };
    QString AdapterKey(int n) const;   // A
    QString PageKey(int page) const;   // P
    void LoadPageOptions(int page);
    void SavePageOptions(int page);
    void SaveUseFlags(int adapter);
    void StopPage(int page);
    // GetUDPTransport; peer: the number comes from a received message (bounded routes).
    TRSSAbstractTransport* UDPTransportFor(uint32_t rss, bool peer);
    bool CreateTransports(int page);
    void StartAdapter(int adapter, bool forced);
    void Message(const QString& text);

    // The window itself is GUI-thread only: the members below need no lock. What transport
    // threads reach is locked where it lives: each route table under its own lock, each
    // page's data connections under the page's dataLock_, the dispatch's handler slots and
    // current message under the dispatch's locks (the message lock, then the slots lock
    // only to copy the handlers, never held while one runs).
    TConnFormOptions opts_;
    std::shared_ptr<TTransportClock> clock_;
    TRSSConnDispatch dispatch_;
    std::vector<TAdapterEntry> adapters_;
    std::vector<Page> pages_;
    int current_ = 0;
    QTimer zeroMsgTimer_;
    bool zeroMsgEnabled_ = false;
    std::function<QRect()> windowRect_;
    // Resumes waiting on the clock; the window ends them before it goes.
    std::mutex resumeLock_;
    std::vector<std::shared_ptr<TResumeCall>> resumeCalls_;
    std::unique_ptr<TRSSPageTransport> serial_;
    TSerialLineOptions serialOpts_;
    bool serialLoaded_ = false;
};

// The connection window of the process (none in viewer mode).
TRSSConnForm* RSSConnForm();
TRSSAbstractTransport* GetRSSTransport(uint32_t rss);
bool IsRSSOverTCP(uint32_t rss);
QString RSSTransportName(uint32_t rss);

}  // namespace zlink
