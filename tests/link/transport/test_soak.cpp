// Soak against the simulated recorder with loss, duplication, reordering and wrong answers:
// every message reaches the recorder's application once, every answer reaches ours once, and
// every delivery report tells the truth. Time runs twenty times faster than real.
#include "link/transport/port_ip.h"
#include "link/transport/transport_engine.h"
#include "tests/link/transport/udp_peer.h"
#include "tests/peers/recorder/sim_recorder.h"

#include <gtest/gtest.h>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace zlink;

TEST(Soak, TenThousandKind1MessagesOverALossyLink) {
    simrec::SimRecorder recorder("127.0.0.2", 32794);
    simrec::Faults f;
    f.dropIn = 0.10;
    f.dropOut = 0.10;
    f.duplicate = 0.10;
    f.reorder = 0.10;
    f.wrongId = 0.02;
    f.wrongSource = 0.02;
    f.wrongForm = 0.02;
    f.seed = 20261226;
    recorder.SetFaults(f);
    std::string err;
    ASSERT_TRUE(recorder.Start(&err)) << err;

    TIPPortParams p;
    p.localAddr = UdpPeer::Addr("127.0.0.1");
    const auto params = p.Encode();
    TUDPTransport t(nullptr, pkUDP, 0, false, 0, params.data(), 20, std::make_shared<TScaledClock>(20.0));
    std::mutex m;
    std::condition_variable cv;
    uint32_t current = 0;
    std::map<uint32_t, int> answers;  // sequence -> answers seen
    int reports = 0;
    bool lastFailed = false;
    int wrongAnswers = 0;
    THandlerSet s;
    s.recAns = [&](TWaitPortThread*, const TPacketRecord& r, int) {
        std::lock_guard l(m);
        // The answer handler runs before the report, so the answer is the current message's.
        if (r.DataSize() < 6 || GetU16(r.Payload()) != 0x0100 || GetU32(r.Payload() + 2) != current)
            ++wrongAnswers;
        ++answers[current];
    };
    s.transp = [&](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
        std::lock_guard l(m);
        ++reports;
        lastFailed = r.IsFailure();
        cv.notify_all();
    };
    t.SetMessageSet(s);
    t.Resume();

    constexpr uint32_t kCount = 10000;
    int failures = 0, falseReports = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
        uint8_t data[4];
        PutU32(data, i);
        {
            std::lock_guard l(m);
            current = i;
        }
        ASSERT_TRUE(t.TransportUDP(recorder.AddressN(), recorder.Port(), 0x0100, 1, 4, data, 0));
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return reports == static_cast<int>(i) + 1; }));
        const int got = answers.count(i) ? answers[i] : 0;
        if (lastFailed) {
            ++failures;
            if (got != 0)
                ++falseReports;
        } else if (got != 1) {
            ++falseReports;
        }
        l.unlock();
        ASSERT_TRUE(t.WaitIdleFor(2000));
    }
    EXPECT_EQ(falseReports, 0);
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_LE(failures, 5);
    // The recorder's application saw each message once (the lost-everything ones not at all).
    std::map<uint32_t, int> seen;
    for (const auto& d : recorder.Messages())
        if (d.data.size() >= 4)
            ++seen[static_cast<uint32_t>(d.data[0] | d.data[1] << 8 | d.data[2] << 16 | d.data[3] << 24)];
    int twice = 0;
    for (auto& [seq, n] : seen)
        if (n != 1)
            ++twice;
    EXPECT_EQ(twice, 0);
    EXPECT_GE(seen.size(), kCount - static_cast<size_t>(failures));
    EXPECT_GT(t.Counters().repeatsSent.load(), 1000u);
    EXPECT_GT(recorder.CacheAnswers(), 100u);
    recorder.Stop();
}
