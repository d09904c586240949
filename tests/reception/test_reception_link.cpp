// Simulated recorders stream data blocks over UDP through the real connection window into the
// reception worker; the files it writes hold, block for block, what the recorders sent.
#include "link/conn/conn_dispatch.h"
#include "reception/dir_reception.h"
#include "tests/peers/direct/sim_direct.h"
#include "tests/reception/reader.h"
#include "tests/support/rss_fixture.h"

#include <QTemporaryDir>

using namespace testsupport;
namespace tcpwire = simrec::tcpwire;

namespace {

class ReceptionLink : public ConnFormTest {
protected:
    ReceptionLink() : ConnFormTest({{21, "10.0.0.40"}, {22, "10.0.0.42"}, {23, "10.0.0.44"}, {24, "10.0.0.46"}}) {}
};

TEST_F(ReceptionLink, FourRecordersWriteWhatTheySent) {
    CreateForm();
    QTemporaryDir data;
    reception::TDirReception core(data.path().toStdString(), {});
    reception::TReceptionWorker worker(core);
    std::vector<std::unique_ptr<simrec::SimRecorder>> recs;
    std::vector<simdirect::DirectStreamer> streams;
    for (int i = 0; i < 4; ++i) {
        const uint16_t rss = static_cast<uint16_t>(21 + i);
        recs.push_back(std::make_unique<simrec::SimRecorder>("10.0.0." + std::to_string(40 + 2 * i), 32794));
        ASSERT_TRUE(recs.back()->Start());
        const int channels = i == 3 ? 8 : 3;
        streams.emplace_back(simdirect::StreamSpec{rss, channels, 100, 100, {2024, 3, 1, 12, 0, 0, 0}});
        const auto sys = simdirect::SysParams(rss, 5, 20, 100, static_cast<uint16_t>(channels), 1);
        reception::TRecorderSetup s;
        s.rss = rss;
        ASSERT_TRUE(reception::DecodeSysParams(sys.data(), sys.size(), s.sys));
        core.AddRecorder(s);
        ASSERT_TRUE(simrec::SendUdpMessage(*recs.back(), pc, 0x1049, tcpwire::Words({rss, 0, 0, 0})));
    }
    worker.Run([&] { core.SetWrite(true); });
    std::atomic<int> handed{0}, lastRss{0};
    form->Dispatch().SetDirectDataHandler([&](int rss, const zlink::TRSSMessage& m, uint32_t) {
        ++handed;
        lastRss = rss;
        worker.Post(rss, m.buf.data(), static_cast<size_t>(m.len));
    });
    PumpFor(200);
    const int blocks = 60;
    uint8_t id = 2;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 4; ++i) {
            // Recorder 22 loses blocks 20 and 21: the file holds two zero blocks there.
            if (i == 1 && b == 20)
                streams[1].Lose(2);
            simdirect::Bytes par, dat;
            streams[size_t(i)].Next(par, dat);
            ASSERT_TRUE(simrec::SendUdpMessage(*recs[size_t(i)], pc, 0x104D, par, dat, 32538, id));
        }
        id = static_cast<uint8_t>(id == 250 ? 2 : id + 1);
        PumpFor(5);
    }
    ASSERT_TRUE(Pump([&] {
        worker.Drain();
        return core.Counts().received >= uint64_t(blocks) * 4;
    }, 8000)) << core.Counts().received << " rejected " << core.Counts().rejected << " handed " << handed << " rss " << lastRss;
    form->Dispatch().SetDirectDataHandler({});
    worker.Run([&] { core.FinalizeAll(); });
    const reception::TReceptionCounts c = core.Counts();
    EXPECT_EQ(c.lost, 2u);
    const auto files = core.Files();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) {
        rtest::Zdb z;
        ASSERT_TRUE(rtest::ReadZdb(f, z));
        const int ch = z.rss == 24 ? 8 : 3;
        const int frames = ch == 8 ? 16 : 32;
        const int total = z.rss == 22 ? blocks + 2 : blocks;
        EXPECT_EQ(z.channels, ch);
        ASSERT_EQ(z.length, uint32_t(total * frames)) << f;
        ASSERT_EQ(z.samples.size(), size_t(z.length) * size_t(ch));
        for (size_t fr = 0; fr < z.length; ++fr)
            for (int k = 0; k < ch; ++k) {
                const bool lost = z.rss == 22 && fr >= 20u * 32 && fr < 22u * 32;
                ASSERT_EQ(z.samples[fr * size_t(ch) + size_t(k)], lost ? 0 : simdirect::Sample(z.rss, k, fr)) << f << " " << fr;
            }
    }
    for (auto& r : recs)
        r->Stop();
}

}  // namespace
