#pragma once
// Serves a TCP simulated recorder's commands from a command set: every command frame the PC
// sends on the command connection is executed and answered there. On top of the command set
// it streams files over the recorder's data connection (0x1014, stopped by 0x1015), with
// switches for the faults a real link shows (see README.md).

#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace simrec {

// How the next streams go wrong. Byte positions are offsets in the file; each switch set
// to a position fires once and then clears itself.
struct StreamFaults {
    size_t chunk = 4096;        // bytes per send on the data connection
    int chunkPauseMs = 0;       // pause after each chunk
    // Drop the data connection once the stream reached this offset; call again after
    // redialMs (-1: stay away).
    int64_t dropDataAt = -1;
    int redialMs = 50;
    // Drop the command connection at this offset, call again from a new port and announce
    // (0x1049 with the new-connection flag); the stream stops there.
    int64_t dropCommandAt = -1;
    // Send the close message (code 0) at this offset and stop.
    int64_t endEarlyAt = -1;
    // Bytes of garbage sent after the file's end, before the close message.
    size_t extraBytes = 0;
    // Send the close message this many bytes before the end and the rest trickleMs later.
    size_t trickleBytes = 0;
    int trickleMs = 300;
    // Close message code at a normal end (29 or 0), or an error code.
    uint16_t closeCode = 29;
    // Answer the next opens with 27 (file access denied).
    int answer27 = 0;
    // Answer the next opens as usual but stream nothing: the data never come.
    int silentStreams = 0;
    // Drop the data connection after the close message.
    bool dropDataAtEnd = false;
    // The open answer gives the file's size plus this (the stream is the file as it is).
    int64_t answerSizeDelta = 0;
};

class SimTcpCommandServer {
public:
    SimTcpCommandServer(SimRecorderTcp& rec, SimCommandSet& set);
    ~SimTcpCommandServer();
    SimTcpCommandServer(const SimTcpCommandServer&) = delete;
    SimTcpCommandServer& operator=(const SimTcpCommandServer&) = delete;

    // Take commands, answer none (busy and time-out tests).
    void SetSilent(bool on) { silent_ = on; }
    // A hook that sees each command first (code, bytes after the command word): an answer
    // replaces the command set's; nullopt lets the command set (or the streaming) serve it.
    using Hook = std::function<std::optional<SimAnswer>(uint16_t code, const std::vector<uint8_t>& msg)>;
    void SetHook(Hook hook);

    void SetStreamFaults(const StreamFaults& f);
    StreamFaults Faults() const;

    // Commands served so far, by code (also those the hook answered).
    int Served(uint16_t code) const;
    // The start blocks of the 0x1014 requests, in order.
    std::vector<uint32_t> OpenBlocks() const;
    // Streams that are still sending.
    bool Streaming() const { return streaming_.load(); }
    // Bytes sent on the data connection over all streams.
    int64_t BytesStreamed() const { return streamed_.load(); }
    // Waits until no stream is sending.
    bool WaitIdle(int ms) const;

private:
    void Loop();
    void Serve(const tcpwire::Frame& f);
    void Answer(const SimAnswer& a);
    void SendFrame(const std::vector<uint8_t>& bytes);
    SimAnswer OpenStream(const uint8_t* par, size_t parLen);
    void StopStream();
    void Stream(uint16_t handle, uint32_t fromBlock, uint32_t blocks, uint32_t size);
    bool Sleep(int ms);
    void CloseMessage(uint16_t code);

    SimRecorderTcp& rec_;
    SimCommandSet& set_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    mutable std::mutex lock_;
    Hook hook_;
    StreamFaults faults_;
    std::map<uint16_t, int> served_;
    std::vector<uint32_t> openBlocks_;
    std::mutex sendLock_;

    std::thread streamThread_;
    std::atomic<bool> streamStop_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<int64_t> streamed_{0};
    std::mutex sleepLock_;
    std::condition_variable sleepCv_;
    std::thread thread_;
};

}  // namespace simrec
