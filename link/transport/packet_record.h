#pragma once
// Transport packets: the layout every message, receipt and answer travels in, the flag bits,
// the message kinds and the record in which packets are handed to callbacks. All fields are
// little-endian and every access goes through the explicit codecs here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zlink {

constexpr uint8_t kFlagRepeat = 0x01;
constexpr uint8_t kFlagReceipt = 0x02;
constexpr uint8_t kFlagAppAnswers = 0x04;
constexpr uint8_t kFlagNoReceipt = 0x08;
constexpr uint8_t kFlagStreamMask = 0xF0;
constexpr uint8_t kFailureMark = kFlagRepeat | kFlagReceipt;

constexpr int kShortHeaderSize = 4;
constexpr int kStreamHeaderSize = 8;
constexpr int kMaxPacketSize = 1104;
constexpr int kMaxMessageData = 1094;   // caller's data after the command word
constexpr int kMaxPayload = 1096;       // message payload, answer data, TCP chunk
constexpr int kRecordHeaderSize = 8;    // peer address and port in front of the packet
constexpr uint32_t kBroadcastAddr = 0xFFFFFFFFu;

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The form is decided by the upper four flag bits alone.
inline bool IsStreamFlags(uint8_t flags) { return (flags & kFlagStreamMask) != 0; }
inline bool IsStreamPacket(const uint8_t* packet) { return IsStreamFlags(packet[0]); }
inline int HeaderSize(uint8_t flags) { return IsStreamFlags(flags) ? kStreamHeaderSize : kShortHeaderSize; }

// Payload bytes: 2 x Length.
int PacketDataSize(const uint8_t* packet);
// Length := words needed for the bytes; an odd count is padded to a whole word, and the
// caller must have put a zero in the pad byte (BuildMessage and friends do).
void SetPacketDataSize(uint8_t* packet, int bytes);
int PacketSize(const uint8_t* packet);
int PacketRecordSize(const uint8_t* packet);
inline uint8_t GetPacketID(const uint8_t* packet) { return packet[1]; }
inline void SetPacketID(uint8_t* packet, uint8_t id) { packet[1] = id; }
inline uint8_t NextPacketID(uint8_t counter) { return static_cast<uint8_t>((counter + 1) & 0xFF); }
inline uint16_t GetPacketLength(const uint8_t* packet) {
    return GetU16(packet + (IsStreamPacket(packet) ? 6 : 2));
}
inline uint32_t GetPacketBlock(const uint8_t* packet) { return IsStreamPacket(packet) ? GetU32(packet + 2) : 0; }
inline const uint8_t* PacketPayload(const uint8_t* packet) { return packet + HeaderSize(packet[0]); }

// Flags of a message kind 0..7; kinds above 7 get 0 (and are laid out in the stream form).
uint8_t KindFlags(int kind);
inline bool KindIsStream(int kind) { return kind > 2; }

// A datagram that may be a packet: at least the header of its form, and header + 2 x Length
// within the bytes received (reads never run past what came in).
bool IsWellFormed(const uint8_t* data, int size);

// Lays out a message in buf (kMaxPacketSize bytes): flags from the kind, the ID, the block
// parts by kind, the command and the data cut to kMaxMessageData. Returns the packet size.
int BuildMessage(uint8_t* buf, int kind, uint8_t id, uint16_t command, std::span<const uint8_t> data,
                 uint16_t blockLow = 0, uint16_t blockHigh = 0xFFFF);
// The automatic receipt of a short-form request: 4 bytes.
int BuildReceipt(uint8_t* buf, uint8_t requestFlags, uint8_t id);
// An application answer: flags (given | 6) with bit 0 cleared, data cut to kMaxPayload. The
// block is the whole value when blockHigh is -1, else low and high words.
int BuildAnswer(uint8_t* buf, uint8_t requestFlags, uint8_t id, std::span<const uint8_t> data,
                int32_t blockLow = 0, int32_t blockHigh = -1);
inline uint8_t ReceiptFlags(uint8_t requestFlags) {
    return static_cast<uint8_t>((requestFlags & ~(kFlagRepeat | kFlagReceipt)) | kFlagReceipt);
}
inline uint8_t AnswerFlags(uint8_t requestFlags) {
    return static_cast<uint8_t>((requestFlags | kFlagReceipt | kFlagAppAnswers) & ~kFlagRepeat);
}

// The unit in which the transport hands packets to callbacks and keeps them in its queues.
// peerAddr is the IPv4 address in network byte order as the socket reports it (0 for serial
// ports); peerPort the port number (serial ports: the frame's source address).
struct TPacketRecord {
    uint32_t peerAddr = 0;
    uint32_t peerPort = 0;
    std::array<uint8_t, kMaxPacketSize> packet{};

    uint8_t Flags() const { return packet[0]; }
    uint8_t ID() const { return packet[1]; }
    bool IsStream() const { return IsStreamFlags(packet[0]); }
    uint16_t Length() const { return GetPacketLength(packet.data()); }
    uint32_t Block() const { return GetPacketBlock(packet.data()); }
    int DataSize() const { return PacketDataSize(packet.data()); }
    const uint8_t* Payload() const { return PacketPayload(packet.data()); }
    bool IsFailure() const { return (packet[0] & kFailureMark) == kFailureMark; }
    // The first payload word: the command of a message.
    uint16_t Command() const { return DataSize() >= 2 ? GetU16(Payload()) : 0; }
    int Size() const { return PacketRecordSize(packet.data()); }

    // Copies at most kMaxPacketSize bytes of a packet in.
    void SetPacket(const uint8_t* data, int size);
    // The record's wire layout: u32 address, u32 port, the packet (size bytes of it).
    void Encode(uint8_t* out, int size) const;
    static TPacketRecord Decode(const uint8_t* in, int size);
};

// A TCP chunk in packet form: flags 0x08, ID 0, short form, the bytes as payload. Chunks are
// exact byte streams, so the callbacks get the true byte count: header + bytes + 8.
int BuildTcpChunk(TPacketRecord& rec, const uint8_t* data, int bytes);

}  // namespace zlink
