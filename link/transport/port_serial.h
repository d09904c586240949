#pragma once
// The serial ports: a serial line that carries each transport packet as one serial frame
// (serial_frame.h), and the radio variant that keys its transmitter through RTS, sends the
// frame with a trailer and waits for the line to drain before it lets RTS go. The line is a
// terminal device driven through termios; the reader thread waits in poll() on it and on the
// port's wake descriptor. The port number of a serial port is its own serial address; the
// destination of a send is the peer's serial address (the IPv4 argument is ignored).

#include "link/transport/com_config.h"
#include "link/transport/port_abstract.h"
#include "link/transport/serial_frame.h"

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace zlink {

// The texts of the serial ports ("Port create error: %s", ...), both languages.
QString ComText(int index);
enum TComText : int {
    ctxCreateError = 0,  // "Port create error: %s"
    ctxSetupError,       // "Port setup error: %s"
    ctxBufferError,      // "\"CreateMsgBuf\" function can't cause error with COM"
    ctxBindError,        // "\"BIND\" function can't cause error with COM"
    ctxCantCallModem,    // "Can't call modem: %s."
    ctxUnknownWord,      // "unknown (%d)"
    ctxCantBreakModem,   // "Can't break modem."
    ctxDialogCaption,    // "Port setup"
    ctxPort,             // "Port"
    ctxBaud,             // "Bits per second"
    ctxBits,             // "Data bits"
    ctxParity,           // "Parity"
    ctxStopBits,         // "Stop bits"
    ctxFlow,             // "Flow control"
    ctxParityNone, ctxParityOdd, ctxParityEven, ctxParityMark, ctxParitySpace,
    ctxFlowNone, ctxFlowXon, ctxFlowHardware,
    ctxNoPort,           // "No port is named"
    ctxBadRate,          // "The line cannot run at %d baud"
    ctxBadBits,          // "A byte of %d bits cannot be sent"
    ctxBadFraming,       // "Unknown parity or stop bits"
    ctxModemPage,        // "Modem"
    ctxModemCommand,     // "AT command"
    ctxComTextCount
};
void LoadComTexts();

// The port's setup dialog. The windows layer installs it; without it SetupDialog does
// nothing. Runs in the GUI thread; true when the operator confirmed, with cfg changed.
using TComSetupDialogFn = std::function<bool(QObject* parent, TComPortParams& cfg)>;
void SetComSetupDialog(TComSetupDialogFn dialog);

// Messages the serial ports show the operator (a modem that cannot dial or hang up): the
// program installs a message box; without one they are only traced. GUI thread.
void SetComMessageHandler(std::function<void(const QString& text)> handler);
void ComMessage(const QString& text);

// Trace level of the serial ports: 5 with the switch "5", else -1.
int ComTraceLevel();

class TVarkoComSocket : public TUDPAbstractSocket {
public:
    // bcFlag, bcAddr: the transport's broadcast-port setting; a frame to bcAddr is taken
    // while the flag is set.
    TVarkoComSocket(QObject* control, bool bcFlag, uint32_t bcAddr);
    ~TVarkoComSocket() override;

    std::string GetPortName() const override;
    int BaseWaitTime() const override { return baseWait_.load(); }
    // One frame to the destination address (port), with the reply source address as its
    // source. 0 on success, -1 on failure.
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    // The setup dialog on the stored configuration; a confirmed one is applied at once, and
    // when the line refuses it the previous configuration is put back and the set-up error
    // is shown. True when a new configuration is in use.
    bool SetupDialog(QObject* parent) override;
    bool IsOwnAddress(uint32_t address) const override;
    bool CanBroadcast() const override { return false; }
    void RunReader(TWaitPortThread* thread) override;

    // The configuration record (GetConfig): name and control block.
    TComPortParams Config() const;
    std::vector<uint8_t> GetConfig() const { return Config().Encode(); }
    // Applies a new configuration to the open line; on failure the old one stays in use
    // and the set-up error text is returned in error.
    bool ApplyConfig(const TComPortParams& cfg, std::string* error = nullptr);
    int ReadInterval() const { return readInterval_.load(); }
    // The device the port opened.
    std::string DevicePath() const { return ComDevicePath(Config().name); }

    // Further own addresses: frames to them are taken, and replies go out with the address
    // the peer used.
    void AddOwnAddress(uint32_t address);
    void RemoveOwnAddress(uint32_t address);
    uint32_t ReplySource() const { return replySource_.load(); }

    // The base wait for a line: x = byte size x 1000 / baud (ms per character); the read
    // interval := Round(2000 x), at least 500; base wait := Round(1172 x) + 500. A zero baud
    // rate or byte size is traced and gives 2000 ms, the interval left as it was.
    virtual int CalcReadEventWaitTime(uint32_t baud, uint32_t byteSize, int& readInterval) const;

    // Frames dropped by the decoder and by the address test (for tests and the statistics).
    uint64_t DroppedFrames() const { return dropped_.load(); }
    uint64_t Purges() const { return purges_.load(); }

protected:
    int CreateSocket(const uint8_t* params, int size) override;
    void SetParams(const uint8_t* params, int size) override;
    void CloseSocket() override;
    int SetOptions() override;
    // Replies go out with the own address until a peer uses another one.
    int Bind() override {
        replySource_.store(port_);
        return 0;
    }
    int CreateMsgBuf() override;
    TRecvResult Receive(uint8_t*, int) override { return TRecvResult{-1, 0, 0, 0}; }
    std::string GetCreateErrorText(int code) const override;
    std::string GetSetupErrorText(int code) const override;
    std::string GetBufferErrorText(int code) const override;
    std::string GetBindErrorText(int code) const override;

    // Writes all bytes, waiting at most the base wait for the line to take them.
    virtual bool WriteBuffer(const uint8_t* buf, int len);
    // The result of a send: 0 on success; on failure -1, and a line whose output is full is
    // purged.
    virtual void AfterWrite(bool ok, int& result);
    // The bytes of every read before they reach the frame decoder; false makes the read
    // count as failed (the modem's text while it is not connected).
    virtual bool RawData(const uint8_t* /*bytes*/, int /*len*/) { return true; }
    // Header, data and checksum, stopping at the first failed write.
    bool WriteFrame(uint16_t dest, const uint8_t* data, int len);
    // Raises or clears modem-control lines (TIOCM_RTS, TIOCM_DTR). A device without such
    // lines (a pseudo-terminal, some adapters) takes it as done; the first time is traced.
    bool SetModemLines(int bits, bool on);
    // After a failed read: checks the line's error counters and empties the input when it
    // overran.
    void Purge();
    // Re-runs the base-wait computation for the current configuration.
    void UpdateBaseWait();
    int SetupLine(const TComDcb& dcb);
    void Trace(const std::string& text) const;

    mutable std::mutex cfgLock_;
    TComPortParams cfg_;
    std::atomic<int> baseWait_{2000};
    std::atomic<int> readInterval_{0};
    bool bcFlag_ = false;
    uint32_t bcAddr_ = 0;
    mutable std::mutex ownLock_;
    std::vector<uint32_t> ownAddrs_;
    // Written by the reader (the address a peer used), read by the sender and the reader.
    mutable std::atomic<uint32_t> replySource_{0};
    int lastErrno_ = 0;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> purges_{0};
    std::atomic<bool> noLinesTraced_{false};
    bool locked_ = false;
    // The line's error counters at the last purge (TIOCGICOUNT), when the device has them.
    int lastOverruns_ = -1;
};

class TVarkoRadioComSocket : public TVarkoComSocket {
public:
    using TVarkoComSocket::TVarkoComSocket;
    ~TVarkoRadioComSocket() override { Shutdown(); }
    int BaseWaitTime() const override { return baseWait_.load() + 2 * keyUpMs_.load(); }
    // RTS up, the key-up delay, the frame and the trailer FF FF FF, then the wait for the
    // output queue to drain (every 10 ms, at most the base wait: a line that does not drain
    // fails the send), RTS down.
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    void SetKeyUpDelay(int ms) { keyUpMs_.store(ms < 0 ? 0 : ms); }
    int KeyUpDelay() const { return keyUpMs_.load(); }

protected:
    // Bytes still in the output queue; -1 when the device cannot tell.
    virtual int OutputQueued() const;

private:
    std::atomic<int> keyUpMs_{0};
};

// Makes and opens a serial port of the transport's kind (3 serial, 4 radio, 5 modem).
std::unique_ptr<TUDPAbstractSocket> CreateComPort(QObject* control, int kind, uint32_t port, const uint8_t* params,
                                                  int size, bool bcFlag, uint32_t bcPort);

}  // namespace zlink
