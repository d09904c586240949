#pragma once
// The simulated recorder: the recorder's side of the message transport over real sockets.
// It has its own small packet codec (nothing shared with the program's code), sends the
// automatic receipt for plain messages, an application answer for messages that ask for one,
// nothing for messages without receipt, answers a repeat from its cache and, on command,
// drops, delays, duplicates and reorders packets, or answers with a wrong ID, form or source.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simrec {

// Wire codec of the recorder's side.
namespace wire {
constexpr uint8_t kRepeat = 0x01, kReceipt = 0x02, kAppAnswer = 0x04, kNoReceipt = 0x08;
inline bool Stream(uint8_t flags) { return (flags & 0xF0) != 0; }
inline int Header(uint8_t flags) { return Stream(flags) ? 8 : 4; }
uint16_t U16(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);
struct Packet {
    uint8_t flags = 0;
    uint8_t id = 0;
    uint32_t block = 0;
    std::vector<uint8_t> payload;  // 2 x Length bytes
};
// False when the bytes are not a whole packet.
bool Decode(const uint8_t* data, size_t size, Packet& out);
std::vector<uint8_t> Encode(const Packet& p);

// Serial frames: sync AA AB, destination, source, length (at most 570 taken), data, and the
// complement of the folded sum of the three words and the data's whole words.
constexpr size_t kSerialMaxData = 570;
uint16_t SerialSum(uint16_t dest, uint16_t src, const uint8_t* data, size_t len);
// lengthField and sum replace the true values when not -1 (for frames a receiver must drop).
std::vector<uint8_t> SerialFrame(uint16_t dest, uint16_t src, const std::vector<uint8_t>& data, int lengthField = -1,
                                 int sum = -1);
struct SerialParsed {
    uint16_t dest = 0, src = 0;
    std::vector<uint8_t> data;
};
// Takes whole good frames off the front of the bytes seen so far; noise, frames longer than
// 570 and frames with a wrong sum go.
class SerialReader {
public:
    void Add(const uint8_t* p, size_t n) { buf_.insert(buf_.end(), p, p + n); }
    bool Next(SerialParsed& out);
    uint64_t Bad() const { return bad_; }

private:
    std::vector<uint8_t> buf_;
    uint64_t bad_ = 0;
};
}  // namespace wire

struct Faults {
    double dropIn = 0;       // requests lost on the way in
    double dropOut = 0;      // receipts and answers lost on the way out
    double duplicate = 0;    // receipts and answers sent twice
    double reorder = 0;      // held back so that the next packet overtakes them
    int delayMs = 0;         // every outgoing packet
    double wrongId = 0;      // answer carries an ID far from the request's (ID + 128)
    double wrongForm = 0;    // answer in the other form
    double wrongSource = 0;  // answer sent from another address of the recorder
    uint32_t seed = 1;
};

struct Delivered {
    uint32_t addr = 0;  // network order
    uint16_t port = 0;
    uint8_t flags = 0;
    uint8_t id = 0;
    uint16_t command = 0;
    std::vector<uint8_t> data;  // after the command word
};

class SimRecorder {
public:
    using Responder = std::function<std::vector<uint8_t>(const Delivered& msg)>;

    // addr: dotted IPv4 of the recorder; the wrong source is the next address up.
    explicit SimRecorder(std::string addr = "127.0.0.2", uint16_t port = 32794);
    ~SimRecorder();
    SimRecorder(const SimRecorder&) = delete;
    SimRecorder& operator=(const SimRecorder&) = delete;

    bool Start(std::string* error = nullptr);
    // The recorder's serial side: frames on a terminal device (the far side of a
    // pseudo-terminal in the tests) with its own serial address (by custom its recorder
    // number). What comes in on it is handled as a datagram from address 0 with the frame's
    // source address as port, and replies to address 0 go back as frames. Works with or
    // without Start().
    bool StartSerial(const std::string& device, uint16_t ownAddress, std::string* error = nullptr);
    // The same over a descriptor the caller opened (the master side of a pseudo-terminal
    // the recorder made itself); the recorder closes it.
    bool StartSerialFd(int fd, uint16_t ownAddress);
    void Stop();
    uint64_t SerialFramesIn() const { return serialIn_.load(); }
    void SetFaults(const Faults& f);
    // The application's answer to a message that asks for one; by default the command word
    // followed by the data.
    void SetResponder(Responder r);

    const std::string& Address() const { return addr_; }
    uint16_t Port() const { return port_; }
    uint32_t AddressN() const;  // network order

    // Messages handed to the recorder's application (repeats answered from the cache are not).
    std::vector<Delivered> Messages() const;
    size_t DeliveredCount() const;
    // The messages from index next on; next then points past the last one. clears counts the
    // clears seen by the caller: when the list was cleared since, the copy starts at 0 again.
    std::vector<Delivered> MessagesSince(size_t& next, uint64_t& clears) const;
    uint64_t DatagramsIn() const { return datagramsIn_.load(); }
    uint64_t CacheAnswers() const { return cacheAnswers_.load(); }
    uint64_t Malformed() const { return malformed_.load(); }
    void ClearMessages();

    // Sends a packet of the recorder's own to a peer (for the PC's receive path).
    bool SendRaw(uint32_t addr, uint16_t port, const std::vector<uint8_t>& bytes);
    bool SendMessage(uint32_t addr, uint16_t port, uint8_t flags, uint8_t id, uint16_t command,
                     const std::vector<uint8_t>& data);

private:
    struct Out {
        double at;
        uint64_t seq;
        std::vector<uint8_t> bytes;
        uint32_t addr;
        uint16_t port;
        bool wrongSource;
    };
    void ReadLoop();
    void SendLoop();
    void SerialLoop();
    // Sends one outgoing packet: a frame on the serial side for address 0, else a datagram.
    void Transmit(const Out& o);
    void Handle(const uint8_t* data, size_t size, uint32_t addr, uint16_t port);
    void Reply(const wire::Packet& p, uint32_t addr, uint16_t port, bool allowFaults);
    bool Chance(double p);

    std::string addr_;
    uint16_t port_;
    int fd_ = -1;
    int altFd_ = -1;
    int wakeFd_ = -1;
    int serialFd_ = -1;
    uint16_t serialAddr_ = 0;
    std::mutex serialWrite_;
    std::atomic<uint64_t> serialIn_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::thread sender_;
    std::thread serialReader_;
    mutable std::mutex lock_;
    Faults faults_;
    uint64_t rng_ = 1;
    Responder responder_;
    std::vector<Delivered> delivered_;
    uint64_t clears_ = 0;
    // The last answer to each peer, and that message's (peer, flags without the repeat bit,
    // ID), for repeats.
    std::map<uint64_t, std::vector<uint8_t>> cache_;
    std::map<uint64_t, uint64_t> lastKey_;
    std::mutex outLock_;
    std::vector<Out> out_;
    uint64_t outSeq_ = 0;
    std::atomic<uint64_t> datagramsIn_{0};
    std::atomic<uint64_t> cacheAnswers_{0};
    std::atomic<uint64_t> malformed_{0};
};

}  // namespace simrec
