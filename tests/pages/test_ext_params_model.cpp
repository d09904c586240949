// The editor's rules without its window.
#include "pages/ext_params_model.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/lang.h"
#include "core/trace.h"
#include "link/conn/conn_texts.h"
#include "pages/pages_texts.h"
#include "records/record_texts.h"

using namespace pages;

namespace {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        PagesTexts().Select(core::kLangEnglish);
        records::RecordTexts().Select(core::kLangEnglish);
        zlink::ConnTexts().Select(core::kLangEnglish);
    }
    // A file of the image as the writer makes it.
    QString Write(TRSSConfImage im, const QString& name = QStringLiteral("SYSTEM.cfg")) {
        const QString path = dir_.filePath(name);
        WriteConfFile(path, SaveToBytes(im));
        return path;
    }
    // An image that showing leaves as it is (the default last line 512 would be lowered).
    static TRSSConfImage Stable() {
        TRSSConfImage im = DefaultImage();
        im.TimeFreq[0].End = 511;
        return im;
    }
    QTemporaryDir dir_;
};

TEST_F(ModelTest, OldSoftwareTakesA25HzFileTo31AndCancelAsks) {
    TRSSConfImage im = Stable();
    im.System.Freq = 25;
    TExtParamsModel m;
    m.SetFileName(Write(im));
    m.LoadFile(m.FileName());
    EXPECT_EQ(m.Image().System.Freq, 25);
    EXPECT_EQ(m.RateList().size(), 10);
    EXPECT_EQ(m.CloseAction(), TCloseAction::Close);
    m.ApplyRecorder(12, TRSSInfo{5, 9, 0, 8});
    EXPECT_EQ(m.RateList(), (QStringList{"31.25", "62.5", "125.0", "250.0", "500.0", "1000.0"}));
    EXPECT_EQ(m.RateIndex(), 0);
    EXPECT_EQ(m.Image().System.Freq, 31);
    EXPECT_EQ(m.CloseAction(), TCloseAction::AskToSave);
    EXPECT_EQ(PText(ptChanged), "Parameters changed. Save?");
    // A rate the old list has stays selected.
    im.System.Freq = 250;
    TExtParamsModel k;
    k.LoadFile(Write(im, "b.cfg"));
    k.ApplyRecorder(12, TRSSInfo{4, 99, 0, 8});
    EXPECT_EQ(k.RateIndex(), 3);
    EXPECT_EQ(k.Image().System.Freq, 250);
    EXPECT_EQ(k.CloseAction(), TCloseAction::Close);
}

TEST_F(ModelTest, RateRuleShowsBandAndLengths) {
    TExtParamsModel m;
    m.SelectRate(1);  // 31.25 Hz
    EXPECT_EQ(m.Image().System.Freq, 31);
    EXPECT_EQ(m.BandText(), "7.5 Hz");
    EXPECT_EQ(m.LengthList(), (QStringList{"0.51", "1.02", "2.05", "4.10", "8.19", "16.38", "32.77"}));
    m.SelectRate(9);
    EXPECT_EQ(m.Image().System.Freq, 1000);
    EXPECT_EQ(m.BandText(), "240.0 Hz");
}

TEST_F(ModelTest, ChannelRules) {
    TExtParamsModel m;  // defaults: 3 channels, mask 0xFFF8
    EXPECT_EQ(m.Image().System.ChannelMask, 0xFFF8);
    EXPECT_EQ(m.AmpChannelList(), (QStringList{"1, 2, 3", "1", "2", "3"}));
    // Unchecking boxes one by one: the last one unchecked checks channel 1.
    m.ClickChannel(1, false);
    EXPECT_EQ(m.Image().System.ChannelNum, 2);
    EXPECT_EQ(m.Image().System.ChannelMask, 0x00F9);
    m.ClickChannel(3, false);
    m.ClickChannel(2, false);
    EXPECT_EQ(m.Image().System.ChannelNum, 1);
    EXPECT_TRUE(m.ChannelChecked(1));
    for (int ch = 2; ch <= 8; ++ch) EXPECT_FALSE(m.ChannelChecked(ch)) << ch;
    EXPECT_EQ(m.Image().System.ChannelMask, 0x00FE);
    // Raising the count checks the next boxes from channel 1 up, lowering unchecks from 8 down.
    m.ClickChannel(6, true);
    m.SetChannelCount(4);
    EXPECT_EQ(m.AmpChannelList(), (QStringList{"1, 2, 3, 6", "1", "2", "3", "6"}));
    m.SetChannelCount(2);
    EXPECT_EQ(m.AmpChannelList(), (QStringList{"1, 2", "1", "2"}));
    EXPECT_EQ(m.Image().System.ChannelMask, 0x00FC);
}

TEST_F(ModelTest, FourChannelRecorderKeepsAFilesCountOfSix) {
    TRSSConfImage im = Stable();
    im.System.ChannelNum = 6;
    im.System.ChannelMask = 0xFFC0;
    TExtParamsModel m;
    m.LoadFile(Write(im));
    m.ApplyRecorder(3, TRSSInfo{5, 12, 0, 4});
    EXPECT_EQ(m.ChannelMax(), 4);
    for (int ch = 1; ch <= 4; ++ch) EXPECT_TRUE(m.ChannelVisible(ch) && m.ChannelChecked(ch)) << ch;
    for (int ch = 5; ch <= 8; ++ch) EXPECT_FALSE(m.ChannelVisible(ch)) << ch;
    EXPECT_EQ(m.Image().System.ChannelNum, 6);
    EXPECT_EQ(m.Image().System.ChannelMask, 0xFFC0);
}

TEST_F(ModelTest, AmplifierRules) {
    TExtParamsModel m;
    m.PickGain(0);  // entry 0: every code
    EXPECT_EQ(m.Image().System.Amp, 1000);
    EXPECT_EQ(m.Image().System.AmpChannel, (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    m.SelectAmpChannel(2);  // entry "2"
    m.PickGain(3);
    EXPECT_EQ(m.Image().System.Amp, 1000);
    EXPECT_EQ(m.Image().System.AmpChannel[1], 100);
    EXPECT_EQ(m.Image().System.AmpChannel[0], 1000);
    m.SelectAmpChannel(1);
    EXPECT_EQ(m.GainIndex(), 0);
    m.SelectAmpChannel(2);
    EXPECT_EQ(m.GainIndex(), 3);
    EXPECT_EQ(m.GainList(), (QStringList{"60 dB", "40 dB", "20 dB", "0 dB"}));
    m.SetZelvo5R(true);
    EXPECT_EQ(m.GainList(), (QStringList{"36 dB", "24 dB", "12 dB", "0 dB"}));
    EXPECT_EQ(m.GainIndex(), 3);
    EXPECT_EQ(m.OldSoftFactorText(), "For SSR soft version up to 5.12: Attenuation  100");
    m.PickGain(0);
    EXPECT_EQ(m.OldSoftFactorText(), "For SSR soft version up to 5.12: Amplification   10");
    EXPECT_EQ(m.AmpChannelHint().count("\r\n"), 2);
    // The recorder's flag sets the box and takes it from the operator.
    m.ApplyRecorder(1, TRSSInfo{5, 12, 1, 8});
    EXPECT_TRUE(m.Zelvo5R());
    EXPECT_FALSE(m.Zelvo5REnabled());
}

TEST_F(ModelTest, RegionIdentifier) {
    TExtParamsModel m;
    m.TypeRegion("ab c");
    EXPECT_EQ(m.Image().System.RegionID, (std::array<char, 4>{'A', 'B', '_', 'C'}));
    m.TypeRegion(QString::fromUtf8("x-яz9"));
    EXPECT_EQ(m.RegionText(), "X-_Z");
    m.TypeRegion("q");
    EXPECT_EQ(m.Image().System.RegionID, (std::array<char, 4>{'Q', 0, 0, 0}));
}

TEST_F(ModelTest, DateAndTimeEditors) {
    TExtParamsModel m;
    EXPECT_EQ(m.CalibrationDateText(), "  /  /  ");
    EXPECT_EQ(m.CalibrationTimeText(), "  :  :00");
    m.LeaveCalibrationDate("05/11/24");
    m.LeaveCalibrationTime("13:7 :**");
    EXPECT_EQ(m.Image().System.CalibrationTime, (std::array<uint16_t, 6>{24, 11, 5, 13, 7, 0}));
    m.LeaveCorrectionDate("**/12/**");
    EXPECT_EQ(m.Image().System.CorrectionTime[0], 9999);
    EXPECT_EQ(m.Image().System.CorrectionTime[1], 12);
    EXPECT_EQ(m.Image().System.CorrectionTime[2], 255);
    EXPECT_EQ(FormatDateText(31, 12, 2024), "31/12/24");
    EXPECT_EQ(FormatTimeText(24, 60, 5), "  :  :05");
}

TEST_F(ModelTest, CalibrationGroups) {
    struct Case {
        uint8_t flags;
        uint16_t channels;
        bool g1, g2;
        const char* caption1;
    } cases[] = {
        {0, 8, false, false, "1-4"}, {4 | 8, 8, true, true, "1-4"}, {4 | 8, 4, true, false, "1-4"},
        {4, 8, true, false, "1-8"},  {4, 6, true, false, "1-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags) * 100 + c.channels);
        TExtParamsModel m;
        m.ApplyRecorder(1, TRSSInfo{5, 12, c.flags, c.channels});
        EXPECT_EQ(m.CalibrGroupVisible(1), c.g1);
        EXPECT_EQ(m.CalibrGroupVisible(2), c.g2);
        if (c.g1) {
            EXPECT_EQ(m.CalibrGroupCaption(1), c.caption1);
        }
    }
    TExtParamsModel free;
    EXPECT_TRUE(free.CalibrGroupVisible(2));

    // Polarity and type derive the sensor; picking a sensor sets both.
    TExtParamsModel m;
    m.SetCalibrType(1, 1);  // "-" and "D"
    EXPECT_EQ(m.CalibrSensor(1), 1);  // SPV-3K
    m.PickCalibrSensor(1, 2);         // LE3D
    m.SetCalibrPolarity(1, 1);        // "+" "D": custom
    EXPECT_EQ(m.CalibrSensor(1), 0);
    m.PickCalibrSensor(1, 4);  // SK-1P: "+" "A"
    EXPECT_EQ(m.CalibrPolarity(1), 1);
    EXPECT_EQ(m.CalibrType(1), 0);
    m.SetCalibrPolarity(1, 0);
    m.SetCalibrType(1, 1);  // "-" "D" after SK-1P... the last was custom, so SPV-3K
    EXPECT_EQ(m.CalibrSensor(1), 1);
    m.PickCalibrSensor(2, 3);  // A0531 in group 2
    EXPECT_EQ(m.Image().System.CalibrSettings, uint16_t((3 << 10) | (1 << 4) | 0b0110));
    // A hidden group 2 follows group 1.
    TExtParamsModel one;
    one.ApplyRecorder(1, TRSSInfo{5, 12, 4, 8});
    one.PickCalibrSensor(1, 3);
    EXPECT_EQ(one.CalibrSensor(2), 3);
    EXPECT_EQ(one.CalibrPolarity(2), 1);
    one.SetCalibrType(1, 1);
    EXPECT_EQ(one.CalibrType(2), 1);
}

TEST_F(ModelTest, IntervalRules) {
    TExtParamsModel m;
    EXPECT_EQ(m.Image().TimeFreq[0].End, 511);  // the default 512 is lowered when shown
    struct Step {
        const char* what;
        int length;  // -1: unchanged
        int start, end;  // -1: unchanged
        int wantStart, wantEnd;
    } steps[] = {
        {"start above the end", -1, 600, -1, 510, 511},
        {"end beyond half the length", -1, -1, 700, 510, 511},
        {"end below the start", -1, -1, 300, 510, 511},
        {"start ordinary", -1, 100, -1, 100, 511},
        {"end at the start", -1, -1, 100, 100, 101},
        {"shorter signal takes the start down too", 0, -1, -1, 6, 7},
        {"longer signal changes nothing", 6, -1, -1, 6, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.length >= 0) m.SelectLength(s.length);
        if (s.start >= 0) m.SetIntervalStart(s.start);
        if (s.end >= 0) m.SetIntervalEnd(s.end);
        EXPECT_EQ(m.Image().TimeFreq[0].Start, s.wantStart);
        EXPECT_EQ(m.Image().TimeFreq[0].End, s.wantEnd);
        EXPECT_LT(m.Image().TimeFreq[0].Start, m.Image().TimeFreq[0].End);
    }
    // 31.25 Hz, 1024 samples, last line 100: 3.05 Hz.
    m.SelectLength(6);
    m.SetIntervalEnd(100);
    EXPECT_EQ(m.LineFrequencyText(100), "3.05 Hz");
    EXPECT_EQ(m.IntervalRow(0), (QStringList{"1", "32.77 sec", "0.18 Hz", "3.05 Hz", "1"}));
    EXPECT_EQ(m.SamplesText(), "1024 samples");
    // Adding stops at 8, the last one cannot go.
    for (int i = 0; i < 10; ++i) m.AddInterval();
    EXPECT_EQ(m.Image().TimeFreq.size(), 8u);
    EXPECT_FALSE(m.CanAddInterval());
    EXPECT_EQ(m.IntervalIndex(), 7);
    for (int i = 0; i < 10; ++i) m.DeleteInterval();
    EXPECT_EQ(m.Image().TimeFreq.size(), 1u);
    EXPECT_FALSE(m.CanDeleteInterval());
    m.SelectInterval(5);
    EXPECT_EQ(m.IntervalIndex(), 0);
}

TEST_F(ModelTest, AlarmRules) {
    TExtParamsModel m;
    EXPECT_EQ(m.AlarmList(), QStringList{"Alarm 0"});
    // Mode 0 with the interval 01:02:03, then mode 1: the end date 01/02/03.
    m.LeaveInterval("01:02:03");
    EXPECT_EQ(m.Image().Alarms[0].Param[0], 1);
    m.PickMode(1);
    EXPECT_EQ(m.WorkDateText(), "01:02:03");
    EXPECT_EQ(m.Image().Alarms[0].Param[2], 1);  // day
    EXPECT_EQ(m.Image().Alarms[0].Param[1], 2);  // month
    EXPECT_EQ(m.Image().Alarms[0].Param[0], 3);  // year
    EXPECT_TRUE(m.WorkDateVisible());
    EXPECT_FALSE(m.CountAndIntervalVisible());
    EXPECT_EQ(m.WorkTimeLabel(), "Work end");
    // Back to mode 0: the date's text becomes the interval again.
    m.LeaveWorkDate("04/05/06");
    m.PickMode(0);
    EXPECT_EQ(m.IntervalText(), "04/05/06");
    EXPECT_EQ((std::array<uint16_t, 3>{m.Image().Alarms[0].Param[0], m.Image().Alarms[0].Param[1], m.Image().Alarms[0].Param[2]}),
              (std::array<uint16_t, 3>{4, 5, 6}));
    // Cleared texts: an interval reads 2 s, a duration 1 s.
    struct Clear {
        const char* interval;
        const char* duration;
        std::array<uint16_t, 6> want;
    } clears[] = {
        {"__:__:__", "__:__:__", {0, 0, 2, 0, 0, 1}},
        {"00:00:01", "00:00:00", {0, 0, 2, 0, 0, 1}},
        {"00:01:00", "01:__:__", {0, 1, 0, 1, 0, 1}},
        {"ab:cd:ef", "00:00:07", {0, 0, 2, 0, 0, 7}},
    };
    for (const Clear& c : clears) {
        SCOPED_TRACE(c.interval);
        m.LeaveInterval(c.interval);
        m.LeaveWorkTime(c.duration);
        EXPECT_EQ(m.Image().Alarms[0].Param, c.want);
    }
    // Mode 3: always one run; mode 2: only the start.
    m.PickMode(3);
    m.SetWorkCount(40);
    EXPECT_EQ(m.Image().Alarms[0].Count, 1);
    m.PickMode(0);
    m.SetWorkCount(40);
    EXPECT_EQ(m.Image().Alarms[0].Count, 40);
    m.PickMode(2);
    EXPECT_FALSE(m.WorkTimeVisible());
    EXPECT_FALSE(m.WorkDateVisible());
    // Adding stops at 18, names count from 0.
    for (int i = 0; i < 20; ++i) m.AddAlarm();
    EXPECT_EQ(m.AlarmList().size(), 18);
    EXPECT_EQ(m.AlarmList().last(), "Alarm 17");
    m.SelectAlarm(4);
    m.DeleteAlarm();
    EXPECT_EQ(m.AlarmList().last(), "Alarm 16");
    EXPECT_EQ(m.AlarmIndex(), 0);
}

TEST_F(ModelTest, SoftwareBefore512LosesTheLastMode) {
    TRSSConfImage im = Stable();
    im.Alarms.resize(2, im.Alarms[0]);
    im.Alarms[1].Mode = 4;
    TExtParamsModel m;
    m.LoadFile(Write(im));
    m.ApplyRecorder(2, TRSSInfo{5, 11, 0, 8});
    EXPECT_EQ(m.ModeList().size(), 4);
    EXPECT_EQ(m.Image().Alarms[1].Mode, 4);
    m.SelectAlarm(1);
    EXPECT_EQ(m.Image().Alarms[1].Mode, 0);
    TExtParamsModel n;
    n.ApplyRecorder(2, TRSSInfo{5, 12, 0, 8});
    EXPECT_EQ(n.ModeList().size(), 5);
}

TEST_F(ModelTest, LinkAndAddressRules) {
    struct Vis {
        int mode;
        bool dhcp;
        bool gprs, servers, background, gateway;
    } table[] = {
        {0, false, false, false, true, false}, {1, false, true, true, false, false},
        {2, false, false, true, true, true},   {2, true, false, true, true, false},
        {1, true, true, true, false, false},
    };
    for (const Vis& v : table) {
        SCOPED_TRACE(v.mode * 10 + v.dhcp);
        TExtParamsModel m;
        m.SetLinkMode(v.mode);
        m.SetDhcp(v.dhcp);
        EXPECT_EQ(m.GPRSFieldsVisible(), v.gprs);
        EXPECT_EQ(m.ServerFieldsVisible(), v.servers);
        EXPECT_EQ(m.BackgroundVisible(), v.background);
        EXPECT_EQ(m.GatewayVisible(), v.gateway);
    }
    struct Dhcp {
        const char* address;
        bool check;
        const char* want;
    } rules[] = {
        {"0.0.0.0", false, "10.0.0.200"}, {"", false, "10.0.0.200"},
        {"10.1.1.1", false, "10.1.1.1"},  {"10.1.1.1", true, "0.0.0.0"},
    };
    for (const Dhcp& d : rules) {
        SCOPED_TRACE(d.address);
        TExtParamsModel m;
        m.SetRSSAddress(d.address);
        m.SetDhcp(d.check);
        EXPECT_EQ(m.RSSAddress(), d.want);
        EXPECT_EQ(m.Dhcp(), d.check);
        EXPECT_EQ(m.AddressEditable(), !d.check);
    }
    TExtParamsModel m;
    m.SetRSSAddress("0.0.0.0");
    EXPECT_TRUE(m.Dhcp());
    m.SetRSSAddress("0.0.0.01");
    EXPECT_FALSE(m.Dhcp());
    m.SetLinkText(TExtParamsModel::TLinkText::APN, "0123456789012345678901234567890123");
    EXPECT_EQ(ConfText(m.Image().Link.APN).size(), 31);
}

TEST_F(ModelTest, PasswordReachesTheFileButNoTrace) {
    core::OpenDebugFile("extpar");
    ASSERT_NE(core::DebugFile(), nullptr);
    TExtParamsModel m;
    m.SetLinkMode(1);
    m.SetLinkText(TExtParamsModel::TLinkText::User, "operator7");
    m.SetLinkText(TExtParamsModel::TLinkText::Password, "Tops3cret");
    const QString path = dir_.filePath("p.cfg");
    m.WriteFile(path);
    const QByteArray file = ReadConfFile(path);
    EXPECT_TRUE(file.contains("Tops3cret"));
    QFile trace(QString::fromStdString(core::DebugFile()->CurrentPath()));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray t = trace.readAll();
    EXPECT_TRUE(t.contains("operator7"));
    EXPECT_FALSE(t.contains("Tops3cret"));
}

TEST_F(ModelTest, FilesCacheComparisonAndSaving) {
    // A new file never asks; "Default" after opening one does.
    TExtParamsModel fresh;
    fresh.SetDefaults();
    EXPECT_EQ(fresh.CloseAction(), TCloseAction::Close);
    TRSSConfImage im = Stable();
    im.System.ProfNum = 5;
    const QString path = Write(im);
    TExtParamsModel m;
    m.SetFileName(path);
    m.LoadFile(path);
    EXPECT_EQ(m.Caption(), "Config file: " + path);
    EXPECT_EQ(m.CloseAction(), TCloseAction::Close);
    m.SetDefaults();
    EXPECT_EQ(m.CloseAction(), TCloseAction::AskToSave);
    // "Save" writes a ".tmp" copy in place, else asks for a name.
    EXPECT_EQ(m.SaveAction(), TSaveAction::AskFileName);
    m.SetFileName(dir_.filePath("SYSTEM.TMP"));
    EXPECT_EQ(m.SaveAction(), TSaveAction::WriteFile);
    // A failed strict read leaves the image; the cache serves a name read before.
    TExtParamsModel k;
    k.LoadFile(path);
    QFile bad(dir_.filePath("bad.cfg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("RSS Conf_2 V2.1 SYSTEM    nothing else");
    bad.close();
    const TRSSConfImage before = k.Image();
    EXPECT_THROW(k.LoadFile(bad.fileName()), EParamsError);
    EXPECT_EQ(k.Image(), before);
    EXPECT_THROW(k.LoadFile(dir_.filePath("missing.cfg")), records::EFOpenError);
    QFile::remove(path);
    k.MutableImage().System.ProfNum = 77;
    k.LoadFile(path);  // from the cache
    EXPECT_EQ(k.Image().System.ProfNum, 5);
    k.MutableImage().System.ProfNum = 78;
    k.WriteFile(path);
    EXPECT_TRUE(k.Saving());
    TExtParamsModel j;
    j.LoadFile(path);
    EXPECT_EQ(j.Image().System.ProfNum, 78);
}

TEST_F(ModelTest, ShownIndexesAndAutostart) {
    EXPECT_EQ(TExtParamsModel::ShownIndex(7, 2), 1);
    TExtParamsModel m;
    EXPECT_EQ(m.AutostartList(), (QStringList{"No applications", "Forced record", "Detection record", "Calendar record",
                                               "Circular record", "Pulse record"}));
    m.SelectAutostart(4);
    EXPECT_EQ(m.Image().System.Autostart, 11);
    EXPECT_EQ(m.AutostartIndex(), 4);
    m.MutableImage().System.Autostart = 5;
    EXPECT_EQ(m.AutostartIndex(), 0);
    m.SetDetectChannel(16);
    EXPECT_EQ(m.Image().Detect.Channel, 15);
    EXPECT_FALSE(m.EventThresholdVisible());
    m.MutableImage().Detect.Background = 1;
    EXPECT_TRUE(m.EventThresholdVisible());
}

}  // namespace
