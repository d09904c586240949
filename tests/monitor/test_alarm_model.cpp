// The alarm window's rules: detections, the alarm list and event log caps, the daily alarm
// file, the group rules with groups forced on, and the blinking.
#include "core/codepage.h"
#include "core/lang.h"
#include "monitor/alarm_texts.h"
#include "monitor/rss_alarm.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"
#include "settings/names_texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace monitor;

namespace {

// The packed form recorders send: DOS date and time, the year field holding the two-digit
// year itself.
uint32_t Packed(int yy, int month, int day, int h, int m, int s) {
    const uint32_t date = (static_cast<uint32_t>(yy) << 9) | (month << 5) | day;
    const uint32_t time = (static_cast<uint32_t>(h) << 11) | (m << 5) | (s / 2);
    return (date << 16) | time;
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Put48(std::vector<uint8_t>& b, uint64_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, (v >> 16) & 0xFFFF);
    Put16(b, (v >> 32) & 0xFFFF);
}

std::vector<uint8_t> Basic(uint32_t when, uint64_t s, uint64_t n) {
    std::vector<uint8_t> b;
    Put32(b, when);
    Put48(b, s);
    Put48(b, n);
    return b;
}
std::vector<uint8_t> Extended(uint32_t when, uint64_t s, uint64_t n, int32_t amp, uint16_t ch, uint16_t att,
                              uint16_t rss) {
    std::vector<uint8_t> b = Basic(when, s, n);
    Put32(b, static_cast<uint32_t>(amp));
    Put16(b, ch);
    Put16(b, att);
    Put16(b, rss);
    return b;
}

const uint32_t kNoon = Packed(24, 3, 1, 12, 0, 0);

class AlarmModel : public ::testing::Test {
protected:
    void SetUp() override {
        app::GlbTexts().Select(core::kLangEnglish);
        AlarmTexts().Select(core::kLangEnglish);
        records::SetRecordFormats({"yyyy-MM-dd", "hh:mm:ss", '.'});
        ASSERT_TRUE(dir.isValid());
        env.Now = [this] { return now; };
        env.LogFolder = [this] { return dir.path() + "/"; };
        env.Trace = [this](const QString& l) { trace << l; };
        env.UseGroups = [this] { return groupsOn; };
        env.FindGroup = [this](int rss) { return groups.FindByNumber(rss); };
        env.StartASSKDownload = [this](int rss, double t) { downloads.push_back({rss, t}); };
        env.DirectRecvExists = [this] { return directRecv; };
        env.FixedMult = [this] { return fixedMult; };
        model = std::make_unique<TRSSAlarmModel>(env);
        TAlarmView v;
        v.Beep = [this] { ++beeps; };
        v.ShowAlarmWindow = [this](bool, bool) { ++shown; };
        model->SetView(v);
    }
    void Detect(int rss, const std::vector<uint8_t>& p) {
        model->HandleDetection(rss, p.data(), static_cast<int>(p.size()), static_cast<int>(p.size()));
    }
    void AddGroup(const QString& name, bool assk, const char* rows, int interval = 1) {
        TRSSGroup g;
        g.name = name;
        g.params.ASSK = assk ? -1 : 0;
        g.params.LSSTimeInterval = interval;
        g.rows = ParseGroupList(QString::fromUtf8(rows));
        groups.Add(g);
    }
    QByteArray FileBytes() const {
        QFile f(model->AlarmFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TAlarmEnv env;
    std::unique_ptr<TRSSAlarmModel> model;
    double now = records::EncodeDateTime(2024, 3, 2, 8, 30, 0, 0);
    bool groupsOn = false;
    bool directRecv = false;
    int fixedMult = 0;
    TRSSGroupSet groups;
    QStringList trace;
    std::vector<std::pair<int, double>> downloads;
    int beeps = 0, shown = 0;
};

TEST_F(AlarmModel, SignalToNoiseOfBasicDetections) {
    struct Case {
        uint64_t s, n;
        const char* params;
    };
    const Case cases[] = {
        {1000, 10, "Signal/Noise: 20.0 dB"},
        {1000, 0, "???"},
        {0, 10, "???"},
        {10, 1000, "Signal/Noise: -20.0 dB"},
        {31, 10, "Signal/Noise:  4.9 dB"},                     // the width of "%4.1f"
        {uint64_t(1) << 32, 1, "Signal/Noise: 96.3 dB"},      // the third word counts
    };
    for (const Case& c : cases) {
        Detect(12, Basic(kNoon, c.s, c.n));
        const TAlarmRow& r = model->Alarms().front();
        EXPECT_EQ(r.station, "12");
        EXPECT_EQ(r.event, "Detect");
        EXPECT_EQ(r.params, c.params) << c.s << "/" << c.n;
        EXPECT_EQ(r.time, "2024-03-01 12:00:00");
    }
    // Every detection beeps and starts the blinking, groups or not.
    EXPECT_EQ(beeps, 6);
    EXPECT_TRUE(model->TimerOn());
    EXPECT_FALSE(model->Acknowledged());
}

TEST_F(AlarmModel, ShortOrTruncatedParametersAreNeverOverRead) {
    const auto full = Basic(kNoon, 1000, 10);
    model->HandleDetection(12, full.data(), 15, 15);
    model->HandleDetection(12, full.data(), 16, 10);  // the message stopped early
    EXPECT_TRUE(model->Alarms().empty());
    EXPECT_EQ(trace.size(), 2);
    // A 26-byte form of which only 20 bytes came is read as the basic form.
    const auto ext = Extended(kNoon, 1000, 10, 5, 0, 10, 12);
    model->HandleDetection(12, ext.data(), 26, 20);
    ASSERT_EQ(model->Alarms().size(), 1u);
    EXPECT_EQ(model->Alarms().front().params, "Signal/Noise: 20.0 dB");
    EXPECT_EQ(beeps, 1);
}

TEST_F(AlarmModel, PayloadNumberIsBelievedOnlyFromARelay) {
    Detect(7, Extended(kNoon, 1000, 10, 0, 0, 10, 9));
    EXPECT_EQ(model->Alarms().front().station, "7");
    ASSERT_FALSE(trace.filter("naming SSR 9").isEmpty()) << trace.join('\n').toStdString();
    model->Env().IsRelay = [](int sender, int named) { return sender == 7 && named == 9; };
    Detect(7, Extended(kNoon, 1000, 10, 0, 0, 10, 9));
    EXPECT_EQ(model->Alarms().front().station, "9");
    Detect(7, Extended(kNoon, 1000, 10, 0, 0, 10, 11));  // not one it relays for
    EXPECT_EQ(model->Alarms().front().station, "7");
}

TEST_F(AlarmModel, AmplitudeOfTheExtendedForm) {
    // Data type 2: 3.18e-5 * 100 per count, gain code 10 divides by 10, multiplier 1:
    // 3.18e-4 microvolts per count.
    Detect(12, Extended(kNoon, 1000, 10, 1000000, 0, 10, 12));
    EXPECT_EQ(model->Alarms().front().params, "Signal/Noise: 20.0 dB, Amax=318.0000");
    // A velocity sensor of 2 V/(m/s) on channel 1 of the recorder's ASSK group: 159 micrometres
    // per second, shown in the micro unit; with the milli multiplier 0.159 millimetres per second.
    groupsOn = true;
    AddGroup("North", true, "12;;5 V/m/с;2,0 V/m/с;1");
    Detect(12, Extended(kNoon, 1000, 10, 1000000, 1, 10, 12));
    EXPECT_EQ(model->Alarms().front().params, QString::fromUtf8("Signal/Noise: 20.0 dB, Amax=159.0000 mikrom/с"));
    fixedMult = 2;
    Detect(12, Extended(kNoon, 1000, 10, 1000000, 1, 10, 12));
    EXPECT_EQ(model->Alarms().front().params, QString::fromUtf8("Signal/Noise: 20.0 dB, Amax=0.1590 millim/с"));
    // A factor without a unit is no sensor: counts stay microvolts; a channel beyond 7 is 7.
    Detect(12, Extended(kNoon, 1000, 10, 1000000, 2, 10, 12));
    EXPECT_EQ(model->Alarms().front().params, "Signal/Noise: 20.0 dB, Amax=318.0000");
    Detect(12, Extended(kNoon, 1000, 10, 1000000, 40, 10, 12));
    EXPECT_EQ(model->Alarms().front().params, "Signal/Noise: 20.0 dB, Amax=318.0000");
}

TEST_F(AlarmModel, ListCapsAndTheEventLog) {
    for (int i = 0; i < 150; ++i)
        Detect(12, Basic(kNoon, 1000, 10));
    EXPECT_EQ(model->Alarms().size(), 101u);
    // Rows other parts add are not limited.
    QString summary;
    model->AddAlarm("5", "Voltage", now, "low", false, summary);
    EXPECT_EQ(summary, "5: Voltage: low");
    EXPECT_EQ(model->Alarms().size(), 102u);
    Detect(12, Basic(kNoon, 1000, 10));
    EXPECT_EQ(model->Alarms().size(), 102u);

    for (int i = 0; i < 101; ++i)
        model->AddLogEvent(QString("line %1").arg(i), false);
    ASSERT_EQ(model->Events().size(), 100);
    EXPECT_EQ(model->Events().front(), "2024-03-02 08:30:00: line 100");
    EXPECT_EQ(model->Events().back(), "2024-03-02 08:30:00: line 1");
    // The selection moves down with the line it was on.
    model->SetEventSelection(3);
    model->AddLogEvent("next", false);
    EXPECT_EQ(model->EventSelection(), 4);
}

TEST_F(AlarmModel, DailyAlarmFile) {
    QString summary;
    model->AddAlarm(QString::fromUtf8("РСС 5"), "Voltage", now, "low", false, summary);
    model->AddAlarm("6", "Other", now, "x", false, summary);
    // Rows end with CR LF, fields with TAB; Cyrillic in code page 1251.
    const QByteArray want = core::Encode8Bit(QString::fromUtf8("2024-03-02 08:30:00\tРСС 5\tVoltage\tlow\r\n")) +
                            QByteArray("2024-03-02 08:30:00\t6\tOther\tx\r\n");
    EXPECT_EQ(FileBytes(), want);
    // Without appending, each row replaces the file.
    model->AppendFile = false;
    model->AddAlarm("7", "Last", now, "y", false, summary);
    EXPECT_EQ(FileBytes(), QByteArray("2024-03-02 08:30:00\t7\tLast\ty\r\n"));
    // Saving off writes nothing.
    model->SaveEvents = false;
    model->AddAlarm("8", "None", now, "z", false, summary);
    EXPECT_EQ(FileBytes(), QByteArray("2024-03-02 08:30:00\t7\tLast\ty\r\n"));
    // A file that cannot be written leaves a trace line, and the row still stands.
    model->SaveEvents = true;
    model->Env().LogFolder = [this] { return dir.path() + "/missing/folder/"; };
    model->AddAlarm("9", "Lost", now, "w", false, summary);
    EXPECT_EQ(model->Alarms().front().station, "9");
    EXPECT_FALSE(trace.filter("WriteAlarmFile").isEmpty());
}

TEST_F(AlarmModel, DateErrorsReplaceTheParameters) {
    Detect(12, Basic(Packed(24, 13, 1, 12, 0, 0), 1000, 10));
    const QString text = QString::asprintf("Detect date/time error: SSR 12, DateTime=%8.8x", Packed(24, 13, 1, 12, 0, 0));
    EXPECT_EQ(model->Alarms().front().params, text);
    EXPECT_EQ(model->Alarms().front().time, "2024-03-02 08:30:00");
    ASSERT_EQ(model->Events().size(), 1);
    EXPECT_TRUE(model->Events().front().endsWith(text));
    // No group rule after a date error.
    groupsOn = true;
    AddGroup("North", true, "12");
    Detect(12, Basic(Packed(24, 13, 1, 12, 0, 0), 1000, 10));
    EXPECT_TRUE(downloads.empty());
}

TEST_F(AlarmModel, ASSKGroupRule) {
    AddGroup("North", true, "12");
    Detect(12, Basic(kNoon, 1000, 10));
    EXPECT_TRUE(model->Events().isEmpty()) << "groups off: no group rule";
    groupsOn = true;
    Detect(12, Basic(kNoon, 1000, 10));
    ASSERT_EQ(model->Events().size(), 1);
    EXPECT_TRUE(model->Events().front().endsWith("SSR 12: Detection in ASSK group North"));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].first, 12);
    EXPECT_DOUBLE_EQ(downloads[0].second, records::EncodeDateTime(2024, 3, 1, 12, 0, 0, 0));
    directRecv = true;
    Detect(12, Basic(kNoon, 1000, 10));
    EXPECT_EQ(downloads.size(), 1u);
    Detect(13, Basic(kNoon, 1000, 10));  // in no group
    EXPECT_EQ(model->Events().size(), 2);
}

TEST_F(AlarmModel, LSSSlotRule) {
    groupsOn = true;
    AddGroup("South", false, "21#22#23#24#25", 60);
    for (int i = 0; i < 4; ++i)
        Detect(21 + i, Basic(Packed(24, 3, 1, 12, 0, 10 * i), 1000, 10));
    // Four stored detections raise nothing beyond their own rows.
    EXPECT_EQ(model->Alarms().size(), 4u);
    EXPECT_EQ(model->LSSSlots()[3].rss, 24);
    Detect(25, Basic(Packed(24, 3, 1, 12, 0, 40), 1000, 10));
    ASSERT_EQ(model->Alarms().size(), 6u);
    const TAlarmRow& a = model->Alarms().front();
    EXPECT_EQ(a.station, "22,23,24,25");
    EXPECT_EQ(a.event, "At least 3 LSS detections 2024-03-01 at 12:00:40 during 30 sec");
    EXPECT_EQ(a.params, "");
    EXPECT_EQ(a.time, "2024-03-01 12:00:40");
}

TEST_F(AlarmModel, LSSDetectionsTooFarApartRaiseNothing) {
    groupsOn = true;
    AddGroup("South", false, "21", 20);
    for (int i = 0; i < 5; ++i)
        Detect(21, Basic(Packed(24, 3, 1, 12, 0, 10 * i), 1000, 10));
    EXPECT_EQ(model->Alarms().size(), 5u) << "span 30 s above the 20 s interval";
}

TEST_F(AlarmModel, BlinkingEndsOnThePlainIconAfterTheUserSawIt) {
    Detect(12, Basic(kNoon, 1000, 10));
    ASSERT_TRUE(model->TimerOn());
    model->Tick(true, true);
    EXPECT_TRUE(model->AlarmIconShown());
    model->Tick(true, true);
    EXPECT_FALSE(model->AlarmIconShown());
    EXPECT_TRUE(model->TimerOn());
    model->Acknowledge();
    model->Tick(false, false);
    EXPECT_TRUE(model->AlarmIconShown());
    EXPECT_TRUE(model->TimerOn());
    model->Tick(false, false);
    EXPECT_FALSE(model->AlarmIconShown());
    EXPECT_FALSE(model->TimerOn());
}

TEST_F(AlarmModel, WindowComesUpOnlyWhenForcedOrRestoring) {
    shown = 0;
    Detect(12, Basic(kNoon, 1000, 10));
    EXPECT_EQ(shown, 0);
    model->RestoreOnAlarm = true;
    Detect(12, Basic(kNoon, 1000, 10));
    EXPECT_GE(shown, 1);
    // A hidden window with an unacknowledged alarm is brought up by the timer.
    const int before = shown;
    model->Tick(false, false);
    EXPECT_EQ(shown, before + 1);
}

TEST(AlarmTexts, KindsAndPlaceholders) {
    AlarmTexts().Select(core::kLangEnglish);
    EXPECT_EQ(EventKindText(0), "Empty");
    EXPECT_EQ(EventKindText(2), "Detect");
    EXPECT_EQ(EventKindText(7), "Changing baudrate");
    EXPECT_EQ(EventKindText(9), "Unknown (9)");
    AlarmTexts().Select(core::kLangRussian);
    EXPECT_EQ(EventKindText(9), QString::fromUtf8("Неизвестное (9)"));
    EXPECT_TRUE(core::CheckTextTable(AlarmTexts()).empty());
    AlarmTexts().Select(core::kLangEnglish);
}

}  // namespace
