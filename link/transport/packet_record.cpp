#include "link/transport/packet_record.h"

#include <algorithm>
#include <cstring>

namespace zlink {

int PacketDataSize(const uint8_t* packet) { return 2 * GetPacketLength(packet); }

void SetPacketDataSize(uint8_t* packet, int bytes) {
    if (bytes < 0)
        bytes = 0;
    PutU16(packet + (IsStreamPacket(packet) ? 6 : 2), static_cast<uint16_t>((bytes + 1) / 2));
}

int PacketSize(const uint8_t* packet) { return HeaderSize(packet[0]) + PacketDataSize(packet); }

int PacketRecordSize(const uint8_t* packet) { return PacketSize(packet) + kRecordHeaderSize; }

uint8_t KindFlags(int kind) {
    static constexpr uint8_t kFlags[8] = {0x00, 0x04, 0x08, 0x20, 0x10, 0x40, 0x80, 0x30};
    return kind >= 0 && kind <= 7 ? kFlags[kind] : 0;
}

bool IsWellFormed(const uint8_t* data, int size) {
    if (!data || size < kShortHeaderSize)
        return false;
    const int header = HeaderSize(data[0]);
    if (size < header)
        return false;
    return header + 2 * static_cast<int>(GetU16(data + header - 2)) <= size;
}

int BuildMessage(uint8_t* buf, int kind, uint8_t id, uint16_t command, std::span<const uint8_t> data,
                 uint16_t blockLow, uint16_t blockHigh) {
    const uint8_t flags = KindFlags(kind);
    const int header = HeaderSize(flags);
    const int n = static_cast<int>(std::min<size_t>(data.size(), kMaxMessageData));
    std::memset(buf, 0, static_cast<size_t>(std::min(header + 2 + n + 1, kMaxPacketSize)));
    buf[0] = flags;
    buf[1] = id;
    if (header == kStreamHeaderSize) {
        switch (kind) {
        case 3:
        case 4:
            PutU16(buf + 2, blockLow);
            PutU16(buf + 4, blockHigh);
            break;
        case 5:
            PutU32(buf + 2, blockLow);
            break;
        default:
            PutU16(buf + 2, 0);
            PutU16(buf + 4, blockHigh);
            break;
        }
    }
    PutU16(buf + header, command);
    if (n > 0)
        std::memcpy(buf + header + 2, data.data(), static_cast<size_t>(n));
    SetPacketDataSize(buf, n + 2);
    return PacketSize(buf);
}

int BuildReceipt(uint8_t* buf, uint8_t requestFlags, uint8_t id) {
    buf[0] = ReceiptFlags(requestFlags);
    buf[1] = id;
    PutU16(buf + 2, 0);
    return kShortHeaderSize;
}

int BuildAnswer(uint8_t* buf, uint8_t requestFlags, uint8_t id, std::span<const uint8_t> data, int32_t blockLow,
                int32_t blockHigh) {
    const uint8_t flags = AnswerFlags(requestFlags);
    const int header = HeaderSize(flags);
    const int n = static_cast<int>(std::min<size_t>(data.size(), kMaxPayload));
    std::memset(buf, 0, static_cast<size_t>(std::min(header + n + 1, kMaxPacketSize)));
    buf[0] = flags;
    buf[1] = id;
    if (header == kStreamHeaderSize) {
        if (blockHigh == -1) {
            PutU32(buf + 2, static_cast<uint32_t>(blockLow));
        } else {
            PutU16(buf + 2, static_cast<uint16_t>(blockLow));
            PutU16(buf + 4, static_cast<uint16_t>(blockHigh));
        }
    }
    if (n > 0)
        std::memcpy(buf + header, data.data(), static_cast<size_t>(n));
    SetPacketDataSize(buf, n);
    return PacketSize(buf);
}

void TPacketRecord::SetPacket(const uint8_t* data, int size) {
    const int n = std::clamp(size, 0, kMaxPacketSize);
    if (n > 0)
        std::memcpy(packet.data(), data, static_cast<size_t>(n));
    if (n < kMaxPacketSize)
        std::memset(packet.data() + n, 0, static_cast<size_t>(kMaxPacketSize - n));
}

void TPacketRecord::Encode(uint8_t* out, int size) const {
    if (size < kRecordHeaderSize)
        return;
    PutU32(out, peerAddr);
    PutU32(out + 4, peerPort);
    const int n = std::min(size - kRecordHeaderSize, kMaxPacketSize);
    std::memcpy(out + kRecordHeaderSize, packet.data(), static_cast<size_t>(n));
}

TPacketRecord TPacketRecord::Decode(const uint8_t* in, int size) {
    TPacketRecord r;
    if (size < kRecordHeaderSize)
        return r;
    r.peerAddr = GetU32(in);
    r.peerPort = GetU32(in + 4);
    r.SetPacket(in + kRecordHeaderSize, size - kRecordHeaderSize);
    return r;
}

int BuildTcpChunk(TPacketRecord& rec, const uint8_t* data, int bytes) {
    const int n = std::clamp(bytes, 0, kMaxPayload);
    rec.packet[0] = kFlagNoReceipt;
    rec.packet[1] = 0;
    if (n > 0)
        std::memcpy(rec.packet.data() + kShortHeaderSize, data, static_cast<size_t>(n));
    rec.packet[kShortHeaderSize + n] = 0;
    SetPacketDataSize(rec.packet.data(), n);
    return kRecordHeaderSize + kShortHeaderSize + n;
}

}  // namespace zlink
