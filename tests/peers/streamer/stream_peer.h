#pragma once
// A recorder's side of the block stream, for the tests: one UDP socket, its own little codec
// of the stream messages written from the message table (flags, ID, u32 block field, u16
// length in words, payload; little-endian), and a thread that answers a start, sends the
// windows with chosen loss and reordering, repeats the blocks asked for and records the end.

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace peers {

struct TStreamPeerOptions {
    double loss = 0.0;              // share of data blocks (also repeats) that are not sent
    bool reorder = false;           // each window's blocks in a shuffled order
    int grant = 128;                // window granted to a start that offers more
    bool outsideBlock = false;      // the first window also carries a block past its end
    bool foreignGarbage = false;    // a second socket sends wrong copies of every block first
    bool neverRepeat = false;       // repeat requests are ignored
    bool endMidway = false;         // the first window's acknowledgement is answered by an end
    uint32_t seed = 1;
    // The recorder's files by their 11 name characters ("EVENT01 QDB"), served to the plain
    // commands (0x12/0x1C listing, 0x14 open, 0x17 read, 0x15 close, 0x44 status) and to
    // streamed starts of 0x12 and 0x14. Without files every start gets the content.
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<uint8_t> listing;   // 32-byte records
    bool busyOnce = false;          // the first open is refused with 27, a blind close of 6 with 28
};

class TStreamPeer {
public:
    // Binds addr:port (dotted text).
    TStreamPeer(const std::string& addr, uint16_t port, std::vector<uint8_t> content, TStreamPeerOptions o = {});
    ~TStreamPeer();

    struct TSeen {
        int starts = 0;
        uint16_t offered = 0;       // low half of the start's block field
        uint16_t offeredHigh = 0;   // high half
        std::vector<uint8_t> command;  // the start's payload
        int repeatRequests = 0;
        int acks = 0;
        int ends = 0;
        int endStatus = -1;
        int blocksSent = 0;
        std::vector<uint16_t> commands;   // plain requests in order
        std::vector<uint16_t> closed;     // handles closed
    };
    TSeen Seen() const;

private:
    void Loop();
    void Plain(uint8_t flags, uint8_t id, const uint8_t* payload, size_t len);
    void Reply(uint8_t flags, uint8_t id, uint16_t code, const std::vector<uint8_t>& data);
    std::vector<uint8_t> ContentFor(const uint8_t* payload, size_t len) const;
    void SendBlock(uint32_t index);
    void SendWindow(uint32_t window);
    void Send(const std::vector<uint8_t>& packet, int fd);
    uint32_t BlockCount() const;

    int fd_ = -1;
    int foreignFd_ = -1;
    std::vector<uint8_t> content_;
    TStreamPeerOptions o_;
    std::mt19937 rng_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    TSeen seen_;
    bool unknown_ = false;
    int window_ = 0;
    uint8_t id_ = 0;
    bool refused_ = false;
    size_t listed_ = 0;
    const std::vector<uint8_t>* open_ = nullptr;
    sockaddr_in pc_{};
    std::thread thread_;
};

}  // namespace peers
