#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "record_fixture.h"
#include "records/qdb_header.h"
#include "records/record_settings.h"

using namespace records;
using rectest::SetId;

namespace {

uint16_t At16(const THeaderBytes& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
uint32_t At32(const THeaderBytes& b, size_t o) {
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}

TEST(HeaderLayout, FieldsSitAtTheirOffsetsLittleEndian) {
    TQDBHeader h;
    SetId(h, "Varko, Zelvo41 Software, v.5.7");
    h.StationNum = 0x0102;
    h.ProfileNum = 0x0304;
    h.PointNum = 0x0506;
    h.ExplPointNum = 0x0708;
    h.StartTime = {0x1101, 0x1102, 0x1103, 0x1104, 0x1105, 0x1106, 0x1107};
    h.DiscrFreq = 0x2001;
    h.Att = 0x2002;
    h.Mul = 0x2003;
    h.ChannelCount = 0x2004;
    h.Length = -2;
    h.DataType = 0x2005;
    h.RecordKind = 0x2006;
    h.Processing = -3;
    h.ScaleExp = 0x2007;
    h.TFInterval = 0x2008;
    for (size_t i = 0; i < h.Reserved80.size(); ++i) h.Reserved80[i] = static_cast<uint8_t>(0xA0 + i);
    h.SenType = 0x2009;
    h.SenScale = 1.5f;
    h.Latitude = -0.25f;
    h.Longitude = 2.0f;
    h.PointCode = {'P', 'T', '1', '\0'};
    h.Altitude = 100.0f;
    h.ChannelMask = 0x200A;
    for (size_t i = 0; i < 8; ++i) {
        h.ChannelAtt[i] = static_cast<uint16_t>(0x3000 + i);
        h.SenScales[i] = static_cast<float>(i) + 0.5f;
    }
    h.SenWord = 0x200B;
    h.Reserved164 = -123456;
    for (size_t i = 0; i < h.Reserved168.size(); ++i) h.Reserved168[i] = static_cast<uint8_t>(i * 3 + 1);

    const THeaderBytes b = EncodeHeader(h);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 30), "Varko, Zelvo41 Software, v.5.7");
    EXPECT_EQ(b[30], ' ');
    const std::pair<size_t, uint16_t> words[] = {
        {36, 0x0102}, {38, 0x0304}, {40, 0x0506}, {42, 0x0708}, {44, 0x1101}, {56, 0x1107}, {58, 0x2001},
        {60, 0x2002}, {62, 0x2003}, {64, 0x2004}, {70, 0x2005}, {72, 0x2006}, {74, 0xFFFD}, {76, 0x2007},
        {78, 0x2008}, {90, 0x2009}, {112, 0x200A}, {114, 0x3000}, {128, 0x3007}, {162, 0x200B}};
    for (auto [off, v] : words) EXPECT_EQ(At16(b, off), v) << "offset " << off;
    EXPECT_EQ(At32(b, 66), 0xFFFFFFFEu);
    EXPECT_EQ(b[80], 0xA0);
    EXPECT_EQ(b[89], 0xA9);
    EXPECT_EQ(At32(b, 92), std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(At32(b, 96), std::bit_cast<uint32_t>(-0.25f));
    EXPECT_EQ(At32(b, 100), std::bit_cast<uint32_t>(2.0f));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 104, 3), "PT1");
    EXPECT_EQ(At32(b, 108), std::bit_cast<uint32_t>(100.0f));
    EXPECT_EQ(At32(b, 130), std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(At32(b, 158), std::bit_cast<uint32_t>(7.5f));
    EXPECT_EQ(static_cast<int32_t>(At32(b, 164)), -123456);
    EXPECT_EQ(b[168], 1);
    EXPECT_EQ(b[255], static_cast<uint8_t>(87 * 3 + 1));
}

TEST(HeaderLayout, AnyBytesSurviveDecodeAndEncode) {
    // Every byte is a field or reserved: arbitrary headers, NaN payloads included, come back
    // unchanged.
    std::mt19937 rng(41);
    for (int round = 0; round < 200; ++round) {
        THeaderBytes in;
        for (auto& c : in) c = static_cast<uint8_t>(rng());
        if (round == 0) {  // a signalling-NaN pattern in a float field
            in[96] = 0x01; in[97] = 0x00; in[98] = 0x80; in[99] = 0x7F;
        }
        const THeaderBytes out = EncodeHeader(DecodeHeader(in.data()));
        ASSERT_EQ(in, out) << "round " << round;
    }
}

struct VersionCase {
    const char* text;
    int major, minor;
    bool above56;
};

TEST(HeaderVersion, ParsesTheIdentificationText) {
    const std::string nulCut = std::string("Varko, Zelvo41 Software, v.5.7") + '\0' + "99";
    const VersionCase cases[] = {
        {"Varko, Zelvo41 Software, v.5.7", 5, 7, true},   // padded with blanks
        {"Varko, Zelvo41 Software, v.5.12", 5, 12, true}, // two-digit minor above 5.6
        {"Varko, Zelvo41 Software, v.5.6", 5, 6, false},
        {"Varko, Zelvo41 Software, v.6.0", 6, 0, true},
        {"xx Varko, zelvo41 software, v. 5.5a", 5, 5, false},  // case, leading and trailing noise
        {"Varko, Zelvo41 Software, v.", 1, 0, false},           // no dot
        {"Varko, Zelvo41 Software, v..7", 1, 0, false},         // nothing before the dot
        {"Varko, Software, v.5.7 Zelvo41", 1, 0, false},        // " SOFTWARE, V" before the maker
        {"Varko, Pelvo41 Software, v.5.7", 1, 0, false},        // no "ZELVO"
        {"Varko, ZelvoSoftware, v.5.7", 1, 0, false},           // no blank before the word
        {"Zelvo Software, v.99999999999.7", 1, 7, false},       // major too large: stays 1
        {"Zelvo Software, v.5.99999999999", 5, 0, false},       // minor too large: stays 0
        {"Zelvo Software, v.5.2147483648", 5, 0, false},
        {"Zelvo Software, v.5.2147483647", 5, 2147483647, true},
        {"Varko, Zelvo41 Software, v.5a.7", 1, 7, false},
    };
    for (const VersionCase& c : cases) {
        TQDBHeader h;
        SetId(h, c.text);
        int major = -9, minor = -9;
        GetHeaderVersion(h, major, minor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(HeaderVersionAbove(h, 5, 6), c.above56) << c.text;
    }
    TQDBHeader h;
    std::memcpy(h.IdText.data(), nulCut.data(), nulCut.size());
    std::string text;
    int major, minor;
    GetHeaderVersion(text, h, major, minor);
    EXPECT_EQ(text, "Varko, Zelvo41 Software, v.5.7");
    EXPECT_EQ(minor, 7);
}

TEST(HeaderVersion, RecorderWrittenTextsParse) {
    // Recorders write the minor with "%2.1d": a one-digit minor has a blank in front.
    const std::pair<const char*, int> cases[] = {
        {"v.5. 7", 507}, {"v.5.7", 507}, {"v. 5. 5", 505}, {"v.5.12", 512}, {"v.6. 0", 600},
    };
    for (auto [version, want] : cases) {
        TQDBHeader h;
        SetId(h, (std::string("Varko, Zelvo41 Software, ") + version).c_str());
        int major = -9, minor = -9;
        GetHeaderVersion(h, major, minor);
        EXPECT_EQ(major * 100 + minor, want) << version;
    }
    TQDBHeader h;
    SetHeaderIdText(h, 5, 7);
    EXPECT_EQ(GetHeaderIdText(h), "Varko, Zelvo41 Software, v.5. 7     ");
    EXPECT_TRUE(HeaderVersionAbove(h, 5, 6));
}

TEST(HeaderVersion, WriterTextRoundTrips) {
    TQDBHeader h;
    SetHeaderIdText(h, 5, 12);
    EXPECT_EQ(GetHeaderIdText(h), "Varko, Zelvo41 Software, v.5.12     ");
    int major, minor;
    GetHeaderVersion(h, major, minor);
    EXPECT_EQ(major * 100 + minor, 512);
    EXPECT_TRUE(IsValidHeaderId(h));
    // A one-digit minor is written with a blank before it and still reads back.
    SetHeaderIdText(h, 5, 7);
    EXPECT_EQ(GetHeaderIdText(h), "Varko, Zelvo41 Software, v.5. 7     ");
    GetHeaderVersion(h, major, minor);
    EXPECT_EQ(major * 100 + minor, 507);
}

TEST(HeaderVersion, ValidIdNeedsMakerAndASoftwareSpelling) {
    const std::pair<const char*, bool> cases[] = {
        {"Varko Softvare", true},   {"Varko softvare", true},     {"xVarkox software", true},
        {"Varko Software", true},   {"VARKO Software", false},    {"Varko SOFTWARE", false},
        {"Varko Sotfware", false},  {"Software only", false},     {"", false},
    };
    for (auto [text, valid] : cases) {
        TQDBHeader h;
        SetId(h, text);
        EXPECT_EQ(IsValidHeaderId(h), valid) << text;
    }
    TQDBHeader cut;  // the words only count before the first NUL
    SetId(cut, "Varko");
    std::memcpy(cut.IdText.data() + 6, "Software", 8);
    cut.IdText[5] = '\0';
    EXPECT_FALSE(IsValidHeaderId(cut));
}

TEST(HeaderVersion, ChannelMaskCountsFrom56) {
    TQDBHeader h;
    h.ChannelMask = 0x0001;
    SetId(h, "Varko, Zelvo41 Software, v.5.5");
    EXPECT_EQ(GetChannelMask(h), 0);
    SetId(h, "Varko, Zelvo41 Software, v.5.6");
    EXPECT_EQ(GetChannelMask(h), 1);
}

TEST(HeaderAmplitude, GainSourceFollowsVersionAndSensorsConvert) {
    TQDBHeader h = rectest::MakeHeader(0, 2, 10);
    h.Att = 100;        // factor 1
    h.ChannelAtt[1] = 1;  // factor 100
    bool conv = true;
    SetId(h, "Varko, Zelvo41 Software, v.5.6");
    EXPECT_DOUBLE_EQ(GetChannelAmpFactor(false, h, 1, conv), 7.0);
    EXPECT_FALSE(conv);
    SetId(h, "Varko, Zelvo41 Software, v.5.7");
    EXPECT_DOUBLE_EQ(GetChannelAmpFactor(false, h, 1, conv), 0.07);
    EXPECT_DOUBLE_EQ(GetChannelTopLimit(false, h, 1), 65535 * 0.07);

    h.SenType = 1;
    h.SenScales[1] = 2.5f;
    EXPECT_DOUBLE_EQ(GetChannelAmpFactor(true, h, 1, conv), 0.07 / 2.5);
    EXPECT_TRUE(conv);
    EXPECT_DOUBLE_EQ(GetChannelAmpFactor(false, h, 1, conv), 0.07);
    EXPECT_FALSE(conv);
}

TEST(HeaderAmplitude, RecorderWritten57HeaderUsesEachChannelGain) {
    TQDBHeader h = rectest::MakeHeader(1, 3, 10);  // id text as a recorder writes 5.7
    h.Att = 100;
    h.Mul = 2;
    h.ChannelAtt = {10, 1, 1000, 100, 100, 100, 100, 100};
    // 0.00856 x 100 / gain factor x 2, with factors 10, 100 and 1000 for codes 10, 1, 1000.
    const double want[] = {0.1712, 0.01712, 0.001712};
    for (int ch = 0; ch < 3; ++ch) {
        bool conv = true;
        EXPECT_NEAR(GetChannelAmpFactor(false, h, ch, conv), want[ch], 1e-12 * want[ch]) << ch;
        EXPECT_FALSE(conv);
    }
}

TEST(HeaderSensors, SettingsAreAskedOnceAndChannelsStayBounded) {
    int asked = 0;
    SetRecordSettings({.ChannelName = {},
                       .UseSensorsByNumber = [&](uint16_t st) { ++asked; return st == 17; },
                       .DeviceNumberToStr = {}});
    TQDBHeader h = rectest::MakeHeader(1, 3, 10);
    h.SenWord = 0x0024;  // channel 1: type 1, channel 2: type 2
    bool queried = false, used = false;
    EXPECT_EQ(GetHeaderChannelSensorType(h, 0, false, false, queried, used), 0);
    EXPECT_EQ(GetHeaderChannelSensorType(h, 1, false, false, queried, used), 1);
    EXPECT_EQ(GetHeaderChannelSensorType(h, 2, false, false, queried, used), 2);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(queried && used);

    h.StationNum = 5;  // not a sensor recorder: only UseSensors or Force count
    queried = used = false;
    EXPECT_EQ(GetHeaderChannelSensorType(h, 1, false, false, queried, used), 0);
    EXPECT_EQ(GetHeaderChannelSensorType(h, 1, false, true, queried, used), 1);
    queried = used = false;
    EXPECT_EQ(GetHeaderChannelSensorType(h, 1, true, false, queried, used), 1);
    EXPECT_EQ(GetHeaderChannelSensorType(h, 9, true, false, queried, used), 0);

    EXPECT_TRUE(HeaderHasSensorChannels(h, true));
    h.ChannelCount = 1;  // the sensor channels lie beyond the count
    EXPECT_FALSE(HeaderHasSensorChannels(h, true));
    h.ChannelCount = 65535;
    h.SenWord = 0;
    h.SenType = 2;
    EXPECT_TRUE(HeaderHasSensorChannels(h, true));
    SetRecordSettings({});
}

}  // namespace
