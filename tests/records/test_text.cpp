#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/lang.h"
#include "record_fixture.h"
#include "records/header_text.h"
#include "records/record_settings.h"
#include "records/record_texts.h"

using namespace records;

namespace {

class HeaderTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRecordSettings({});
        Language(false);
    }
    void TearDown() override { Language(false); }
    static void Language(bool russian) {
        RecordTexts().Select(russian ? core::kLangRussian : core::kLangEnglish);
        SetRecordFormats({QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"),
                          russian ? QChar(',') : QChar('.')});
    }
    static QStringList Lines(const TQDBHeader& h, bool fraction1024 = true, bool showPointCode = false) {
        QStringList l{QStringLiteral("stale")};
        HeaderToStrings(h, &l, fraction1024, showPointCode);
        return l;
    }
};

// One header with every field set; the versions differ in the identification text (written
// as recorders write it, "5. 7") and in the sensor word.
TQDBHeader Sample(int major, int minor, uint16_t senWord) {
    TQDBHeader h;
    SetHeaderIdText(h, major, minor);
    h.StationNum = 1234;
    h.ProfileNum = 2;
    h.PointNum = 3;
    h.ExplPointNum = 4;
    h.StartTime = {24, 3, 15, 10, 20, 30, 512};
    h.DiscrFreq = 100;
    h.Att = 1;
    h.Mul = 1;
    h.ChannelCount = 3;
    h.Length = 1000;
    h.DataType = 1;
    h.RecordKind = 1;
    h.Processing = -2;
    h.TFInterval = 0x1A2B;
    h.SenType = 1;
    h.SenScale = 2.5f;
    h.Latitude = -0.5f;
    h.Longitude = 1.0f;
    h.PointCode = {'A', 'B', '\0', 'Z'};
    h.Altitude = 123.456f;
    h.ChannelMask = 0x0002;  // channel 2 absent
    h.ChannelAtt = {10, 100, 1000, 0, 1, 1, 1, 1};
    h.SenWord = senWord;
    h.SenScales = {1.5f, 2.25f, 3.0f, 4.0f, 0, 0, 0, 0};
    h.Reserved164 = -7;
    return h;
}

using Golden = std::map<int, const char*>;  // 1-based line number -> text

void ExpectLines(const QStringList& got, const Golden& base, const Golden& over, const char* what) {
    ASSERT_EQ(got.size(), kHeaderTextLines) << what;
    for (int i = 1; i <= kHeaderTextLines; ++i) {
        auto it = over.find(i);
        const char* want = it != over.end() ? it->second : base.count(i) ? base.at(i) : "-";
        EXPECT_EQ(got[i - 1].toStdString(), want) << what << ", line " << i;
    }
}

// Version 5.7 in English; lines not listed read "-".
const Golden kEnglish57 = {
    {1, "Varko, Zelvo41 Software, v.5. 7     "},
    {2, "1234"}, {3, "2"}, {4, "3"}, {5, "4"},
    {6, "15.03.2024"}, {7, "10:20:30.500"}, {8, "100"},
    {11, "3 (1, 3, 4)"}, {12, "1000"}, {13, "1"}, {14, "forced"}, {15, "differentiation 2 times"},
    {16, " "}, {17, "1a2b"},
    {18, " 28\u00B038`52.403`` s.lt."}, {19, " 57\u00B017`44.806`` e.ln."}, {20, "123.46"}, {21, "AB"},
    {22, "1, Amplification   10"}, {24, "3, Amplification 1000"}, {25, "4, Amplification    1"},
    {31, "1, Sensor type: Velocity, k=1.500"}, {33, "3, Sensor type: Acceleration, k=3.000"},
    {39, "-7"},
};
const uint16_t kSenWord = 0x0029;  // channel 0 velocity, 1 acceleration, 2 acceleration

TEST_F(HeaderTextTest, GoldenVersion57) {
    ExpectLines(Lines(Sample(5, 7, kSenWord)), kEnglish57, {}, "5.7 en");
    Language(true);
    ExpectLines(Lines(Sample(5, 7, kSenWord)), kEnglish57,
                {{7, "10:20:30,500"}, {14, "принудительный"}, {15, "дифференцирование 2 раз"},
                 {18, " 28\u00B038`52,403`` ю.ш."}, {19, " 57\u00B017`44,806`` в.д."}, {20, "123,46"},
                 {22, "1, Усиление   10"}, {24, "3, Усиление 1000"}, {25, "4, Усиление    1"},
                 {31, "1, Тип датчика: Скорость, k=1,500"}, {33, "3, Тип датчика: Ускорение, k=3,000"}},
                "5.7 ru");
}

TEST_F(HeaderTextTest, GoldenVersion56) {
    // Common gains, no per-channel lines; the mask counts; sensors listed without it.
    const Golden v56 = {{1, "Varko, Zelvo41 Software, v.5. 6     "},
                        {9, "Amplification  100"}, {10, "Amplification  100"},
                        {22, "-"}, {24, "-"}, {25, "-"},
                        {31, "1, Sensor type: Velocity, k=1.500"}, {32, "2, Sensor type: Acceleration, k=2.250"},
                        {33, "3, Sensor type: Acceleration, k=3.000"}};
    ExpectLines(Lines(Sample(5, 6, kSenWord)), kEnglish57, v56, "5.6 en");
    Language(true);
    ExpectLines(Lines(Sample(5, 6, kSenWord)), kEnglish57,
                {{1, "Varko, Zelvo41 Software, v.5. 6     "}, {7, "10:20:30,500"}, {9, "Усиление  100"},
                 {10, "Усиление  100"}, {14, "принудительный"}, {15, "дифференцирование 2 раз"},
                 {18, " 28\u00B038`52,403`` ю.ш."}, {19, " 57\u00B017`44,806`` в.д."}, {20, "123,46"},
                 {22, "-"}, {24, "-"}, {25, "-"},
                 {31, "1, Тип датчика: Скорость, k=1,500"}, {32, "2, Тип датчика: Ускорение, k=2,250"},
                 {33, "3, Тип датчика: Ускорение, k=3,000"}},
                "5.6 ru");
}

TEST_F(HeaderTextTest, GoldenVersion55) {
    // No altitude and no mask yet; the common sensor line when the sensor word is 0.
    const Golden v55 = {{1, "Varko, Zelvo41 Software, v.5. 5     "},
                        {9, "Amplification  100"}, {10, "Amplification  100"}, {11, "3 (1, 2, 3)"},
                        {20, "???"}, {22, "-"}, {24, "-"}, {25, "-"},
                        {30, "Sensor type: Velocity, k=2.500"}, {31, "-"}, {33, "-"}};
    ExpectLines(Lines(Sample(5, 5, 0)), kEnglish57, v55, "5.5 en");
    Language(true);
    ExpectLines(Lines(Sample(5, 5, 0)), kEnglish57,
                {{1, "Varko, Zelvo41 Software, v.5. 5     "}, {7, "10:20:30,500"}, {9, "Усиление  100"},
                 {10, "Усиление  100"}, {11, "3 (1, 2, 3)"}, {14, "принудительный"},
                 {15, "дифференцирование 2 раз"}, {18, " 28\u00B038`52,403`` ю.ш."},
                 {19, " 57\u00B017`44,806`` в.д."}, {20, "???"}, {22, "-"}, {24, "-"}, {25, "-"},
                 {30, "Тип датчика: Скорость, k=2,500"}, {31, "-"}, {33, "-"}},
                "5.5 ru");
}

TEST_F(HeaderTextTest, OlderVersionsHideCoordinatesAndPointCode) {
    const TQDBHeader h = Sample(5, 4, 0);
    const QStringList l = Lines(h);
    EXPECT_EQ(l[17], "???");
    EXPECT_EQ(l[18], "???");
    EXPECT_EQ(l[20], "");
    EXPECT_EQ(Lines(h, true, true)[20], "AB");
    EXPECT_EQ(Lines(h, false)[6], "10:20:30.512");  // the fraction read as milliseconds
}

TEST_F(HeaderTextTest, HostileHeadersNeverThrowAndShowWhatTheyCan) {
    struct Case {
        const char* name;
        void (*change)(TQDBHeader&);
        std::map<int, const char*> expect;
    };
    const Case cases[] = {
        {"count 0", [](TQDBHeader& h) { h.ChannelCount = 0; }, {{11, "0)"}, {22, "-"}, {31, "-"}}},
        {"count 9", [](TQDBHeader& h) { h.ChannelCount = 9; h.ChannelMask = 0; },
         {{11, "9 (1, 2, 3, 4, 5, 6, 7, 8)"}, {29, "8, Amplification  100"}}},
        {"count 65535", [](TQDBHeader& h) { h.ChannelCount = 65535; },
         {{11, "65535 (1, 3, 4, 5, 6, 7, 8)"}, {23, "-"}, {29, "8, Amplification  100"}}},
        {"mask 0xFFFF", [](TQDBHeader& h) { h.ChannelMask = 0xFFFF; }, {{11, "3)"}, {22, "-"}, {31, "-"}}},
        {"latitude 1e30", [](TQDBHeader& h) { h.Latitude = 1e30f; h.Longitude = -1e30f; },
         {{18, "???"}, {19, "???"}}},
        {"NaN coordinates", [](TQDBHeader& h) {
             h.Latitude = std::numeric_limits<float>::quiet_NaN();
             h.Longitude = std::numeric_limits<float>::infinity();
             h.Altitude = std::numeric_limits<float>::quiet_NaN(); },
         {{18, "???"}, {19, "???"}, {20, "???"}}},
        {"data type 7", [](TQDBHeader& h) { h.DataType = 7; h.ScaleExp = 9; }, {{13, "???"}, {16, " "}}},
        {"data type 3", [](TQDBHeader& h) { h.DataType = 3; h.ScaleExp = 9; }, {{13, "3"}, {16, "9"}}},
        {"impossible time", [](TQDBHeader& h) { h.StartTime = {24, 2, 30, 25, 61, 61, 9999}; },
         {{6, "???"}, {7, "???"}}},
        {"recorder 0", [](TQDBHeader& h) { h.StationNum = 0; }, {{2, "???"}}},
        {"unknown codes", [](TQDBHeader& h) {
             h.ChannelAtt[0] = 5; h.RecordKind = 2; h.Processing = 3; h.DiscrFreq = 65535; },
         {{8, "65535"}, {14, "calibration"}, {15, "integration 3 times"}, {22, "1, Unknown    1"}}},
        {"sensor scales", [](TQDBHeader& h) {
             h.SenScales[0] = std::numeric_limits<float>::quiet_NaN(); h.SenScales[2] = 0; },
         {{31, "-"}, {33, "-"}}},
        {"no id text", [](TQDBHeader& h) { h.IdText.fill('\xFF'); }, {{9, "Amplification  100"}, {22, "-"}}},
    };
    for (const Case& c : cases) {
        TQDBHeader h = Sample(5, 7, kSenWord);
        c.change(h);
        QStringList l;
        ASSERT_NO_THROW(HeaderToStrings(h, &l, true, false)) << c.name;
        ASSERT_EQ(l.size(), kHeaderTextLines) << c.name;
        for (auto [line, text] : c.expect) EXPECT_EQ(l[line - 1].toStdString(), text) << c.name << " line " << line;
    }
    HeaderToStrings(Sample(5, 7, 0), nullptr, true, false);  // no lines: nothing happens
}

TEST_F(HeaderTextTest, ShortStrings) {
    QStringList l{QStringLiteral("stale")};
    HeaderToShortStrings(Sample(5, 7, 0), &l, true);
    EXPECT_EQ(l, QStringList({QStringLiteral("15.03.2024  10:20:30"), QStringLiteral("1000")}));
    TQDBHeader bad = Sample(5, 7, 0);
    bad.StartTime.Month = 13;
    HeaderToShortStrings(bad, &l, true);
    EXPECT_EQ(l, QStringList({QStringLiteral("???"), QStringLiteral("1000")}));
    HeaderToShortStrings(bad, nullptr, true);
}

TEST_F(HeaderTextTest, AnglesRoundBeforeTheCarry) {
    const double degToRad = 1.0 / 57.29577951308232;
    struct Case {
        double deg;
        const char* lat;
    };
    const Case cases[] = {
        {10 + 59 / 60.0 + 59.9996 / 3600, " 11\u00B0 0`0.000`` n.lt."},
        {-(10 + 59 / 60.0 + 59.9994 / 3600), " 10\u00B059`59.999`` s.lt."},
        {0.0, "  0\u00B0 0`0.000`` n.lt."},
        {89.99999999, " 90\u00B0 0`0.000`` n.lt."},
        {91.0, "???"},
    };
    for (const Case& c : cases) EXPECT_EQ(LatitudeToStr(c.deg * degToRad).toStdString(), c.lat) << c.deg;
    EXPECT_EQ(LongitudeToStr(-1.0).toStdString(), " 57\u00B017`44.806`` w.ln.");
    EXPECT_EQ(LongitudeToStr(7.0).toStdString(), "???");  // beyond a full turn
    Language(true);
    EXPECT_EQ(LongitudeToStr(1.0).toStdString(), " 57\u00B017`44,806`` в.д.");
    EXPECT_EQ(LongitudeToStr(-1.0).toStdString(), " 57\u00B017`44,806`` з.д.");

    int sign, deg, min;
    double sec;
    EXPECT_FALSE(RadToDegMinSec(1e30, sign, deg, min, sec));
    EXPECT_FALSE(RadToDegMinSec(std::nan(""), sign, deg, min, sec));
    ASSERT_TRUE(RadToDegMinSec(-0.5, sign, deg, min, sec));
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(deg, 28);
    EXPECT_EQ(min, 38);
    EXPECT_NEAR(sec, 52.403, 1e-9);
}

TEST_F(HeaderTextTest, WordsOfSmallHelpers) {
    EXPECT_EQ(AttAliasToLabel(1).toStdString(), "Amplification  100");
    EXPECT_EQ(AttAliasToLabel(5).toStdString(), "Unknown    1");
    EXPECT_EQ(AttAliasToStr(24).toStdString(), "  16");
    EXPECT_EQ(ProcessingToStr(-2).toStdString(), "differentiation 2 times");
    EXPECT_EQ(ProcessingToStr(0).toStdString(), "Off");
    EXPECT_EQ(RecordKindToStr(3).toStdString(), "unknown");
    EXPECT_EQ(RecordKindToStr(0x10002).toStdString(), "calibration");
    EXPECT_EQ(SensorTypeToStr(9).toStdString(), "Sensor type: Unknown");
    Language(true);
    EXPECT_EQ(AttAliasToLabel(5).toStdString(), "Неизвестное    1");
    EXPECT_EQ(ProcessingToStr(-2).toStdString(), "дифференцирование 2 раз");
    EXPECT_EQ(RecordKindToStr(0).toStdString(), "по обнаружению");
}

TEST_F(HeaderTextTest, SettingsNameChannelsAndRecorders) {
    SetRecordSettings({.ChannelName = [](int ch) { return QStringLiteral("Z%1").arg(ch); },
                       .UseSensorsByNumber = {},
                       .DeviceNumberToStr = {}});
    TQDBHeader h = Sample(5, 7, 0);
    h.StationNum = 65500;
    QStringList l = Lines(h);
    EXPECT_EQ(l[1], "SCD");
    EXPECT_EQ(l[21].toStdString(), "Z0, Amplification   10");
    Language(true);
    h.StationNum = 65501;
    EXPECT_EQ(Lines(h)[1].toStdString(), "ВУ");
}

TEST(RecordTexts, BothLanguagesCarryTheSamePlaceholders) {
    EXPECT_TRUE(core::CheckTextTable(RecordTexts()).empty());
}

}  // namespace
