// Broadcasts inside the test's namespace (the wrapper routes 255.255.255.255 to loopback).
#include "link/transport/port_ip.h"
#include "link/transport/transport_engine.h"
#include "tests/link/transport/udp_peer.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace zlink;

TEST(Broadcast, SentOnceAndReportedDelivered) {
    auto clock = std::make_shared<TFakeClock>();
    TIPPortParams p;
    const auto params = p.Encode();
    TUDPTransport t(nullptr, pkUDP, 0, false, 0, params.data(), 20, clock);
    std::mutex m;
    std::vector<TPacketRecord> reports;
    THandlerSet s;
    s.transp = [&](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
        std::lock_guard l(m);
        reports.push_back(r);
    };
    t.SetMessageSet(s);
    t.Resume();
    UdpPeer listener("0.0.0.0", 0);
    ASSERT_TRUE(t.TransportUDP(kBroadcastAddr, listener.port, 0x49, 0, 0, nullptr, 0));
    const auto pkt = listener.Recv();
    ASSERT_EQ(pkt.size(), 6u);
    EXPECT_EQ(pkt[0], 0x00);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard l(m);
        return reports.size() == 1;
    }));
    EXPECT_FALSE(reports[0].IsFailure());
    EXPECT_TRUE(listener.Recv(100).empty());
    EXPECT_EQ(clock->PendingWaits(), 0);
}
