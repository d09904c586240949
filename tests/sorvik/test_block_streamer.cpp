// The block streamer against a recorder's side of the stream over real UDP sockets: lossy and
// reordering windows, listings of unknown size, the one-block and one-window cases, a block
// outside its window, a foreign sender and a peer that never repeats.
#include "link/transport/port_ip.h"
#include "sorvik/block_streamer.h"
#include "tests/peers/streamer/stream_peer.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using sorvik::TVarkoStreamer;
using zlink::TPacketRecord;

namespace {

constexpr uint16_t kPcPort = 6783;
constexpr uint16_t kPeerPort = 6784;

uint32_t Loopback() {
    in_addr a{};
    ::inet_pton(AF_INET, "127.0.0.1", &a);
    return a.s_addr;
}

std::vector<uint8_t> Content(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(r());
    return v;
}

// The PC's side: a UDP transport on 6783 and a streamer on it, with the end of a transfer
// caught from the answer handler.
struct Pc {
    std::unique_ptr<zlink::TUDPTransport> transport;
    std::unique_ptr<TVarkoStreamer> streamer;
    std::mutex m;
    std::condition_variable cv;
    std::optional<TPacketRecord> end;
    int progress = 0;

    Pc() {
        zlink::TIPPortParams p;
        p.localAddr = Loopback();
        const auto params = p.Encode();
        transport = std::make_unique<zlink::TUDPTransport>(nullptr, zlink::pkUDP, kPcPort, false, 0, params.data(),
                                                           static_cast<int>(params.size()));
        transport->Resume();
        streamer = std::make_unique<TVarkoStreamer>(transport.get());
        streamer->SetBlockWait(150);
        streamer->SetAnswerHandler([this](const TPacketRecord* rec) {
            std::lock_guard l(m);
            if (rec)
                end = *rec;
            else
                ++progress;
            cv.notify_all();
        });
    }
    ~Pc() {
        streamer.reset();
        transport.reset();
    }
    bool Run(uint32_t size, QBuffer& target, int ms = 30000) {
        const uint8_t cmd[8] = {0x12, 0, 2, 0, 0, 0, 1, 0};
        if (!streamer->Start(Loopback(), kPeerPort, 8, cmd, size, 0, &target))
            return false;
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return end.has_value(); });
    }
    // The status the streamer put in the upper half of the end receipt's block field.
    int EndStatus() const { return static_cast<int>(end->Block() >> 16); }
};

QByteArray Bytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size())); }

}  // namespace

TEST(BlockStreamer, LossyReorderingFileArrivesByteIdentical) {
    // Three windows and an odd remainder, with a tenth of the blocks lost every time.
    const auto content = Content(300 * 512 + 77, 7);
    peers::TStreamPeerOptions o;
    o.loss = 0.10;
    o.reorder = true;
    o.seed = 11;
    peers::TStreamPeer peer("127.0.0.1", kPeerPort, content, o);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(pc.Run(static_cast<uint32_t>(content.size()), target));
    EXPECT_EQ(out, Bytes(content));
    EXPECT_EQ(pc.streamer->Status(), 0);
    EXPECT_EQ(pc.EndStatus(), 0);
    const auto seen = peer.Seen();
    EXPECT_EQ(seen.offered, 128);
    EXPECT_EQ(seen.offeredHigh, 0);
    EXPECT_EQ(seen.acks, 2);  // after the first two windows, none after the last
    EXPECT_EQ(seen.ends, 1);
    EXPECT_EQ(seen.endStatus, 0);
    EXPECT_GT(seen.repeatRequests, 0);
    EXPECT_FALSE(pc.streamer->Attached());
}

TEST(BlockStreamer, ListingOfUnknownSizeEndsOnTheLastBlock) {
    // 40 directory records of 32 bytes each and a listing of two windows, both lossy.
    for (size_t n : {size_t(40 * 32), size_t(130 * 512 + 96)}) {
        SCOPED_TRACE(n);
        const auto content = Content(n, 3);
        peers::TStreamPeerOptions o;
        o.loss = 0.10;
        o.reorder = true;
        o.seed = 5;
        peers::TStreamPeer peer("127.0.0.1", kPeerPort, content, o);
        Pc pc;
        QByteArray out;
        QBuffer target(&out);
        target.open(QIODevice::ReadWrite);
        ASSERT_TRUE(pc.Run(0, target));
        EXPECT_EQ(out, Bytes(content));
        EXPECT_EQ(pc.EndStatus(), 0);
        const auto seen = peer.Seen();
        EXPECT_EQ(seen.offered, 128);
        EXPECT_EQ(seen.offeredHigh, 0xFFFF);
        EXPECT_EQ(seen.acks, n > 128 * 512 ? 1 : 0);
    }
}

TEST(BlockStreamer, ExactlyOneWindowHasNoAcknowledgement) {
    const auto content = Content(128 * 512, 9);
    peers::TStreamPeer peer("127.0.0.1", kPeerPort, content);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(pc.Run(128 * 512, target));
    EXPECT_EQ(out, Bytes(content));
    EXPECT_EQ(peer.Seen().acks, 0);
    EXPECT_EQ(peer.Seen().ends, 1);
    EXPECT_EQ(peer.Seen().repeatRequests, 0);
}

TEST(BlockStreamer, SmallFileTravelsInTheReceipt) {
    for (size_t n : {size_t(1), size_t(256), size_t(512)}) {
        SCOPED_TRACE(n);
        const auto content = Content(n, 2);
        peers::TStreamPeer peer("127.0.0.1", kPeerPort, content);
        Pc pc;
        QByteArray out;
        QBuffer target(&out);
        target.open(QIODevice::ReadWrite);
        ASSERT_TRUE(pc.Run(static_cast<uint32_t>(n), target));
        EXPECT_EQ(out, Bytes(content));
        EXPECT_EQ(peer.Seen().offered, 1);
        EXPECT_EQ(peer.Seen().ends, 0);  // nothing follows the receipt
    }
}

TEST(BlockStreamer, BlockOutsideTheWindowEndsWithAnError) {
    const auto content = Content(200 * 512, 4);
    peers::TStreamPeerOptions o;
    o.outsideBlock = true;
    peers::TStreamPeer peer("127.0.0.1", kPeerPort, content, o);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(pc.Run(static_cast<uint32_t>(content.size()), target));
    EXPECT_GT(pc.EndStatus(), 0);
    EXPECT_GT(peer.Seen().endStatus, 0);
    EXPECT_NE(out, Bytes(content));
}

TEST(BlockStreamer, ForeignSendersBlocksAreIgnored) {
    const auto content = Content(150 * 512 + 3, 6);
    peers::TStreamPeerOptions o;
    o.foreignGarbage = true;
    o.loss = 0.10;
    o.seed = 21;
    peers::TStreamPeer peer("127.0.0.1", kPeerPort, content, o);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(pc.Run(static_cast<uint32_t>(content.size()), target));
    EXPECT_EQ(out, Bytes(content));
}

TEST(BlockStreamer, RepeatRoundsWithoutProgressEnd) {
    const auto content = Content(60 * 512, 8);
    peers::TStreamPeerOptions o;
    o.loss = 0.25;
    o.neverRepeat = true;
    peers::TStreamPeer peer("127.0.0.1", kPeerPort, content, o);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(pc.Run(static_cast<uint32_t>(content.size()), target));
    const auto seen = peer.Seen();
    EXPECT_EQ(seen.repeatRequests, TVarkoStreamer::kMaxIdleRounds + 1);
    EXPECT_EQ(pc.EndStatus(), 60 - seen.blocksSent);
    EXPECT_EQ(seen.endStatus, 60 - seen.blocksSent);
}

TEST(BlockStreamer, RefusesBadArguments) {
    EXPECT_THROW(TVarkoStreamer(nullptr), zlink::EUDPSocketError);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    const uint8_t cmd[60] = {0x12};
    EXPECT_FALSE(pc.streamer->Prepare(Loopback(), kPeerPort, 1, cmd, 0, 0, &target));
    EXPECT_FALSE(pc.streamer->Prepare(Loopback(), kPeerPort, 59, cmd, 0, 0, &target));
    EXPECT_FALSE(pc.streamer->Prepare(Loopback(), kPeerPort, 8, cmd, 0, 0, nullptr));
    EXPECT_FALSE(pc.streamer->Prepare(Loopback(), kPeerPort, 8, nullptr, 0, 0, &target));
    // A start block beyond the target's end.
    EXPECT_FALSE(pc.streamer->Start(Loopback(), kPeerPort, 8, cmd, 1024, 1, &target));
    EXPECT_FALSE(pc.streamer->Attached());
    EXPECT_TRUE(pc.streamer->Prepare(Loopback(), kPeerPort, 58, cmd, 1024, 0, &target));
    EXPECT_EQ(pc.streamer->Status(), -1);
    EXPECT_EQ(pc.streamer->BlockCount(), 2u);
    // Attached now: a second transfer is refused.
    EXPECT_FALSE(pc.streamer->Prepare(Loopback(), kPeerPort, 8, cmd, 1024, 0, &target));
}

TEST(BlockStreamer, PeersEndCancelsAndItsStartGetsABareReceipt) {
    const auto content = Content(300 * 512, 12);
    peers::TStreamPeerOptions o;
    o.endMidway = true;
    peers::TStreamPeer peer("127.0.0.1", kPeerPort, content, o);
    Pc pc;
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::ReadWrite);
    ASSERT_TRUE(pc.Run(static_cast<uint32_t>(content.size()), target));
    EXPECT_EQ(out.size(), 128 * 512);  // the first window, then the peer ended it
    EXPECT_GT(pc.EndStatus(), 0);

    // A transfer the peer starts is answered at once with a bare receipt of its ID.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPcPort);
    to.sin_addr.s_addr = Loopback();
    const uint8_t start[10] = {0x10, 0x5A, 128, 0, 0, 0, 1, 0, 0x12, 0};
    ::sendto(fd, start, sizeof start, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    uint8_t reply[64] = {};
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(reply[0], 0x06);
    EXPECT_EQ(reply[1], 0x5A);
}
