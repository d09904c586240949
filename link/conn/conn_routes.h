#pragma once
// The routing tables of the connection window's transports: one route per recorder number,
// with its address and the state that the command layer, the dispatch and the supervision
// keep for it. Routes are shared: a dispatched handler that still uses a route keeps it
// alive after the table has dropped it.

#include "link/cache/answer_cache.h"
#include "link/conn/conn_interfaces.h"

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace core {
class TThreadPublicSync;
}

namespace zlink {

class TClientDescription;
class TRSSAbstractTransport;

constexpr int kMaxMsgBuf = 550;  // 6 + 32 + 512

// A received recorder message as the handlers get it: flags and ID of the carrying packet
// (0 on TCP), then the message (code, parameter length, data length, parameters, data).
struct TRSSMessage {
    uint8_t flags = 0;
    uint8_t id = 0;
    std::array<uint8_t, kMaxMsgBuf> buf{};
    int len = 0;  // bytes of buf that were received

    uint16_t Code() const { return Word(0); }
    uint16_t ParamLen() const { return Word(2); }
    uint16_t DataLen() const { return Word(4); }
    // Word at a byte offset of the message; 0 beyond what was received.
    uint16_t Word(int off) const {
        return off >= 0 && off + 2 <= len ? static_cast<uint16_t>(buf[off] | (buf[off + 1] << 8)) : 0;
    }
    uint16_t ParamWord(int i) const { return 2 * i + 2 <= ParamLen() ? Word(6 + 2 * i) : 0; }
    const uint8_t* Params() const { return buf.data() + 6; }
    void Set(uint8_t f, uint8_t i, const uint8_t* msg, int n);
};

// The route's active TCP download. The data connection's reader thread, the GUI thread and
// the supervision read it while the download may end and clear it: every reader takes one
// copy under the lock and works on that copy.
class TTCPReaderSlot {
public:
    std::shared_ptr<ITCPFileReader> Get() const {
        std::lock_guard<std::mutex> g(m_);
        return p_;
    }
    void Set(std::shared_ptr<ITCPFileReader> p) {
        std::lock_guard<std::mutex> g(m_);
        p_ = std::move(p);
    }
    // Clears it only while it still holds this reader (a newer one stays).
    bool ResetIf(const std::shared_ptr<ITCPFileReader>& p) {
        std::lock_guard<std::mutex> g(m_);
        if (p_ != p)
            return false;
        p_.reset();
        return true;
    }
    void Reset() { Set(nullptr); }

private:
    mutable std::mutex m_;
    std::shared_ptr<ITCPFileReader> p_;
};

class TRSSTableAbstractItem {
public:
    explicit TRSSTableAbstractItem(bool tcp) : tcp_(tcp) {}
    virtual ~TRSSTableAbstractItem() = default;
    bool IsTcp() const { return tcp_; }

    TClientDescription* FClient = nullptr;
    std::atomic<uint32_t> FIP{0};  // network order
    std::atomic<uint32_t> FPort{0};
    std::atomic<uint32_t> FRSSNum{0};
    std::array<uint16_t, 8> FLastTime{};
    uint32_t FDrive = 0;
    double FLastVoltage = -1;
    double FLastRSSTime = 0;
    int32_t FLowVoltCount = 0;
    double FLowVoltTime = 0;
    TTCPReaderSlot FTCPFileReader;
    // The listing a list reader collected (names as NAME.EXT with the recorder's 32-byte
    // entries), until its caller takes it (GUI thread only).
    std::unique_ptr<TRSSFileList> FFileList;
    // The route's answer record, set by the thread that has the outcome (a port's reader,
    // the sender's report, the caller's thread) and read by others: FAnsLock guards it.
    mutable std::mutex FAnsLock;
    int16_t FAnsCode = 0;
    uint16_t FAnsLen = 0;
    std::array<uint8_t, 512> FAnsData{};
    int32_t FNoAnswer = 0;
    // The command in flight: set by the caller's thread, read by the transport's threads.
    std::atomic<int32_t> FCmd{0};
    TRSSMessage FMsg;  // flags, ID and the message: valid only during a handler call
    uint32_t FMsgRSSNum = 0;
    uint32_t FBacklog = 0;
    int32_t FAlarmId = -1;
    // Made for a number the settings do not know, at a message from the network.
    bool peerMade = false;

private:
    bool tcp_;
};

class TRSSTableUDPItem : public TRSSTableAbstractItem {
public:
    TRSSTableUDPItem() : TRSSTableAbstractItem(false) {}
    std::unique_ptr<QObject> clientKey;  // the route's own client on the transport host
    uint32_t FParkedIP = 0;
    std::atomic<bool> FAdaptiveWait{false};
};

class TRSSTableTCPItem : public TRSSTableAbstractItem {
public:
    TRSSTableTCPItem() : TRSSTableAbstractItem(true) {}
    std::atomic<bool> FBusy{false};
    std::atomic<double> FBusyTime{0};
    // Clock milliseconds; -1 unknown.
    std::atomic<double> FLastAliveTime{-1};
    std::atomic<double> FDataConnTime{0};
    // The port of the connection the route left when a new connection took it over, until
    // the recorder's announcement on the new one has closed the old one (0 none).
    std::atomic<uint32_t> FFormerPort{0};
};

using TRoutePtr = std::shared_ptr<TRSSTableAbstractItem>;

class TRSSRouteTable {
public:
    static constexpr size_t kCapacity = 4096;
    explicit TRSSRouteTable(TRSSAbstractTransport* owner) : owner_(owner) {}

    TRoutePtr Find(uint32_t rss) const;
    // The first route with the address and, when port is not 0, that port.
    TRoutePtr FindByAddr(uint32_t addr, uint32_t port) const;
    // Finds or creates the route of the number and sets its address (and its port unless
    // port is -1), all in one locked step, so two threads never create two routes for one
    // recorder. created tells whether it is new.
    TRoutePtr AddRoute(uint32_t rss, uint32_t addr, int64_t port, bool* created = nullptr);
    // AddRoute for a number that a received message names. Whoever reaches the port can
    // name any number, so routes of numbers the settings do not know (known false) are
    // bounded: past the bound a new one is refused (none returned, refused set).
    static constexpr size_t kMaxPeerRoutes = 256;
    TRoutePtr AddPeerRoute(uint32_t rss, uint32_t addr, int64_t port, bool known, bool* created = nullptr,
                           bool* refused = nullptr);
    void SetPeerRouteLimit(size_t n) { peerLimit_ = n; }
    size_t PeerRouteLimit() const { return peerLimit_.load(); }
    size_t PeerRoutes() const;
    // Takes the route out of the table; the owner's client goes with it.
    bool Remove(uint32_t rss);
    void Clear();
    std::vector<TRoutePtr> Snapshot() const;
    size_t Size() const;

private:
    TRoutePtr AddLocked(uint32_t rss, uint32_t addr, int64_t port, bool* created);  // lock held
    size_t PeerRoutesLocked() const;  // lock held
    TRSSAbstractTransport* owner_;
    mutable std::mutex lock_;
    std::vector<TRoutePtr> routes_;
    std::atomic<size_t> peerLimit_{kMaxPeerRoutes};
};

// The transport of one page: its routing table and the link actions that the dispatch and
// the supervision need. The socket-backed pages of the connection window implement it over
// the transport host; tests may implement it over anything.
class TRSSAbstractTransport {
public:
    TRSSAbstractTransport(bool tcp, int tag, uint32_t adapterAddr, uint32_t adapterMask)
        : tcp_(tcp), tag_(tag), addr_(adapterAddr), mask_(adapterMask), routes_(this) {}
    virtual ~TRSSAbstractTransport() = default;
    TRSSAbstractTransport(const TRSSAbstractTransport&) = delete;
    TRSSAbstractTransport& operator=(const TRSSAbstractTransport&) = delete;

    bool IsTcp() const { return tcp_; }
    // The connection window's serial line: its routes have no IPv4 address, their port is
    // the recorder's serial address (its number; 0 everyone on the line).
    virtual bool IsSerialLine() const { return false; }
    int Tag() const { return tag_; }
    uint32_t AdapterAddr() const { return addr_; }
    uint32_t AdapterMask() const { return mask_; }
    bool InSubnet(uint32_t addr) const { return (addr & mask_) == (addr_ & mask_); }
    TRSSRouteTable& Routes() { return routes_; }

    TRoutePtr FindRSSTableItem(uint32_t rss) const { return routes_.Find(rss); }
    TRoutePtr FindRSSTableItemByAddr(uint32_t addr, uint32_t port) const { return routes_.FindByAddr(addr, port); }
    TRoutePtr AddRoute(uint32_t rss, uint32_t addr, int64_t port, bool* created = nullptr) {
        return routes_.AddRoute(rss, addr, port, created);
    }
    TRoutePtr AddPeerRoute(uint32_t rss, uint32_t addr, int64_t port, bool known, bool* created = nullptr,
                           bool* refused = nullptr) {
        return routes_.AddPeerRoute(rss, addr, port, known, created, refused);
    }

    // The application answer on TCP (raw bytes to the connection of addr:port).
    virtual bool SendAnswer(uint32_t addr, uint32_t port, const uint8_t* data, int len) = 0;
    // A command to a route's recorder: the bytes from the parameter-length field on (UDP
    // message data) after the command word; TCP sends the command word and these raw.
    virtual bool SendCommand(TRSSTableAbstractItem& route, uint16_t command, int kind, const uint8_t* data,
                             int len) = 0;
    virtual int CloseCommandClients(uint32_t /*addr*/, uint32_t /*port*/, bool /*all*/) { return 0; }
    virtual int CloseDataClients(uint32_t /*addr*/) { return 0; }
    // A valid announcement came on the command connection from addr:port: it is a
    // recorder's, and the idle time-out of strangers' connections no longer applies to it.
    virtual void AdmitCommandClient(uint32_t /*addr*/, uint32_t /*port*/) {}
    virtual bool CommandConnected(uint32_t /*addr*/, uint32_t /*port*/) const { return false; }
    virtual bool DataConnected(uint32_t /*addr*/) const { return false; }
    virtual bool HasDataSocket() const { return false; }
    virtual bool OwnsThread(const core::TThreadPublicSync* /*thread*/) const { return false; }
    virtual int LinkQuality() const { return tcp_ ? 100 : 0; }
    // Messages still waiting in the delivering thread.
    virtual uint32_t Backlog(const core::TThreadPublicSync* /*thread*/) const { return 0; }

    // Table hooks, called under the table lock: a UDP page registers the route's client.
    virtual void OnRouteCreated(TRSSTableAbstractItem& /*route*/) {}
    virtual void OnRouteAddress(TRSSTableAbstractItem& /*route*/, bool /*portGiven*/) {}
    virtual void OnRouteRemoved(TRSSTableAbstractItem& /*route*/) {}

private:
    bool tcp_;
    int tag_;
    uint32_t addr_;
    uint32_t mask_;
    TRSSRouteTable routes_;
};

// Key of a UDP route's client: 0xFFF00000 | (tag & 0xF) << 16 | (rss & 0xFFFF).
inline uint32_t UDPClientKey(int tag, uint32_t rss) {
    return 0xFFF00000u | ((static_cast<uint32_t>(tag) & 0xF) << 16) | (rss & 0xFFFF);
}

}  // namespace zlink
