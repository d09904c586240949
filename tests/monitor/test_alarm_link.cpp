// A recorder's event message (code 2) reaches the alarm rules over both links: from the
// simulated recorder over UDP and calling in over TCP, through the real connection window.
#include "core/lang.h"
#include "link/conn/conn_dispatch.h"
#include "monitor/alarm_texts.h"
#include "monitor/rss_alarm.h"
#include "records/record_settings.h"
#include "settings/names_texts.h"
#include "tests/support/rss_fixture.h"

#include <QTemporaryDir>

using namespace testsupport;
namespace tcpwire = simrec::tcpwire;

namespace {

tcpwire::Bytes Detection(uint16_t rss) {
    // 1 March 2024 12:00:00, S = 1000, N = 10; the 26-byte form naming the sender.
    const uint32_t when = ((24u << 9 | 3u << 5 | 1u) << 16) | (12u << 11);
    tcpwire::Bytes b = tcpwire::Words({static_cast<uint16_t>(when & 0xFFFF), static_cast<uint16_t>(when >> 16), 1000,
                                       0, 0, 10, 0, 0});
    const tcpwire::Bytes tail = tcpwire::Words({0x4240, 0x000F, 0, 10, rss});  // amplitude 1000000
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

class AlarmLink : public ConnFormTest {
protected:
    AlarmLink() : ConnFormTest({{12, "10.0.0.5"}}) {}
    void SetUp() override {
        ConnFormTest::SetUp();
        app::GlbTexts().Select(core::kLangEnglish);
        monitor::AlarmTexts().Select(core::kLangEnglish);
        records::SetRecordFormats({"yyyy-MM-dd", "hh:mm:ss", '.'});
        ASSERT_TRUE(logs.isValid());
        monitor::TAlarmEnv env;
        env.LogFolder = [this] { return logs.path() + "/"; };
        model = std::make_unique<monitor::TRSSAlarmModel>(env);
        CreateForm();
        zlink::SetRSSAlarmHandler([this](int rss, const zlink::TRSSMessage& m) { model->DetectHandler(rss, m); });
    }
    void TearDown() override {
        zlink::SetRSSAlarmHandler({});
        ConnFormTest::TearDown();
    }
    QTemporaryDir logs;
    std::unique_ptr<monitor::TRSSAlarmModel> model;
};

TEST_F(AlarmLink, EventOverUdp) {
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pc, 0x1049, tcpwire::Words({12, 0, 0, 0})));
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pc, 2, Detection(12), {}, 32538, 2));
    ASSERT_TRUE(Pump([&] { return !model->Alarms().empty(); }));
    const monitor::TAlarmRow& r = model->Alarms().front();
    EXPECT_EQ(r.station, "12");
    EXPECT_EQ(r.event, "Detect");
    EXPECT_EQ(r.params, "Signal/Noise: 20.0 dB, Amax=318.0000");
    EXPECT_EQ(r.time, "2024-03-01 12:00:00");
    udp.Stop();
}

TEST_F(AlarmLink, EventOverTcpKeepsTheCallersNumber) {
    simrec::SimRecorderTcp rec("10.0.0.7", 9);
    bool connected = false;
    for (int i = 0; i < 40 && !connected; ++i) {
        connected = rec.Connect(pc);
        if (!connected)
            PumpFor(50);
    }
    ASSERT_TRUE(connected);
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return form->IsRSSOverTCP(9); }));
    // The payload names recorder 30; the connection speaks for 9.
    ASSERT_TRUE(rec.Send(tcpwire::Message(2, Detection(30))));
    ASSERT_TRUE(Pump([&] { return !model->Alarms().empty(); }));
    EXPECT_EQ(model->Alarms().front().station, "9");
    EXPECT_EQ(model->Alarms().front().params, "Signal/Noise: 20.0 dB, Amax=318.0000");
    // A short event after it is refused; the valid one after that is the barrier.
    ASSERT_TRUE(rec.Send(tcpwire::Message(2, tcpwire::Words({1, 2, 3}))));
    ASSERT_TRUE(rec.Send(tcpwire::Message(2, Detection(9))));
    ASSERT_TRUE(Pump([&] { return model->Alarms().size() >= 2; }));
    EXPECT_EQ(model->Alarms().size(), 2u);
}

}  // namespace
