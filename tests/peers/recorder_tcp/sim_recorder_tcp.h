#pragma once
// The simulated recorder's TCP side: it calls the PC's command port (and data port) from its
// own address, announces itself with 0x1049, sends keepalives and checks the PC's reply, and
// can split frames at any byte, put garbage in front, drop the connection and call again
// from a new port. It also builds the unsolicited messages the PC's dispatch handles, for
// TCP and, through the UDP simulated recorder, for UDP. Its codec is its own.

#include "tests/peers/recorder/sim_recorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simrec {

namespace tcpwire {
using Bytes = std::vector<uint8_t>;
// A recorder message: code, parameter length, data length, parameters, data.
Bytes Message(uint16_t code, const Bytes& params = {}, const Bytes& data = {});
// An answer frame: code | 0x8000, data length, data.
Bytes Answer(uint16_t code, const Bytes& data = {});
// 0x1049: number, two spare words, flags (bit 0: a new connection).
Bytes Announce(uint16_t rss, uint16_t flags = 0);
// 0x112: number, drive, directory and file 8.3 records (12 bytes each), size.
Bytes FileReady(uint16_t rss, uint16_t drive, const std::string& dir12, const std::string& file12, uint32_t size);
Bytes Words(std::initializer_list<uint16_t> words);

// A frame the PC sent on the command connection: an answer (bit 15) or a command
// (code, parameter length, data length, parameters, data).
struct Frame {
    bool answer = false;
    uint16_t code = 0;
    Bytes body;  // answer data, or parameters followed by data
    uint16_t paramLen = 0;
};
// Cuts whole frames from the front of buf; stops at an incomplete one.
std::vector<Frame> Cut(Bytes& buf);
}  // namespace tcpwire

class SimRecorderTcp {
public:
    // addr: the recorder's own IPv4 (dotted); it binds there before calling.
    SimRecorderTcp(std::string addr, uint16_t rss);
    ~SimRecorderTcp();
    SimRecorderTcp(const SimRecorderTcp&) = delete;
    SimRecorderTcp& operator=(const SimRecorderTcp&) = delete;

    // Calls the PC's command port; localPort 0 takes any. False when the call fails.
    bool Connect(const std::string& pcAddr, uint16_t port = 32540, uint16_t localPort = 0);
    bool ConnectData(const std::string& pcAddr, uint16_t port = 32539);
    // Closes the command (or data) connection.
    void Drop();
    void DropData();
    // Closes and calls again from a new local port.
    bool Reconnect();
    uint16_t LocalPort() const { return localPort_; }
    // errno of the last failed call.
    int LastError() const { return lastError_; }
    bool Connected() const { return cmdFd_.load() >= 0; }
    bool DataConnected() const { return dataFd_.load() >= 0; }
    // The PC address of the last call.
    std::string PcAddress() const;
    // The PC closed the connection (the reader saw the end of the stream).
    bool ClosedByPeer() const { return peerClosed_.load(); }
    bool DataClosedByPeer() const { return dataPeerClosed_.load(); }
    bool WaitClosedByPeer(int ms);
    bool WaitDataClosedByPeer(int ms);

    bool Announce(uint16_t flags = 0);
    bool SendKeepalive();
    // Waits until the PC's keepalive reply (00 80 00 00) has come; counts each one once.
    bool WaitKeepaliveReply(int ms);
    int KeepaliveReplies() const;

    bool Send(const tcpwire::Bytes& bytes);
    // The bytes in pieces cut at the given offsets, with a pause between them.
    bool SendSplit(const tcpwire::Bytes& bytes, const std::vector<size_t>& cuts, int pauseMs = 30);
    bool SendData(const tcpwire::Bytes& bytes);

    // Frames the PC sent on the command connection, oldest first.
    std::vector<tcpwire::Frame> Received() const;
    bool WaitReceived(size_t count, int ms) const;

    const std::string& Address() const { return addr_; }
    uint16_t Number() const { return rss_; }

private:
    int Open(const std::string& pcAddr, uint16_t port, uint16_t localPort);
    void ReadLoop(int fd, bool data);
    void StopReader(std::thread& t, std::atomic<int>& fd);

    std::string addr_;
    uint16_t rss_;
    std::string pcAddr_;
    uint16_t pcPort_ = 32540;
    uint16_t localPort_ = 0;
    int lastError_ = 0;
    std::atomic<int> cmdFd_{-1};
    std::atomic<int> dataFd_{-1};
    // connLock_: the connections and their reader threads (the stream thread and the test
    // connect and drop them).
    std::mutex connLock_;
    std::thread cmdReader_;
    std::thread dataReader_;
    std::atomic<bool> peerClosed_{false};
    std::atomic<bool> dataPeerClosed_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable cv_;
    tcpwire::Bytes inbuf_;
    std::vector<tcpwire::Frame> frames_;
    int keepaliveReplies_ = 0;
    int keepaliveSeen_ = 0;
};

// The unsolicited messages over UDP, from a UDP simulated recorder to the PC's port.
bool SendUdpMessage(SimRecorder& rec, const std::string& pcAddr, uint16_t code, const tcpwire::Bytes& params,
                    const tcpwire::Bytes& data = {}, uint16_t pcPort = 32538, uint8_t id = 1);

}  // namespace simrec
