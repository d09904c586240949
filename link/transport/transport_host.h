#pragma once
// The transport host: one transport with a client interface in front of it. Windows register
// as clients with a command range and four handlers, send through their client record, wait,
// cancel and temporarily replace their handlers. Every further UDP client gets a slave
// transport of its own, and the host picks the slave an incoming packet belongs to. The
// host also keeps the trace lines and statistics its window shows; the window itself
// (transport_host_window.h) is a thin form over this class.

#include "link/transport/transport_engine.h"

#include <QObject>
#include <QString>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zlink {

class TUDPDebugWin;

// The part of a client's handler set that push/pop exchange.
struct TClientHandlers {
    THandlerSet handlers;
    uint16_t rangeLow = 0;
    uint16_t rangeHigh = 0xFFFF;
    bool allAddresses = false;
};

class TClientDescription : public std::enable_shared_from_this<TClientDescription> {
public:
    TClientDescription(TUDPDebugWin* host, QObject* key, std::string name);
    ~TClientDescription();

    TUDPDebugWin* Host() const { return host_; }
    QObject* Key() const { return key_; }
    const std::string& Name() const { return name_; }
    TUDPTransport* Transport() const { return transport_; }
    bool OwnsSlave() const { return slave_ != nullptr; }
    std::shared_ptr<TUDPTransport> Slave() const { return slave_; }

    uint32_t IP() const { return ip_.load(); }
    uint32_t PeerPort() const { return port_.load(); }
    std::string GetIPText() const;
    void SetIPText(const std::string& dotted);
    void SetIP(uint32_t addr);
    void SetPort(uint32_t port);
    // "%8.8x %8.8x (%8.8x:%4.4x)" (form, transport, IPv4, port), then " (%s)" with the name.
    std::string ListLine() const;

    bool SendMsg(uint16_t command, int kind, int len, const uint8_t* data, int extraWait);
    bool WaitIdle(int n);
    bool WaitIdleThenSend(int tries, uint16_t command, int kind, int len, const uint8_t* data);
    void Cancel(uint32_t addr, uint32_t port);
    bool PushHandlers(const TClientHandlers& set, QObject* owner);
    bool PopHandlers();
    TClientHandlers Current() const;
    // The same as one shared copy: the transport's callbacks take it once per packet
    // instead of copying four handlers each time.
    std::shared_ptr<const TClientHandlers> CurrentShared() const;
    void SetAllAddresses(bool on);

    // The transport's callbacks land here.
    void DoAnswer(TWaitPortThread* reader, const TPacketRecord& rec, int len);
    void DoMessage(TMsgHandler* handler, bool noReceipt, const TPacketRecord& rec, int len);
    void DoTransp(TUDPTransport* transport, TUDPTransport* sender, const TPacketRecord& rec, int len);
    void DoBeforeSend(TUDPTransport* transport, bool noReceipt);
    bool DoChain(TWaitPortThread* reader, const TPacketRecord& rec, int len, TFollowOn& next);

private:
    friend class TUDPDebugWin;
    TUDPDebugWin* host_;
    QObject* key_;
    std::string name_;
    std::atomic<uint32_t> ip_{0};
    std::atomic<uint32_t> port_{0};
    TUDPTransport* transport_ = nullptr;
    std::shared_ptr<TUDPTransport> slave_;
    mutable std::mutex lock_;
    TClientHandlers current_;
    mutable std::shared_ptr<const TClientHandlers> currentShared_;  // none after a change
    TClientHandlers saved_;
    QObject* savedOwner_ = nullptr;
};

// The memos of the window: the five message lines and the packet, modem pages.
enum TMemo : int { mOutMessages = 0, mOutAnswers, mTransport, mAnswers, mMessages, mPacketOut, mPacketIn, mModem,
                   mMemoCount };

class TInOutStringsThread : public core::TThreadPublicSync {
public:
    static constexpr size_t kCapacity = 512;
    explicit TInOutStringsThread(TUDPDebugWin* host);
    ~TInOutStringsThread() override;
    // Drops the oldest line when full.
    void Add(std::string line, TMemo memo);
    size_t Queued() const;
    void Stop();

protected:
    void Execute() override;

private:
    TUDPDebugWin* host_;
    mutable std::mutex lock_;
    std::deque<std::pair<std::string, TMemo>> lines_;
    TCountSignal signal_;
};

struct TTraceOptions {
    bool messageTrace = false;
    // out messages, out answers, transport, answers, messages
    std::array<bool, 5> messageBoxes{};
    bool packetTrace = false;
    // out: Msg, AnsEmpty, AnsFull; in: Msg, AnsEmpty, AnsFull
    std::array<bool, 6> packetBoxes{};
    bool time = false;
};

class TUDPDebugWin : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMemoLines = 513;
    using TLineHook = std::function<std::string(const TClientDescription& client, const TPacketRecord& rec)>;

    // kind, port, broadcast-port setting and parameters as for the transport. A transport
    // that cannot start is reported to the start-failed handler (the program restarts as a
    // viewer); StartError() then holds the text and Transport() is none.
    TUDPDebugWin(QObject* owner, int kind, uint32_t port, bool bcFlag, uint32_t bcPort, const uint8_t* params,
                 int size, std::shared_ptr<TTransportClock> clock = nullptr);
    // Over a port the caller opened (its failures are the caller's to report): the serial
    // line of the connection window, which must not restart the program when its line is
    // missing.
    TUDPDebugWin(QObject* owner, std::unique_ptr<TUDPAbstractSocket> port, bool bcFlag, uint32_t bcPort,
                 std::shared_ptr<TTransportClock> clock = nullptr);
    ~TUDPDebugWin() override;

    TUDPTransport* Transport() const { return transport_.get(); }
    const QString& StartError() const { return startError_; }
    TClientDescription* DefaultClient() const { return defaultClient_; }

    TClientDescription* RegisterClient(QObject* form, uint16_t rangeLow, THandlerSet handlers, uint16_t rangeHigh,
                                       const std::string& name);
    void UnregisterClient(QObject* form);
    int GetClientCount() const;
    TClientDescription* FindClient(QObject* form) const;
    TClientDescription* GetClient(int index) const;
    std::vector<std::string> ClientLines() const;

    std::shared_ptr<TUDPTransport> SelectTransport(TUDPTransport* master, TWaitPortThread* reader, uint32_t addr,
                                                   uint32_t port);

    // Trace switches of the window's check boxes; turning a trace on with none of its boxes
    // ticked ticks them all.
    void SetTraceOptions(TTraceOptions o);
    TTraceOptions TraceOptions() const;
    void SetLineHooks(TLineHook outMsg, TLineHook delivery, TLineHook message, TLineHook answer);

    bool Forwarding() const { return forwarding_.load(); }
    // The test sends of the packet page, to the default client's address.
    bool SendTest0(bool withReceipt);
    bool TestArrayStep(bool withReceipt);  // one send of the array test; false ends the test
    static std::vector<uint8_t> TestArray();

    std::string StatisticsText() const;
    void ClearStatistics();
    bool SaveMemo(TMemo memo, const QString& folder = QString()) const;

    void SetDialNumber(const std::string& number, int mode);
    std::string DialCommand() const;

    // GUI thread: the memo lines as the window shows them.
    std::vector<std::string> MemoLines(TMemo memo) const;
    void ClearMemo(TMemo memo);
    TInOutStringsThread* LineThread() const { return lines_.get(); }

    // Any thread: queue a trace line.
    void AddLine(std::string line, TMemo memo);
    // GUI thread: the trace thread's hand-off.
    void ShowLine(const std::string& line, TMemo memo);

    // Packet trace lines of the transport's show-out and show-in.
    void ShowPacket(bool out, uint32_t addr, uint32_t port, const uint8_t* packet, int size);
    std::string PacketLine(uint32_t addr, uint32_t port, const uint8_t* packet, int size) const;
    bool IsIPPort() const { return transport_ && transport_->Port() && transport_->Port()->IsIP(); }

    // Parts of the client dispatchers that need the host.
    bool MessageTraceOn(int box) const;
    std::shared_ptr<TClientDescription> MessageTarget(TClientDescription* arrived);
    void SetForwarding(bool on) { forwarding_.store(on); }
    const TLineHook& Hook(int which) const { return hooks_[which]; }
    static std::string HexDump(const uint8_t* data, int n);

signals:
    void MemoChanged(int memo);
    void ClientsChanged();

private:
    void Start(const std::function<std::unique_ptr<TUDPTransport>()>& make, bool reportFailure);
    void Wire(TUDPTransport* t, const std::shared_ptr<TClientDescription>& client, bool master);
    std::shared_ptr<TClientDescription> SharedOf(const TClientDescription* c) const;

    std::unique_ptr<TUDPTransport> transport_;
    QString startError_;
    TClientDescription* defaultClient_ = nullptr;
    std::atomic<bool> forwarding_{true};
    std::array<TLineHook, 4> hooks_;
    std::unique_ptr<TInOutStringsThread> lines_;
    mutable std::mutex clientsLock_;
    std::vector<std::shared_ptr<TClientDescription>> clients_;
    mutable std::mutex optLock_;
    TTraceOptions opts_;
    std::array<std::deque<std::string>, mMemoCount> memos_;
    std::string dialNumber_;
    int dialMode_ = 0;
};

}  // namespace zlink
