#pragma once
// The message transport over one port: a sender thread with one message in flight, receipts,
// repeats with the repeat bit, waits that adapt to the link, the receive path in the port's
// reader thread, and a message-handler thread that delivers received messages. Slave
// transports share their master's port so that each peer has its own message in flight.

#include "link/transport/packet_record.h"
#include "link/transport/port_abstract.h"
#include "link/transport/transport_clock.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

namespace zlink {

class TUDPTransport;
class TMsgHandler;

using TRecAnsHandler = std::function<void(TWaitPortThread* reader, const TPacketRecord& rec, int len)>;
using TRecMsgHandler = std::function<void(TMsgHandler* handler, bool noReceipt, const TPacketRecord& rec, int len)>;
using TTranspHandler =
    std::function<void(TUDPTransport* transport, TUDPTransport* sender, const TPacketRecord& rec, int len)>;
using TBeforeSendHandler = std::function<void(TUDPTransport* transport, bool noReceipt)>;
using TShowOutHandler =
    std::function<void(TUDPTransport* transport, uint32_t addr, uint32_t port, const uint8_t* packet, int size)>;
using TShowInHandler =
    std::function<void(TWaitPortThread* reader, uint32_t addr, uint32_t port, const uint8_t* packet, int size)>;
using TModemTextHandler = std::function<void(const std::string& text)>;
// Picks the transport a received buffer belongs to; none keeps the master.
using TSelectTransportHandler = std::function<std::shared_ptr<TUDPTransport>(
    TUDPTransport* master, TWaitPortThread* reader, uint32_t addr, uint32_t port, const uint8_t* buf, int len)>;

// The message that follows a confirmed one at once, sent by the reader thread that took the
// receipt (a block loop asks for its next block without a hand-off to the sender thread).
class TFollowOn {
public:
    // Puts the message in flight in place of the confirmed one, to the same destination, and
    // sends it from this thread; at most once. False when it did not go in flight (a kind
    // without receipt, the transport cancelled or ending): the confirmed message then ends
    // as usual. A failed send is in flight and is reported failed by the sender.
    bool Send(uint16_t command, int kind, int len, const uint8_t* data, int extraWait);
    bool Sent() const { return sent_; }

private:
    friend class TUDPTransport;
    TFollowOn(TUDPTransport* t, uint64_t gen) : t_(t), gen_(gen) {}
    TUDPTransport* t_;
    uint64_t gen_;
    bool sent_ = false;
};
// Called in the reader thread with the receipt or answer that confirms the message in flight,
// before the answer handler: true when it took the answer (the answer handler is then not
// called). When it sent a follow-on, the confirmed message has no delivery report of its own
// and the sender is not woken: the follow-on is the message in flight, with its own repeats
// and time-outs.
using TChainHandler = std::function<bool(TWaitPortThread* reader, const TPacketRecord& rec, int len, TFollowOn& next)>;

struct THandlerSet {
    TRecAnsHandler recAns;
    TRecMsgHandler recMsg;
    TTranspHandler transp;
    TBeforeSendHandler beforeSend;
    TChainHandler chain;
};

// Port kinds of the creation call.
enum TPortKind : int { pkUDP = 0, pkTCPServer = 1, pkTCPClient = 2, pkCom = 3, pkRadio = 4, pkModem = 5 };

// Serial, radio and modem ports are made by their own module (port_serial.h); a maker
// registered here for their kind takes its place.
using TPortFactory = std::function<std::unique_ptr<TUDPAbstractSocket>(
    QObject* control, uint32_t port, const uint8_t* params, int size, bool bcFlag, uint32_t bcPort)>;
void RegisterPortFactory(int kind, TPortFactory factory);
// Makes and opens the port of a kind; raises EUDPSocketError.
std::unique_ptr<TUDPAbstractSocket> CreatePort(QObject* control, int kind, uint32_t port, const uint8_t* params,
                                               int size, bool bcFlag, uint32_t bcPort);

struct TMsgHandlerItem {
    bool raw = false;  // a TCP chunk
    bool noReceipt = false;
    TPacketRecord rec;
    int recLen = 0;
    TRecMsgHandler handler;
};

class TMsgHandler : public core::TThreadPublicSync {
public:
    static constexpr size_t kCapacity = 1048576;
    // How long a delivered message is remembered so that its late repeats are recognised.
    static constexpr double kMemoryMs = 5000.0;
    // Remembered messages are bounded; past this the oldest are forgotten first.
    static constexpr size_t kMaxRemembered = 65536;

    TMsgHandler(QObject* control, std::shared_ptr<TTransportClock> clock);
    ~TMsgHandler() override;

    // The large entry: a received message with its peer.
    bool AddMessage(uint32_t addr, uint32_t port, TRecMsgHandler handler, bool noReceipt, int len,
                    const uint8_t* packet);
    // The small entry; false when the item was refused (purging, full) or is a repeat.
    bool AddItem(TMsgHandlerItem item);
    void Stop();
    size_t Undelivered() const;
    size_t Remembered() const;

protected:
    void Execute() override;

private:
    struct Memory {
        int pending = 0;
        double delivered = -1;
    };
    static uint64_t KeyOf(const TMsgHandlerItem& item);
    void ForgetOld(double now);  // lock held

    std::shared_ptr<TTransportClock> clock_;
    mutable std::mutex lock_;
    TCountSignal signal_;
    std::deque<TMsgHandlerItem> pending_;
    std::unordered_map<uint64_t, Memory> memory_;
    std::deque<std::pair<uint64_t, double>> deliveredOrder_;
    std::atomic<bool> purging_{false};
    // The thread starts with the first message: a transport that never receives one (a
    // recorder's UDP route that only a TCP connection ever used) holds no thread.
    bool started_ = false;  // under lock_
};

struct TTransportCounters {
    std::atomic<uint32_t> messagesSent{0};
    std::atomic<uint32_t> repeatsSent{0};
    std::atomic<uint32_t> answersSent{0};
    std::atomic<uint32_t> receiptsSent{0};
    std::atomic<uint32_t> messagesReceived{0};
    std::atomic<uint32_t> receiptsReceived{0};
    void Clear() {
        messagesSent = 0;
        repeatsSent = 0;
        answersSent = 0;
        receiptsSent = 0;
        messagesReceived = 0;
        receiptsReceived = 0;
    }
};

class TUDPTransport : public core::TThreadPublicSync {
public:
    // A transport with a port of its own of the given kind; raises EUDPSocketError when the
    // port cannot be made. The creator sets the callbacks, then calls Resume.
    TUDPTransport(QObject* control, int kind, uint32_t port, bool bcFlag, uint32_t bcPort, const uint8_t* params,
                  int size, std::shared_ptr<TTransportClock> clock = nullptr);
    // Over a port made elsewhere (already open).
    TUDPTransport(QObject* control, std::unique_ptr<TUDPAbstractSocket> port, bool bcFlag, uint32_t bcPort,
                  std::shared_ptr<TTransportClock> clock = nullptr);
    ~TUDPTransport() override;

    // Lets the sender thread run. It starts with the first message queued, so a transport
    // that never sends (a UDP route that only a TCP connection ever used) holds no thread.
    void Resume();

    bool TransportUDP(uint32_t addr, uint32_t port, uint16_t command, int kind, int len, const uint8_t* data,
                      int extraWait);
    bool StrmTransportUDP(uint32_t addr, uint32_t port, uint16_t command, int kind, int len, uint16_t blockLow,
                          uint16_t blockHigh, const uint8_t* data, int extraWait);
    bool ClientAnswer(uint32_t addr, uint32_t port, uint8_t id, uint8_t flags, int len, const uint8_t* data);
    bool StrmClientAnswer(uint32_t addr, uint32_t port, uint8_t id, uint8_t flags, int len, int32_t blockLow,
                          int32_t blockHigh, const uint8_t* data);

    bool WaitIdle(int n);
    // Busy-waits (yielding) until idle or the real time runs out; for tests and tools.
    bool WaitIdleFor(int ms);
    // Waits at most us real microseconds for the message in flight to end: a short watch of
    // the flag, then a sleep on the idle signal the sender gives when it clears busy.
    bool WaitIdleUs(int us);
    void TerminateTransport();
    void CancelTransport(uint32_t addr, uint32_t port);
    void SetWaitFactor(int factor);
    int WaitFactor() const { return waitFactor_.load(); }
    int BaseWait() const;
    int TriesCount() const { return 6 * triesUnit_; }
    int LinkQuality() const;
    bool Busy() const { return busy_.load(); }
    double TimeMult() const;
    void SetTimeMult(double m);
    bool Adaptive() const { return adaptive_.load(); }
    void SetAdaptive(bool on) { adaptive_.store(on); }
    bool Tracing() const { return tracing_.load(); }
    void SetTracing(bool on) { tracing_.store(on); }
    double LossAverage() const;
    uint8_t CurrentID() const { return curId_.load(); }
    // Tests: start the identifier counter at a known value.
    void SetCurrentID(uint8_t id) { curId_.store(id); }

    TUDPAbstractSocket* Port() const { return port_; }
    bool IsSlave() const { return master_ != nullptr; }
    TUDPTransport* Master() const { return master_; }
    bool IsTcp() const { return port_ && port_->IsTcp(); }
    QObject* ControlWindow() const { return control_; }
    TTransportCounters& Counters() { return counters_; }
    TMsgHandler* MsgHandler() const { return msgHandler_.get(); }
    std::shared_ptr<TTransportClock> Clock() const { return clock_; }

    void SetMessageSet(THandlerSet set);
    void SetStreamSet(THandlerSet set);
    THandlerSet MessageSet() const;
    void SetShowOut(TShowOutHandler h);
    void SetShowIn(TShowInHandler h);
    void SetModemText(TModemTextHandler h);
    void SetSelectTransport(TSelectTransportHandler h);
    void SetDialString(const std::string& s);

    // The receive path, called by the port's reader thread (public for the fuzz target).
    void DoOnUDPReceive(TWaitPortThread* reader, uint32_t addr, uint32_t port, uint8_t* buf, int len,
                        int& consumed);

protected:
    explicit TUDPTransport(TUDPTransport* master);
    void Execute() override;

private:
    friend class TFollowOn;
    void Init();
    bool SendFollowOn(uint64_t gen, uint16_t command, int kind, int len, const uint8_t* data, int extraWait);
    bool NoReceiptFor(const TPacketRecord& out, int extraWait, bool stream) const;
    // The base wait of a message taken now (the adaptive rule of a new message applied).
    int TakeBaseWaitLocked();
    // The loss average and the adaptive time factor after a message ended (lock held).
    void AccountLocked(int lostIndex, double sendTime, double recvTime, int extra);
    // The port's receive handler and text hook lead here.
    void WirePort();
    void ReceiveOn(TWaitPortThread* reader, uint32_t addr, uint32_t port, uint8_t* buf, int len, bool bcSource);
    // A snapshot of the handlers: one reference count instead of four function copies per
    // packet.
    std::shared_ptr<const THandlerSet> SetFor(bool stream) const;
    void ShowOut(TUDPTransport* t, uint32_t addr, uint32_t port, const uint8_t* p, int size);
    void ShowIn(TWaitPortThread* r, uint32_t addr, uint32_t port, const uint8_t* p, int size);
    bool StrmTcpSend(uint32_t addr, uint32_t port, int len, const uint8_t* data);
    TUDPAbstractSocket* OwnedPort() const { return ownedPort_.get(); }

    QObject* control_;
    bool bcFlag_ = false;
    uint32_t bcPort_ = 0;
    std::unique_ptr<TUDPAbstractSocket> ownedPort_;
    TUDPAbstractSocket* port_ = nullptr;
    TUDPTransport* master_ = nullptr;
    std::shared_ptr<TTransportClock> clock_;
    // The sender watches both events for a moment before it sleeps: a receipt on loopback or
    // a caller that queues the next message at once then needs no wake-up of the sender.
    static constexpr int kHandOffSpinUs = 300;
    TSignal outEvent_{kHandOffSpinUs};
    TSignal inEvent_{kHandOffSpinUs};
    // Locks. stateLock_ guards the message in flight and what the sender, the reader and
    // the callers share about it: out_, extraWait_, streamInFlight_, confirmed_, timeMult_,
    // lossAvg_, counters_ and the repeat filter (haveLast_, lastAddr_, lastPort_, lastFlags_,
    // lastId_), and what a follow-on changes behind the sender's back (gen_ .. followOnFailed_,
    // and the port's send of a follow-on); busy_ is set under it so that two senders cannot
    // both take the link. cbLock_
    // guards the handler sets and the display and dial handlers (msgSet_ .. dialString_).
    // idleLock_ only pairs idleCv_ with busy_. Order: stateLock_, then the port's send lock,
    // then cbLock_ (each may be taken while the ones before it are held, never the reverse);
    // cbLock_ is only held to copy a handler, never while one runs; idleLock_ is taken alone. Members set before the threads start
    // (control_, bcFlag_, bcPort_, port_, master_, clock_, triesUnit_) need no lock; the rest
    // that several threads read without a lock are atomics: waitFactor_, adaptive_, busy_,
    // cancel_, curId_, tracing_, senderStarted_.
    std::atomic<int> waitFactor_{1};
    double timeMult_ = 1.0;
    std::atomic<bool> adaptive_{false};
    int triesUnit_ = 1;
    std::atomic<bool> busy_{false};
    // The idle signal: notified after busy is cleared, for callers that sleep until then.
    std::mutex idleLock_;
    std::condition_variable idleCv_;
    mutable std::mutex stateLock_;
    std::atomic<bool> cancel_{false};
    int extraWait_ = 0;
    TPacketRecord out_;
    std::atomic<uint8_t> curId_{0};
    bool streamInFlight_ = false;
    // The message in flight has had its receipt; later copies are duplicates.
    bool confirmed_ = false;
    // The message in flight as far as a follow-on may have replaced it behind the sender's
    // back: a count of follow-ons, the try of its last send, the time of its first send and
    // of its last, and its base wait (doubled by time-outs). lateWait_: the sender waits for
    // the reader to finish with a receipt, so a follow-on must wake it; followOnFailed_: a
    // follow-on could not be sent.
    uint64_t gen_ = 0;
    int tryIndex_ = 0;
    double sendTime_ = -1;
    double lastSendTime_ = -1;
    int waitBase_ = 0;
    bool lateWait_ = false;
    bool followOnFailed_ = false;
    // The reader is done with the receipt of the message in flight (its answer handler has
    // run and no follow-on went out): the message has ended well.
    bool answered_ = false;
    // The last message received from a peer, for the repeat filter.
    bool haveLast_ = false;
    uint32_t lastAddr_ = 0;
    uint32_t lastPort_ = 0;
    uint8_t lastFlags_ = 0;
    uint8_t lastId_ = 0;
    std::unique_ptr<TMsgHandler> msgHandler_;
    mutable std::mutex cbLock_;
    std::shared_ptr<const THandlerSet> msgSet_ = std::make_shared<const THandlerSet>();
    std::shared_ptr<const THandlerSet> strmSet_ = std::make_shared<const THandlerSet>();
    TShowOutHandler showOut_;
    std::atomic<bool> showOn_{false};  // a show-out handler is set
    TShowInHandler showIn_;
    TModemTextHandler modemText_;
    TSelectTransportHandler select_;
    std::string dialString_;
    std::atomic<bool> tracing_{false};
    TTransportCounters counters_;
    double lossAvg_ = 0.0;
    void StartSender();
    std::mutex startLock_;
    bool armed_ = false;  // under startLock_
    std::atomic<bool> senderStarted_{false};
};

class TUDPSlaveTransport : public TUDPTransport {
public:
    explicit TUDPSlaveTransport(TUDPTransport* master) : TUDPTransport(master) {}
};

// A transport start failed (no sockets, a port that cannot be opened): the program installs
// the handler that restarts it as a viewer.
void SetTransportStartFailedHandler(std::function<void(const QString& error)> handler);
// Calls the installed handler; returns false when none is installed.
bool TransportStartFailed(const QString& error);

// Trace level of the transport module: 4 with the switch "4", else -1.
int TransportTraceLevel();

}  // namespace zlink
