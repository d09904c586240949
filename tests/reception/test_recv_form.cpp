// The direct reception window offscreen over the real connection window and command layer:
// simulated recorders over UDP are started, written and stopped through its buttons.
#include "link/conn/conn_dispatch.h"
#include "core/lang.h"
#include "platform/registry.h"
#include "reception/dir_recv_form.h"
#include "reception/sweep_view.h"
#include "tests/peers/direct/sim_direct.h"
#include "tests/reception/reader.h"
#include "tests/support/qt_app_env.h"
#include "tests/support/rss_fixture.h"

#include <QImage>
#include <QPixmap>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace testsupport;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();

class RecvForm : public CommandLayerTest {
protected:
    RecvForm() : CommandLayerTest(Table()) {}
    static RecorderAddresses Table() {
        RecorderAddresses t;
        for (int i = 0; i < 16; ++i)
            t[40 + i] = "10.0.0." + std::to_string(60 + 2 * i);
        return t;
    }
};

TEST_F(RecvForm, SixteenRecordersStartWriteStop) {
    Create();
    QTemporaryDir data;
    const int n = 16;
    std::vector<std::unique_ptr<simrec::SimRecorder>> recs;
    std::vector<std::unique_ptr<simrec::SimCommandSet>> sets;
    std::vector<reception::TDirRecvInput> list;
    for (int i = 0; i < n; ++i) {
        const uint16_t rss = static_cast<uint16_t>(40 + i);
        recs.push_back(std::make_unique<simrec::SimRecorder>("10.0.0." + std::to_string(60 + 2 * i), 32794));
        ASSERT_TRUE(recs.back()->Start());
        sets.push_back(std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss));
        sets.back()->SetSoftwareVersion(5, 20);
        sets.back()->SetChannelCount(3);
        sets.back()->SetSampleRateCode(100);
        sets.back()->Attach(*recs.back());
        list.push_back({rss, "", true, 1});
    }
    auto* form = new reception::TDirectRecvForm(list, data.path());
    form->show();
    ASSERT_TRUE(Pump([&] {
        for (auto& s : sets)
            if (s->DirectMode() != 1)
                return false;
        return true;
    }, 15000));
    form->WriteBtn()->click();
    const int blocks = 20;
    uint8_t id = 10;
    std::vector<simdirect::DirectStreamer> streams;
    for (int i = 0; i < n; ++i)
        streams.emplace_back(simdirect::StreamSpec{uint16_t(40 + i), 3, 100, 100, {2024, 3, 1, 12, 0, 0, 0}});
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < n; ++i) {
            simdirect::Bytes par, dat;
            streams[size_t(i)].Next(par, dat);
            ASSERT_TRUE(simrec::SendUdpMessage(*recs[size_t(i)], this->pc, 0x104D, par, dat, 32538, id));
        }
        id = static_cast<uint8_t>(id == 250 ? 10 : id + 1);
        PumpFor(5);
    }
    ASSERT_TRUE(Pump([&] {
        form->Model().Worker().Drain();
        return form->Model().Core().Counts().received >= uint64_t(blocks) * n;
    }, 10000));
    PumpFor(1100);  // one refresh of the grid
    EXPECT_EQ(form->Grid()->item(0, reception::dcFreq)->text(), "100.00 Hz");
    EXPECT_EQ(form->Grid()->item(n - 1, reception::dcLost)->text(), " 0% from 20");
    {
        // Every channel's trace holds what came; the window as a user sees it.
        std::lock_guard l(form->Model().Core().SweepLock());
        const auto& lines = form->Model().Core().SweepLines();
        ASSERT_EQ(lines.size(), size_t(n) * 3);
        for (const auto& line : lines)
            EXPECT_EQ(line.row->Total(), uint64_t(blocks) * 32);
    }
    const QImage shot = form->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* out = std::getenv("ZELVO_SCREENSHOT"))
        shot.save(out);
    form->StopBtn()->click();
    ASSERT_TRUE(Pump([&] { return !form->isVisible(); }, 15000));
    // The recorder's side takes a delivered request a moment after its receipt.
    EXPECT_TRUE(Pump([&] {
        for (auto& s : sets)
            if (s->DirectMode() != 0)
                return false;
        return true;
    }, 3000));
    form->Finish();
    EXPECT_TRUE(form->Folder().endsWith("00040/"));
    const auto files = form->Model().Core().Files();
    ASSERT_EQ(files.size(), size_t(n));
    for (const auto& f : files) {
        rtest::Zdb z;
        ASSERT_TRUE(rtest::ReadZdb(f, z));
        ASSERT_EQ(z.length, uint32_t(blocks * 32));
        for (size_t fr = 0; fr < z.length; ++fr)
            ASSERT_EQ(z.samples[fr * 3 + 1], simdirect::Sample(z.rss, 1, fr));
    }
    form->Splitting()->setValue(30);
    delete form;
    // The window's fields of the shared state are kept; the others stay as they were.
    const QByteArray saved = platform::RegistryKey(core::kKeyZelvo).ReadBinary("", "DirViewState");
    ASSERT_EQ(saved.size(), 72);
    const auto st = reception::DecodeDirViewState(reinterpret_cast<const uint8_t*>(saved.constData()), 72);
    EXPECT_EQ(st.splitting, 30);
    EXPECT_EQ(st.graphMask, 255u);
    EXPECT_EQ(st.zoom, 1.0f);
    for (auto& s : sets)
        s->Detach();
    for (auto& r : recs)
        r->Stop();
}

}  // namespace
