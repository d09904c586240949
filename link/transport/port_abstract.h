#pragma once
// The port: the object through which a transport sends and receives bytes. Every port has a
// reader thread that waits in poll() on its socket and on a wake descriptor of its own, so
// closing a port wakes the reader at once, a send lock held around every send, and a 64 KiB
// receive buffer.

#include "core/threads.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zlink {

class TUDPAbstractSocket;

// Raised when a port cannot be created, set up, given its buffer or bound.
class EUDPSocketError : public std::runtime_error {
public:
    explicit EUDPSocketError(const std::string& text) : std::runtime_error(text) {}
};

enum class TPortState : int { Connecting = 0, Waiting = 1, Handling = 2 };

class TWaitPortThread : public core::TThreadPublicSync {
public:
    TWaitPortThread(QObject* control, TUDPAbstractSocket* port);
    ~TWaitPortThread() override;
    TUDPAbstractSocket* Port() const { return port_; }
    TPortState State() const { return state_.load(); }
    void SetState(TPortState s) { state_.store(s); }

protected:
    void Execute() override;

private:
    TUDPAbstractSocket* port_;
    std::atomic<TPortState> state_{TPortState::Connecting};
};

// (reader thread, peer IPv4, peer port, buffer, length, in/out consumed). A consumed count above
// the length drops that many bytes more of what the connection brings next.
using TReceiveHandler =
    std::function<void(TWaitPortThread* reader, uint32_t addr, uint32_t port, uint8_t* buf, int len, int& consumed)>;
// (reader thread, local IPv4, local port, peer IPv4, peer port, connected)
using TConnectHandler = std::function<void(TWaitPortThread* reader, uint32_t localAddr, uint32_t localPort,
                                           uint32_t peerAddr, uint32_t peerPort, bool connected)>;
using TTextHook = std::function<void(const std::string& text)>;

// Outcome of one receive call.
struct TRecvResult {
    int bytes = 0;        // > 0 data, 0 peer closed
    int error = 0;        // Windows-sockets style code when bytes < 0
    uint32_t addr = 0;
    uint32_t port = 0;
};

// Receive errors after which a connection is restarted rather than read again.
bool IsRestartError(int code);

struct TPortCounters {
    std::atomic<uint32_t> recvCalls{0};
    std::atomic<uint32_t> packetsReceived{0};
    std::atomic<uint32_t> sendCalls{0};
    std::atomic<uint32_t> sendsOk{0};
    void Clear() {
        recvCalls = 0;
        packetsReceived = 0;
        sendCalls = 0;
        sendsOk = 0;
    }
};

class TUDPAbstractSocket {
public:
    static constexpr int kMsgBufSize = 65536;
    static constexpr int kMaxRead = 16384;
    static constexpr int kMaxKept = 32768;

    explicit TUDPAbstractSocket(QObject* control);
    virtual ~TUDPAbstractSocket();
    TUDPAbstractSocket(const TUDPAbstractSocket&) = delete;
    TUDPAbstractSocket& operator=(const TUDPAbstractSocket&) = delete;

    // The construction sequence: parameters, socket, options, buffer, bind, reader thread.
    // Raises EUDPSocketError with the step's text; the port is then closed again.
    void Open(uint32_t port, const uint8_t* params, int size);
    // Stops the reader thread and closes the socket; every most-derived destructor calls it.
    void Shutdown();

    virtual std::string GetPortName() const = 0;
    virtual int BaseWaitTime() const { return 100; }
    // Bytes sent, or -1.
    virtual int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) = 0;
    virtual void SetOnReceive(TReceiveHandler h);
    virtual void SetOnConnect(TConnectHandler h);
    virtual bool SetupDialog(QObject* /*parent*/) { return false; }
    virtual bool IsOwnAddress(uint32_t address) const { return address == port_; }
    virtual bool OwnsThread(const core::TThreadPublicSync* thread) const { return thread == reader_.get(); }
    virtual bool IsTcp() const { return false; }
    virtual bool IsModem() const { return false; }
    // The dial step of a modem port, run in the GUI thread; true when the line is up.
    virtual bool Dial(const std::string& /*dialString*/) { return true; }
    virtual void SetAbort() {}
    virtual bool CanBroadcast() const { return ipFlag_; }
    // Bytes one receive call may take.
    virtual int MaxRead() const { return kMaxRead; }

    int LockedSendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len);
    void Lock() { sendLock_.lock(); }
    void Unlock() { sendLock_.unlock(); }
    std::recursive_mutex& SendLock() { return sendLock_; }

    uint32_t Port() const { return port_; }
    bool IsIP() const { return ipFlag_; }
    bool HasSetupDialog() const { return setupDialog_; }
    int Handle() const { return handle_; }
    QObject* Control() const { return control_; }
    TWaitPortThread* Reader() const { return reader_.get(); }
    TPortCounters& Counters() { return counters_; }
    void SetTextHook(TTextHook h) {
        std::lock_guard lock(handlerLock_);
        textHook_ = std::move(h);
    }
    // Reports a line of text through the hook (any thread).
    void CallTextHook(const std::string& text);

    // The reader thread's body; ports with their own loop override it.
    virtual void RunReader(TWaitPortThread* thread);
    // Wakes the reader out of poll().
    void Wake();
    bool Stopping() const { return stopping_.load(); }

protected:
    virtual int CreateSocket(const uint8_t* params, int size) = 0;
    virtual void SetParams(const uint8_t* params, int size) = 0;
    virtual void StopThread();
    virtual void CloseSocket();
    virtual int SetOptions() = 0;
    virtual int Bind() = 0;
    virtual int CreateMsgBuf();
    virtual std::unique_ptr<TWaitPortThread> CreateReaderThread();
    virtual std::string GetCreateErrorText(int code) const;
    virtual std::string GetSetupErrorText(int code) const;
    virtual std::string GetBufferErrorText(int code) const;
    virtual std::string GetBindErrorText(int code) const;
    virtual uint32_t LocalAddr() const { return 0; }

    // 0 when connected, else an error (the reader then sleeps and tries again).
    virtual int Connect() { return 0; }
    // One receive into buf of at most max bytes, waiting in poll() with the wake descriptor.
    // bytes < 0 with error 0: woken, nothing read.
    virtual TRecvResult Receive(uint8_t* buf, int max) = 0;
    virtual void OnDisconnected() {}
    // Tells the connect handler; sockets report their local address, TCP ports their peer.
    virtual void NotifyConnect(TWaitPortThread* t, bool connected);
    // Waits until fd is readable or the port is woken; true when readable.
    bool WaitReadable(int fd, int timeoutMs = -1);
    // Sleeps ms unless woken first; false when woken.
    bool Pause(int ms);

    void CallReceive(TWaitPortThread* t, uint32_t addr, uint32_t port, uint8_t* buf, int len, int& consumed);
    void CallConnect(TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp, bool connected);

    QObject* control_;
    int handle_ = -1;
    uint32_t port_ = 0;
    std::unique_ptr<TWaitPortThread> reader_;
    std::mutex handlerLock_;
    TReceiveHandler onReceive_;
    TConnectHandler onConnect_;
    std::vector<uint8_t> buf_;
    int fill_ = 0;
    // Bytes still to drop of a frame the receive handler consumed beyond what had come.
    int64_t skip_ = 0;
    std::recursive_mutex sendLock_;
    bool setupDialog_ = false;
    bool ipFlag_ = false;
    TPortCounters counters_;
    TTextHook textHook_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    bool shutDown_ = false;
};

// Windows-sockets style code of an errno value, so the texts of the error tables apply.
int WsaCodeOf(int err);

}  // namespace zlink
