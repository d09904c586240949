// The direct reception's start and stop sequences over the real command layer against
// simulated recorders over UDP: system parameters of each in turn, their streams started,
// blocks written to files, and the stop requests in turn until the window may close.
#include "link/conn/conn_dispatch.h"
#include "reception/dir_recv_link.h"
#include "reception/dir_recv_model.h"
#include "tests/peers/direct/sim_direct.h"
#include "tests/reception/reader.h"
#include "tests/support/rss_fixture.h"

#include <QTemporaryDir>

using namespace testsupport;
namespace tcpwire = simrec::tcpwire;

namespace {

class RecvModel : public CommandLayerTest {
protected:
    RecvModel() : CommandLayerTest({{31, "10.0.0.50"}, {32, "10.0.0.52"}, {33, "10.0.0.54"}, {34, "10.0.0.56"}}) {}
};

TEST_F(RecvModel, StartWriteStopForFourRecorders) {
    Create();
    QTemporaryDir data;
    std::vector<std::unique_ptr<simrec::SimRecorder>> recs;
    std::vector<std::unique_ptr<simrec::SimCommandSet>> sets;
    std::vector<reception::TDirRecvInput> list;
    for (int i = 0; i < 4; ++i) {
        const uint16_t rss = static_cast<uint16_t>(31 + i);
        recs.push_back(std::make_unique<simrec::SimRecorder>("10.0.0." + std::to_string(50 + 2 * i), 32794));
        ASSERT_TRUE(recs.back()->Start());
        sets.push_back(std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss));
        sets.back()->SetSoftwareVersion(5, 20);
        sets.back()->SetChannelCount(3);
        sets.back()->SetSampleRateCode(100);
        sets.back()->Attach(*recs.back());
        list.push_back({rss, "", i != 2, 1});
    }
    QObject context;
    reception::TCommandLayerLink link(&context);
    reception::TDirRecvModel model(link, data.path().toStdString(), list);
    EXPECT_EQ(model.Rows()[2].cells[reception::dcState], "C-");
    EXPECT_EQ(model.Rows()[1].cells[reception::dcSSR], " (32)");
    form->Dispatch().SetDirectDataHandler([&](int rss, const zlink::TRSSMessage& m, uint32_t) {
        model.OnBlock(rss, m.buf.data(), static_cast<size_t>(m.len));
    });
    model.Start();
    ASSERT_TRUE(Pump([&] {
        for (auto& s : sets)
            if (s->DirectMode() != 1)
                return false;
        return true;
    }, 10000));
    EXPECT_EQ(model.Rows()[3].cells[reception::dcFreq], "100.00 Hz");
    EXPECT_EQ(model.Rows()[3].cells[reception::dcChannels], "1-3");
    model.SetWrite(true);
    const int blocks = 30;
    uint8_t id = 10;
    std::vector<simdirect::DirectStreamer> streams;
    for (int i = 0; i < 4; ++i)
        streams.emplace_back(simdirect::StreamSpec{uint16_t(31 + i), 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}});
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 4; ++i) {
            simdirect::Bytes par, dat;
            streams[size_t(i)].Next(par, dat);
            ASSERT_TRUE(simrec::SendUdpMessage(*recs[size_t(i)], pc, 0x104D, par, dat, 32538, id));
        }
        id = static_cast<uint8_t>(id == 250 ? 10 : id + 1);
        PumpFor(5);
    }
    ASSERT_TRUE(Pump([&] {
        model.Worker().Drain();
        return model.Core().Counts().received >= uint64_t(blocks) * 4;
    }, 8000));
    model.Refresh();
    EXPECT_EQ(model.Rows()[0].cells[reception::dcLost], " 0% from 30");
    bool closed = false;
    model.closed = [&] { closed = true; };
    model.Stop();
    ASSERT_TRUE(Pump([&] { return closed; }, 10000));
    // The recorder's side takes a delivered request a moment after its receipt.
    EXPECT_TRUE(Pump([&] {
        for (auto& s : sets)
            if (s->DirectMode() != 0)
                return false;
        return true;
    }, 3000));
    const QString folder = model.Finish();
    EXPECT_TRUE(folder.endsWith("00031/")) << folder.toStdString();
    const auto files = model.Core().Files();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) {
        rtest::Zdb z;
        ASSERT_TRUE(rtest::ReadZdb(f, z));
        ASSERT_EQ(z.length, uint32_t(blocks * 32));
        for (size_t fr = 0; fr < z.length; ++fr)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(z.samples[fr * 3 + size_t(k)], simdirect::Sample(z.rss, k, fr));
    }
    form->Dispatch().SetDirectDataHandler({});
    for (auto& s : sets)
        s->Detach();
    for (auto& r : recs)
        r->Stop();
}

}  // namespace
