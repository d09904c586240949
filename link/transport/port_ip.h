#pragma once
// The socket ports: UDP, the TCP server with its backlog of accepted connections (slaves),
// and the TCP client. Addresses are IPv4 in network byte order as the socket reports them;
// ports are plain numbers. Every socket is opened close-on-exec.

#include "link/transport/port_abstract.h"

#include <QDateTime>
#include <atomic>
#include <vector>

namespace zlink {

// The 20-byte parameter record of IP ports (all u32, little-endian): local IPv4 (network
// order, 0 any), local port, peer IPv4, peer port, backlog (server) or 0.
struct TIPPortParams {
    uint32_t localAddr = 0;
    uint32_t localPort = 0;
    uint32_t peerAddr = 0;
    uint32_t peerPort = 0;
    uint32_t backlog = 0;
    std::vector<uint8_t> Encode() const;
};

// Socket options: receive and send buffer sizes, broadcast for UDP, linger by switches.
int ApplySocketOptions(int fd, bool udp);

uint32_t ParseIPv4(const std::string& dotted);  // network order; 0 when unparsable
std::string IPv4Text(uint32_t addr);            // dotted text of a network-order address

class TUDPIPSocket : public TUDPAbstractSocket {
public:
    explicit TUDPIPSocket(QObject* control) : TUDPAbstractSocket(control) { ipFlag_ = true; }
    ~TUDPIPSocket() override { Shutdown(); }
    std::string GetPortName() const override { return "UDP"; }
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    uint32_t LocalAddr() const override { return localAddr_; }
    uint32_t LocalPort() const { return localPort_; }

protected:
    int CreateSocket(const uint8_t* params, int size) override;
    void SetParams(const uint8_t* params, int size) override;
    int SetOptions() override { return ApplySocketOptions(handle_, true); }
    int Bind() override;
    TRecvResult Receive(uint8_t* buf, int max) override;
    int Connect() override;
    std::string GetCreateErrorText(int code) const override;
    std::string GetSetupErrorText(int code) const override;
    std::string GetBufferErrorText(int code) const override;
    std::string GetBindErrorText(int code) const override;

    uint32_t localAddr_ = 0;
    uint32_t localPort_ = 0;
    bool connectedOnce_ = false;

    void StopThread() override;
};

// (buffer, length, in/out message length, in/out consumed): cuts the TCP byte stream into
// whole messages. consumed may go past len: the reader drops the rest of that frame as it comes.
using TFramingHook = std::function<void(const uint8_t* buf, int len, int& msgLen, int& consumed)>;

class TTCPIPServerSocket;

// An accepted connection must show within this time that a recorder speaks on it (the owner
// admits it); otherwise it is closed and its slave takes the next call, so connections that
// never say anything cannot hold every slave of a server.
constexpr int kVettingLimitMs = 60000;

class TTCPIPAbstractSocket : public TUDPIPSocket {
public:
    explicit TTCPIPAbstractSocket(QObject* control) : TUDPIPSocket(control) {}
    bool IsTcp() const override { return true; }
    bool CanBroadcast() const override { return false; }
    void SetOnReceive(TReceiveHandler h) override;
    void SetOnConnect(TConnectHandler h) override;
    void SetFramingHook(TFramingHook h);
    // A stream that is not cut into messages (a data connection) is read as far as the
    // buffer has room: its bulk then costs a quarter of the calls. Framed streams keep
    // 16 KiB reads, so what the framing leaves never outgrows what the reader keeps.
    int MaxRead() const override;

    uint32_t PeerAddr() const { return peerAddr_.load(); }
    uint32_t PeerPort() const { return peerPort_.load(); }
    bool Connected() const { return connected_.load(); }
    int ConnectCount() const { return connectCount_.load(); }
    double ConnectTime() const { return connectTime_.load(); }
    uint64_t ConnectSeq() const { return connectSeq_.load(); }
    // When the connection was made and when bytes last came on it (steady ns).
    int64_t ConnectNs() const { return connectNs_.load(); }
    int64_t ActivityNs() const { return activityNs_.load(); }
    // Closes the current connection: shutdown for sending, a pause, then the reader is made
    // to drop it.
    void CloseConnection();
    // Drops it at once, both ways (no pause; safe under the server's slave lock).
    void DropConnection();

protected:
    int CreateSocket(const uint8_t* params, int size) override;
    void SetParams(const uint8_t* params, int size) override;
    int SetOptions() override { return ApplySocketOptions(handle_, false); }
    TRecvResult Receive(uint8_t* buf, int max) override { return ReceiveFor(buf, max, -1); }
    // One receive that waits at most timeoutMs (-1 without limit); bytes -1 with error 0
    // when nothing came.
    TRecvResult ReceiveFor(uint8_t* buf, int max, int timeoutMs);
    int SendOn(int fd, const uint8_t* data, int len);
    virtual void DoReceive(TWaitPortThread* t, uint32_t addr, uint32_t port, uint8_t* buf, int len, int& consumed);
    virtual void DoConnect(TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp, bool connected);
    void ReportConnected(TWaitPortThread* t, bool connected);
    void MarkConnected(uint32_t addr, uint32_t port);
    void OnDisconnected() override;
    void NotifyConnect(TWaitPortThread* t, bool connected) override;
    int ConnFd() const { return connFd_.load(); }
    // The peer of the connection that ended, for the disconnect report.
    std::atomic<uint32_t> lastPeerAddr_{0};
    std::atomic<uint32_t> lastPeerPort_{0};
    std::atomic<uint64_t> connectSeq_{0};
    std::atomic<int64_t> connectNs_{0};
    std::atomic<int64_t> activityNs_{0};

    mutable std::mutex userLock_;
    TReceiveHandler userReceive_;
    TConnectHandler userConnect_;
    TFramingHook framing_;
    std::atomic<uint32_t> peerAddr_{0};
    std::atomic<uint32_t> peerPort_{0};
    std::atomic<bool> connected_{false};
    std::atomic<int> connectCount_{0};
    std::atomic<double> connectTime_{0};
    // The connected socket: the client's own handle, a slave's accepted connection.
    std::atomic<int> connFd_{-1};
    std::mutex connLock_;
};

class TTCPIPSlaveServerSocket : public TTCPIPAbstractSocket {
public:
    TTCPIPSlaveServerSocket(QObject* control, TTCPIPServerSocket* server);
    ~TTCPIPSlaveServerSocket() override { Shutdown(); }
    std::string GetPortName() const override { return "TCP server (slave)"; }
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    TTCPIPServerSocket* Server() const { return server_; }
    int MaxRead() const override;
    // The connection has shown that a recorder speaks on it: the idle time-out is off.
    void Admit() { admitted_ = true; }
    bool Admitted() const { return admitted_.load(); }

protected:
    int CreateSocket(const uint8_t* params, int size) override;
    TRecvResult Receive(uint8_t* buf, int max) override;
    void SetParams(const uint8_t*, int) override {}
    int SetOptions() override { return 0; }
    int Bind() override { return 0; }
    void CloseSocket() override;
    int Connect() override;
    void OnDisconnected() override;

private:
    // Starts the idle time-out of a connection just accepted.
    void BeginVetting();
    TTCPIPServerSocket* server_;
    std::atomic<bool> admitted_{true};
    std::atomic<int64_t> vetDeadlineNs_{0};
};

class TTCPIPServerSocket : public TTCPIPAbstractSocket {
public:
    explicit TTCPIPServerSocket(QObject* control) : TTCPIPAbstractSocket(control) {}
    ~TTCPIPServerSocket() override { Shutdown(); }
    std::string GetPortName() const override { return "TCP server"; }
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    bool OwnsThread(const core::TThreadPublicSync* thread) const override;
    void RunReader(TWaitPortThread* thread) override;

    static int ClampBacklog(int backlog);
    int Backlog() const { return backlog_; }
    int SlaveCount() const;
    bool Listening() const { return listening_.load(); }
    bool IsClientConnected(uint32_t addr, uint32_t port) const;
    bool FindClientPort(uint32_t addr, uint32_t port, uint32_t& peerPort) const;
    TTCPIPSlaveServerSocket* FindSlave(const core::TThreadPublicSync* reader) const;
    // Closes the connections from addr (and port when not 0): all of them, or all but the
    // newest. Returns how many were closed.
    int CloseClients(uint32_t addr, uint32_t port, bool all);
    int ConnectedCount() const;

    // Accepted connections that are not admitted within limitMs are closed (0: never).
    // admits, when given, is asked at the end of the time (on the slave's reader thread)
    // whether the peer is known after all.
    using TAdmitCheck = std::function<bool(uint32_t addr, uint32_t port)>;
    void SetVetting(int limitMs, TAdmitCheck admits = {});
    int VettingLimitMs() const { return vettingMs_.load(); }
    bool AdmitsPeer(uint32_t addr, uint32_t port) const;
    // Admits the connection from addr:port; false when there is none.
    bool AdmitClient(uint32_t addr, uint32_t port);
    // Connections closed by the idle time-out so far.
    int VettingCloses() const { return vettingCloses_.load(); }
    void CountVettingClose() { ++vettingCloses_; }

    // When every slave holds a connection and another waits to be accepted, the connection
    // that keep does not claim and that has been silent the longest is dropped, so that the
    // waiting one gets a slave (a connection younger than kRoomGraceMs is never dropped: it
    // has had no time to say whose it is). keep is called on the server's own thread, with
    // no lock of the socket held; none: no connection is dropped for room.
    using TKeepCheck = std::function<bool(uint32_t addr, uint32_t port)>;
    static constexpr int kRoomGraceMs = 1000;
    void SetSlotKeeper(TKeepCheck keep);
    // Connections dropped for room so far.
    int RoomCloses() const { return roomCloses_.load(); }

    // The slaves' wrappers run the user handlers under the receive lock, one connection at a
    // time.
    void SlaveReceive(TTCPIPSlaveServerSocket* s, TWaitPortThread* t, uint32_t addr, uint32_t port, uint8_t* buf,
                      int len, int& consumed);
    void SlaveConnect(TTCPIPSlaveServerSocket* s, TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa,
                      uint32_t pp, bool connected);

protected:
    void SetParams(const uint8_t* params, int size) override;
    void StopThread() override;
    void CloseSocket() override;
    int Connect() override;

private:
    // One look at the slaves: true when a connection was dropped for a waiting one.
    bool MakeRoom();

    int backlog_ = 1;
    std::mutex recvLock_;
    mutable std::mutex slavesLock_;
    std::vector<std::unique_ptr<TTCPIPSlaveServerSocket>> slaves_;
    std::atomic<bool> listening_{false};
    std::atomic<int> vettingMs_{0};
    mutable std::mutex vetLock_;
    TAdmitCheck admits_;
    std::atomic<int> vettingCloses_{0};
    mutable std::mutex keepLock_;
    TKeepCheck keep_;
    std::atomic<int> roomCloses_{0};
};

class TTCPIPClientSocket : public TTCPIPAbstractSocket {
public:
    explicit TTCPIPClientSocket(QObject* control) : TTCPIPAbstractSocket(control) {}
    ~TTCPIPClientSocket() override { Shutdown(); }
    std::string GetPortName() const override { return "TCP client"; }
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;

protected:
    int Bind() override;
    int Connect() override;

private:
    bool everConnected_ = false;
    uint32_t targetAddr_ = 0;
    uint32_t targetPort_ = 0;
    friend class TTCPIPAbstractSocket;
};

}  // namespace zlink
