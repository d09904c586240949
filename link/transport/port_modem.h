#pragma once
// The modem port: a serial port with a dial-up or GSM modem on the line. Before the first
// send of every message the transport has it dial the configured number with AT commands
// (in the GUI thread); while connected it carries serial frames; it watches the modem's
// text for "NO CARRIER" and signal reports ("RSSI:"), and hangs up with the escape
// sequence. The modem console of the transport host window sends single AT commands
// through it and shows the modem's text.
//
// Threads: SendATCommand, Dial, HangUp and WaitModemAnswer run in the GUI thread and let
// the event loop run while they wait; the busy flag keeps the public entry points from
// running inside each other (the steps they share among themselves are not guarded by it).
// The text processor runs in the reader thread; the last modem text is shared under the
// text lock.

#include "link/transport/port_serial.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zlink {

class TVarkoModemComSocket : public TVarkoComSocket {
public:
    // The longest modem text kept while no line end comes (a connected line carries frames,
    // not lines): past it the oldest characters go.
    static constexpr size_t kMaxTextBuffer = 1024;
    // The speeds a "CONNECT nnnn" report may name.
    static const std::vector<int>& ConnectSpeeds();

    TVarkoModemComSocket(QObject* control, bool bcFlag, uint32_t bcAddr);
    ~TVarkoModemComSocket() override;

    std::string GetPortName() const override { return "MODEM"; }
    bool IsModem() const override { return true; }
    // The serial frame while connected; -1 when not.
    int SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) override;
    // The transport's dial step (GUI thread): true when the line is up to dialString.
    bool Dial(const std::string& dialString) override;
    // The transport's cancel: ends a wait for a modem answer.
    void SetAbort() override { abort_.store(true); }
    // With a reported connect speed, the serial computation at that speed; without one at
    // the port's rate, with the read interval and the base wait three times as long.
    int CalcReadEventWaitTime(uint32_t baud, uint32_t byteSize, int& readInterval) const override;

    // One AT command: refused when absent or empty, while an exchange runs, "+++" while not
    // connected, anything else while connected. "+++" is the escape: a pause, "+++", a
    // pause, then "ATH0". Upper-cased and written as "AT" + command + "\r".
    bool SendATCommand(const std::string& text);
    bool HangUp();
    // Waits up to seconds for the first of the words in the modem's text; index is its
    // position (-1 none), speed the rate after "CONNECT " (-1 none).
    bool WaitModemAnswer(int seconds, const std::vector<std::string>& words, int& speed, int& index);
    void NotifyConnectionState();

    // 1 pulse, 2 plain, other values tone; 3 also holds the dialling until a signal level
    // above 2 has been reported.
    void SetDialMode(int mode) { dialMode_.store(mode); }
    int DialMode() const { return dialMode_.load(); }
    bool Connected() const { return connected_.load(); }
    int ConnectSpeed() const { return connectSpeed_.load(); }
    int RSSI() const { return rssi_.load(); }
    std::string LastModemText() const;
    std::string ConnectedNumber() const;
    size_t TextBufferSize() const;
    bool Busy() const { return busy_.load(); }
    // Called in the GUI thread with the connected flag; nothing sets it in this program.
    void SetConnectionStateHandler(std::function<void(bool connected)> handler);
    // The pauses around "+++" (2000 ms each; tests shorten them).
    void SetEscapeGuardMs(int ms) { guardMs_.store(ms); }

protected:
    int SetOptions() override;
    bool RawData(const uint8_t* bytes, int len) override;

private:
    bool WriteAT(std::string text);  // steps 2-4 of SendATCommand, without the busy guard
    bool HangUpSteps();
    void TextByte(char c);

    std::atomic<bool> busy_{false};
    std::atomic<bool> connected_{false};
    std::atomic<int> dialMode_{0};
    std::atomic<int> connectSpeed_{-1};
    std::atomic<int> rssi_{-1};
    std::atomic<bool> abort_{false};
    std::atomic<int> guardMs_{2000};
    std::string text_;  // reader thread only
    mutable std::mutex textLock_;
    std::string lastText_;
    size_t textSize_ = 0;  // under textLock_, for tests
    std::string connectedNumber_;  // GUI thread (under textLock_ for readers elsewhere)
    std::mutex stateLock_;
    std::function<void(bool)> stateHandler_;
};

}  // namespace zlink
