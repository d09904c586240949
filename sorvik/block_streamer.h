#pragma once
// The block streamer: moves a file or a directory listing from a recorder to the PC over the
// stream messages of the transport, in 512-byte blocks and windows of up to 128 blocks. The
// blocks a window misses are asked for again until it is complete; each complete window is
// written to the target and acknowledged before the recorder sends the next.
//
// Three threads meet here: the transport's reader and message threads run the hooks, the
// streamer's own thread collects the windows. Blocks are queued by the hooks and taken by the
// thread, so two blocks that arrive close together are never lost to one another. The target
// is touched only by Start (size and seek) and by the streamer's thread while a transfer runs;
// the caller leaves it alone until the transfer has ended.

#include "link/transport/transport_engine.h"

#include <QIODevice>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sorvik {

class TVarkoStreamer {
public:
    static constexpr int kWindowLimit = 128;
    static constexpr int kBlockSize = 512;
    static constexpr int kMaxCommand = 58;
    static constexpr uint32_t kLastBlock = 0xFFFFFFFFu;
    // Repeat rounds in a row that bring no new block before the transfer ends with an error:
    // a peer that never sends the missing blocks must not hold the streamer for ever.
    static constexpr int kMaxIdleRounds = 8;
    // Blocks waiting for the thread; beyond this a flood from the peer is dropped.
    static constexpr size_t kMaxQueued = 4 * kWindowLimit;

    // The end of a transfer (the peer's receipt of the start or of the end message, the status
    // in the upper half of its block field) or, with no record, a progress notice.
    using TAnswerHandler = std::function<void(const zlink::TPacketRecord* rec)>;
    // The first delivery report of a transfer and a failed report of the end message.
    using TDeliveryHandler = std::function<void(const zlink::TPacketRecord& rec)>;

    // Hooks the transport's stream handlers; raises EUDPSocketError without a transport.
    explicit TVarkoStreamer(zlink::TUDPTransport* transport);
    ~TVarkoStreamer();
    TVarkoStreamer(const TVarkoStreamer&) = delete;
    TVarkoStreamer& operator=(const TVarkoStreamer&) = delete;

    void SetAnswerHandler(TAnswerHandler h);
    void SetDeliveryHandler(TDeliveryHandler h);
    // Per-block wait of a collecting round; by default the port's base wait x 32 on UDP, x 4
    // on other ports.
    void SetBlockWait(int ms);

    // peerAddr in network order as the transport takes it; size 0 is a transfer of unknown
    // size. False while a stream is attached, without a stream or command, or for a command
    // length outside 2..58.
    bool Prepare(uint32_t peerAddr, uint32_t peerPort, int cmdLen, const uint8_t* cmd, uint32_t size,
                 uint32_t startBlock, QIODevice* stream);
    // Prepare, the target's size and seek, then the start message. False (stream detached) on
    // any refusal, also when the transport is busy.
    bool Start(uint32_t peerAddr, uint32_t peerPort, int cmdLen, const uint8_t* cmd, uint32_t size,
               uint32_t startBlock, QIODevice* stream);
    void Cancel();

    // -1 after Prepare; afterwards the number of blocks still missing when the transfer ended.
    int Status() const { return status_.load(); }
    bool Busy() const { return busy_.load(); }
    bool Attached() const;
    uint32_t BlockCount() const { return blockCount_; }
    int CurrentWindow() const { return window_.load(); }
    // Repeat requests sent in the last transfer.
    int RepeatRequests() const { return repeats_.load(); }

private:
    struct TBlock {
        uint32_t number = 0;
        int bytes = 0;
        std::array<uint8_t, kBlockSize + 2> data{};
    };
    enum class TRound { Complete, TimedOut, Error, Stopped };

    void OnAnswer(const zlink::TPacketRecord& rec);
    void OnMessage(const zlink::TPacketRecord& rec);
    void OnDelivery(const zlink::TPacketRecord& rec);
    void Run();
    void Transfer();
    bool SendControl(int kind, uint16_t blockHigh, const uint8_t* data, int len, uint16_t command);
    void Finish(zlink::TPacketRecord rec);  // detach, put the status in, report
    void Detach();
    bool FromPeer(const zlink::TPacketRecord& rec) const;

    zlink::TUDPTransport* transport_;
    int blockWait_ = 0;

    mutable std::mutex lock_;  // everything below up to the thread state, and the queue
    std::condition_variable cv_;
    QIODevice* stream_ = nullptr;
    uint32_t peerAddr_ = 0;
    uint32_t peerPort_ = 0;
    int cmdLen_ = 0;
    std::array<uint8_t, kMaxCommand> cmd_{};
    uint32_t size_ = 0;
    uint32_t startBlock_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t remainder_ = 0;
    int currentKind_ = 0;
    bool firstDelivery_ = false;
    bool started_ = false;   // the peer granted a window: the thread takes over
    bool terminate_ = false;
    std::deque<TBlock> queue_;
    TAnswerHandler answer_;
    TDeliveryHandler delivery_;

    std::atomic<int> status_{0};
    std::atomic<bool> busy_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int> window_{0};
    std::atomic<int> repeats_{0};

    std::array<uint8_t, kWindowLimit * kBlockSize> buffer_{};
    std::array<int, kWindowLimit> lengths_{};
    std::thread thread_;
};

}  // namespace sorvik
