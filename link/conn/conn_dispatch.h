#pragma once
// The recorder message dispatch of the connection window: the message handlers of the TCP
// transports (chunks cut by the framing, walked frame by frame) and of the UDP routes, and
// the dispatch of every recorder message, by its code, to the handler that a window has
// installed, always in the GUI thread.

#include "link/conn/conn_routes.h"
#include "link/transport/packet_record.h"
#include "link/transport/transport_clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace core {
class TThreadPublicSync;
}

namespace zlink {

// (recorder, message)
using TRSSMsgHandler = std::function<void(int rss, const TRSSMessage& msg)>;
// (recorder, message, messages still waiting in the delivering thread)
using TRSSDirectDataHandler = std::function<void(int rss, const TRSSMessage& msg, uint32_t backlog)>;
// (recorder, drive, directory name, file name, file size, route)
using TRSSFileReadyHandler = std::function<void(int rss, int drive, const QString& dir, const QString& file,
                                                uint32_t size, TRSSTableAbstractItem* route)>;
// (recorder): a UDP route of the recorder has just delivered a message.
using TRSSActivityHandler = std::function<void(int rss)>;
// The command layer's TCP answer handler: one answer frame (code with bit 15 cleared, data
// length, data) of a route; run in the message-handler thread under the message lock.
using TTCPAnswerHandler = std::function<void(core::TThreadPublicSync* thread, TRSSAbstractTransport& transport,
                                             const TRoutePtr& route, const uint8_t* frame, int size)>;

// What the dispatch needs of the connection window's pages.
class IConnRouter {
public:
    virtual ~IConnRouter() = default;
    // The first adapter whose subnet holds the address decides: its TCP page's transport.
    virtual TRSSAbstractTransport* TCPTransportByAddr(uint32_t addr) = 0;
    // The recorder's UDP transport; may create a UDP route (see the connection window).
    virtual TRSSAbstractTransport* GetUDPTransport(uint32_t rss) = 0;
    // The same for a number a received message names: a route it would create for a number
    // the settings do not know is bounded (none when refused).
    virtual TRSSAbstractTransport* GetUDPTransportForPeer(uint32_t rss) { return GetUDPTransport(rss); }
    virtual TRSSAbstractTransport* GetTCPTransport(uint32_t rss) = 0;
    // The GUI-thread object through which steps are handed over when no thread is given.
    virtual QObject* SyncControl() = 0;
};

// Plain 8.3 names only: no path delimiters, "..", NUL or control characters.
bool IsPlainDosName(const QString& name);
// The name of a 12-byte 8.3 record (space padded, cp1251); ok false when it is no plain name
// (an all-blank record gives an empty name and is fine).
QString DosRecordName(const uint8_t* rec12, bool* ok);

class TRSSConnDispatch {
public:
    static constexpr int kMinRSS = 1;
    static constexpr int kMaxRSS = 65501;

    TRSSConnDispatch(IConnRouter& router, std::shared_ptr<TTransportClock> clock = nullptr);
    ~TRSSConnDispatch();

    // Handler slots; an empty function clears. The last caller wins.
    void SetDeviceNumHandler(TRSSMsgHandler h);
    void SetAddressHandler(TRSSMsgHandler h);
    void SetAlarmHandler(TRSSMsgHandler h);
    void SetDirectDataHandler(TRSSDirectDataHandler h);
    void SetFileReadyHandler(TRSSFileReadyHandler h);
    void SetUUTVMsgHandler(TRSSMsgHandler h);
    void SetAnyMsgHandler(TRSSMsgHandler h);
    void SetTCPAnswerHandler(TTCPAnswerHandler h);
    // The recorder's page reports its connection restored (run in the GUI thread).
    void SetActivityHandler(TRSSActivityHandler h);

    // A TCP chunk record of recLen bytes (8 + 4 + the chunk's true byte count), from the
    // message-handler thread of its transport (transport none: found by the peer's subnet).
    void MsgHandlerTCP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport, const TPacketRecord& rec,
                       int recLen);
    // A UDP message record of recLen bytes, from a route client's message-handler thread.
    void MsgHandlerUDP(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport, const TPacketRecord& rec,
                       int recLen);

    std::mutex& MsgSync() { return msgSync_; }
    std::shared_ptr<TTransportClock> Clock() const { return clock_; }
    double NowMs() const;

private:
    struct Slots {
        TRSSMsgHandler deviceNum, address, alarm, uutv, any;
        TRSSDirectDataHandler directData;
        TRSSFileReadyHandler fileReady;
        TTCPAnswerHandler tcpAnswer;
        TRSSActivityHandler activity;
    };
    Slots SlotsCopy() const;
    // Runs a step in the GUI thread: through the thread's hand-off, or directly.
    void RunStep(core::TThreadPublicSync* thread, const std::function<void()>& step, const char* what);
    // Dispatches the message of current_ (message lock held); before, when given, runs first
    // in the same GUI step.
    void DispatchRSSMessage(core::TThreadPublicSync* thread, TRSSAbstractTransport* transport,
                            const std::function<void()>& before = {});
    void DoZeroMsg(const TRoutePtr& r);
    void DoFileReadyMsg(const Slots& s, const TRoutePtr& r);
    void DoDeviceNumMsg(const Slots& s, const TRoutePtr& r);
    void DoDirectDataMsg(const Slots& s, const TRoutePtr& r, TRSSAbstractTransport* transport);
    bool AnnouncementValid(uint32_t rss, const char* where, uint16_t code) const;
    // The route of an announced number, within the bound on routes of unknown numbers.
    TRoutePtr AddPeerRoute(TRSSAbstractTransport& t, uint32_t rss, uint32_t addr, uint32_t port, const char* where,
                           uint16_t code);
    // A recorder announced from an address other than its configured one: accepted, but
    // made visible in the trace and the event log.
    void CheckAnnouncedAddress(core::TThreadPublicSync* thread, uint32_t rss, uint32_t addr);
    void HandleTCPDeviceNum(core::TThreadPublicSync* thread, TRSSAbstractTransport& t, const TPacketRecord& rec,
                            const uint8_t* frame, int size);

    IConnRouter& router_;
    std::shared_ptr<TTransportClock> clock_;
    std::mutex msgSync_;
    mutable std::mutex slotsLock_;
    Slots slots_;
    TRoutePtr current_;  // only under msgSync_
};

// Whether the settings know the recorder number (it has a configured address).
bool RecorderKnown(uint32_t rss);
// Traces a route refused for the bound (the first refusal and then every 1000th).
void TracePeerRouteRefused(const char* where, uint32_t rss, size_t limit);

// The connection window of the process, for the module-level slot setters; set by the
// connection window while it exists.
void SetConnDispatch(TRSSConnDispatch* dispatch);
TRSSConnDispatch* ConnDispatch();
// 1 when there is no connection window, else 0.
int SetRSSAlarmHandler(TRSSMsgHandler h);
int SetRSSDirectDataHandler(TRSSDirectDataHandler h);
int SetRSSFileReadyHandler(TRSSFileReadyHandler h);

// The stop command of the direct data stream as request bytes from the parameter-length
// field on: parameter length 2, data length 0, mode 0.
std::array<uint8_t, 6> DirectDataStopRequest();

}  // namespace zlink
