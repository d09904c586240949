// Packet layout, flags of the message kinds, sizes and cut-offs.
#include "link/transport/packet_record.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace zlink;

TEST(Packet, KindFlagsAndForm) {
    struct Case {
        int kind;
        uint8_t flags;
        bool stream;
    };
    const Case cases[] = {{0, 0x00, false}, {1, 0x04, false}, {2, 0x08, false}, {3, 0x20, true},
                          {4, 0x10, true},  {5, 0x40, true},  {6, 0x80, true},  {7, 0x30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(KindFlags(c.kind), c.flags);
        uint8_t buf[kMaxPacketSize];
        const int size = BuildMessage(buf, c.kind, 0x42, 0x0025, {});
        EXPECT_EQ(IsStreamPacket(buf), c.stream);
        EXPECT_EQ(size, (c.stream ? 8 : 4) + 2);
        EXPECT_EQ(GetPacketID(buf), 0x42);
    }
}

TEST(Packet, SizesByForm) {
    uint8_t p[16] = {0x10, 0, 0, 0, 0, 0, 3, 0};
    EXPECT_EQ(PacketSize(p), 14);
    uint8_t q[16] = {0x00, 0, 3, 0};
    EXPECT_EQ(PacketSize(q), 10);
    EXPECT_EQ(PacketRecordSize(q), 18);
}

TEST(Packet, Kind0MessageLayout) {
    uint8_t buf[kMaxPacketSize];
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    ASSERT_EQ(BuildMessage(buf, 0, 0x7F, 0x0025, data), 10);
    const std::vector<uint8_t> expect = {0x00, 0x7F, 3, 0, 0x25, 0x00, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), expect);
}

TEST(Packet, StreamBlockByKind) {
    uint8_t buf[kMaxPacketSize];
    BuildMessage(buf, 3, 1, 0, {}, 0x1111, 0x2222);
    EXPECT_EQ(GetU16(buf + 2), 0x1111);
    EXPECT_EQ(GetU16(buf + 4), 0x2222);
    BuildMessage(buf, 5, 1, 0, {}, 0x1111, 0x2222);
    EXPECT_EQ(GetU32(buf + 2), 0x1111u);
    BuildMessage(buf, 7, 1, 0, {}, 0x1111, 0x2222);
    EXPECT_EQ(GetU16(buf + 2), 0);
    EXPECT_EQ(GetU16(buf + 4), 0x2222);
    // The common entry's parts: low 0, high 0xFFFF.
    BuildMessage(buf, 6, 1, 0, {});
    EXPECT_EQ(GetU16(buf + 2), 0);
    EXPECT_EQ(GetU16(buf + 4), 0xFFFF);
}

TEST(Packet, CutOffs) {
    uint8_t buf[kMaxPacketSize + 16];
    std::vector<uint8_t> big(1200, 0xAB);
    // 1100 data bytes are sent as 1094, even in the stream form (the largest packet).
    EXPECT_EQ(BuildMessage(buf, 0, 1, 0, std::span(big.data(), 1100)), 4 + 2 + 1094);
    EXPECT_EQ(BuildMessage(buf, 3, 1, 0, std::span(big.data(), 1100)), kMaxPacketSize);
    // An answer carries 1096 bytes at most.
    EXPECT_EQ(BuildAnswer(buf, 0x04, 1, big), 4 + 1096);
    EXPECT_EQ(BuildAnswer(buf, 0x20, 1, big), kMaxPacketSize);
}

TEST(Packet, OddByteIsPaddedNotDropped) {
    uint8_t buf[kMaxPacketSize];
    std::memset(buf, 0xEE, sizeof buf);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    // Command plus five bytes: four words, the last one padded with zero.
    EXPECT_EQ(BuildMessage(buf, 0, 1, 0x10, data), 4 + 8);
    EXPECT_EQ(GetU16(buf + 2), 4);
    EXPECT_EQ(buf[10], 5);
    EXPECT_EQ(buf[11], 0);
    EXPECT_EQ(BuildAnswer(buf, 0x04, 1, std::span(data.data(), 3)), 4 + 4);
    EXPECT_EQ(buf[6], 3);
    EXPECT_EQ(buf[7], 0);
}

TEST(Packet, ReceiptAndAnswerFlags) {
    EXPECT_EQ(ReceiptFlags(0x01), 0x02);
    EXPECT_EQ(ReceiptFlags(0x00), 0x02);
    for (uint8_t f : {0x04, 0x05})
        EXPECT_EQ(AnswerFlags(f), 0x06);
    for (uint8_t f : {0x20, 0x21})
        EXPECT_EQ(AnswerFlags(f), 0x26);
    uint8_t buf[kMaxPacketSize];
    EXPECT_EQ(BuildReceipt(buf, 0x01, 9), 4);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[1], 9);
    // A stream answer with the whole block value, and with its two halves.
    BuildAnswer(buf, 0x10, 1, {}, 0x12345678, -1);
    EXPECT_EQ(GetU32(buf + 2), 0x12345678u);
    BuildAnswer(buf, 0x10, 1, {}, 0x1111, 0x2222);
    EXPECT_EQ(GetU32(buf + 2), 0x22221111u);
}

TEST(Packet, IdCounterWraps) {
    EXPECT_EQ(NextPacketID(255), 0);
    EXPECT_EQ(NextPacketID(7), 8);
}

TEST(Packet, WellFormedNeverRunsPastTheBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const Case cases[] = {
        {{0x00, 1, 0, 0}, true},
        {{0x00, 1, 1, 0}, false},            // claims one word, has none
        {{0x00, 1, 1, 0, 9, 9}, true},
        {{0x10, 1, 0, 0, 0, 0}, false},      // stream header cut short
        {{0x10, 1, 0, 0, 0, 0, 0, 0}, true},
        {{0x10, 1, 0, 0, 0, 0, 2, 0, 1, 2}, false},
        {{0x00, 1, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWellFormed(c.bytes.data(), static_cast<int>(c.bytes.size())), c.ok);
}

TEST(Packet, RecordCodecAndTcpChunk) {
    TPacketRecord r;
    r.peerAddr = 0x0100007F;
    r.peerPort = 32794;
    uint8_t pkt[] = {0x02, 5, 0, 0};
    r.SetPacket(pkt, 4);
    uint8_t wire[12];
    r.Encode(wire, 12);
    EXPECT_EQ(GetU32(wire), 0x0100007Fu);
    EXPECT_EQ(GetU32(wire + 4), 32794u);
    const TPacketRecord back = TPacketRecord::Decode(wire, 12);
    EXPECT_EQ(back.peerPort, 32794u);
    EXPECT_EQ(back.ID(), 5);

    const uint8_t chunk[3] = {7, 8, 9};
    EXPECT_EQ(BuildTcpChunk(r, chunk, 3), 8 + 4 + 3);
    EXPECT_EQ(r.Flags(), 0x08);
    EXPECT_EQ(r.Length(), 2);
}
