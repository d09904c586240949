// Sample-rate codes, data-item codecs, attenuator codes, sensor words and the amplitude
// conversion, through the library's exports.
#include "gaugix/gaugix.h"
#include "support.h"

#include <array>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace gaugix_test {
namespace {

using Strings = std::vector<std::string>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Rates : public ScratchDir {};

TEST_F(Rates, KnownCodesGiveExactRatesWithoutLogging) {
  const struct { int32_t code; double hz; } table[] = {
      {25, 25.0},        {31, 31.25},        {35, 250.0 / 7},  {50, 50.0},
      {62, 62.5},        {70, 500.0 / 7},    {100, 100.0},     {125, 125.0},
      {140, 1000.0 / 7}, {200, 200.0},       {250, 250.0},     {280, 2000.0 / 7},
      {500, 500.0},      {560, 4000.0 / 7},  {1000, 1000.0},   {1120, 8000.0 / 7},
  };
  for (const auto& row : table) {
    EXPECT_EQ(QDBRealDiscrFreq(row.code), row.hz) << row.code;
    // Every code comes back from its own rate by exact comparison.
    EXPECT_EQ(QDBIntDiscrFreq(row.hz), row.code) << row.code;
  }
  EXPECT_EQ(QDBRealDiscrFreq(35), 35.714285714285715);
  EXPECT_EQ(QDBRealDiscrFreq(1120), 1142.857142857143);
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(Rates, UnknownCodesFallBackAndLog) {
  const struct { int32_t code; double hz; } table[] = {
      {0, 1.0}, {-5, 1.0}, {300, 300.0}, {INT_MIN, 1.0}, {INT_MAX, 2147483647.0}, {36, 36.0}};
  Strings expected;
  for (const auto& row : table) {
    EXPECT_EQ(QDBRealDiscrFreq(row.code), row.hz) << row.code;
    expected.push_back("QDBRealDiscrFreq() -> ADiscrFreq = " + std::to_string(row.code));
  }
  EXPECT_EQ(LogTexts(), expected);
}

TEST_F(Rates, IntDiscrFreqRoundsHalvesToEvenAndNeverConvertsUndefinedly) {
  const struct { double hz; int32_t code; const char* logged; } table[] = {
      {500.0, 500, nullptr},
      {1000.0, 1000, nullptr},
      {31.25, 31, nullptr},
      {35.7, 36, "35.7"},
      {0.2, 1, "0.2"},
      {2.5, 2, "2.5"},
      {3.5, 4, "3.5"},
      {-2.5, 1, "-2.5"},
      {35.714, 36, "35.714"},
      {2147483647.4, INT_MAX, "2147483647.4"},
      {2147483647.5, 1, "2147483647.5"},  // rounds to 2^31: beyond the range
      {4294967297.0, 1, "4294967297"},
      {1e20, 1, "1e+20"},
      {-1e20, 1, "-1e+20"},
      {kNaN, 1, "nan"},
      {kInf, 1, "inf"},
      {-kInf, 1, "-inf"},
  };
  Strings expected;
  for (const auto& row : table) {
    EXPECT_EQ(QDBIntDiscrFreq(row.hz), row.code) << row.hz;
    if (row.logged) expected.push_back(std::string("QDBIntDiscrFreq() -> ADiscrFreq = ") + row.logged);
  }
  EXPECT_EQ(LogTexts(), expected);
}

TEST_F(Rates, HalvesGoToEvenWhateverTheCallersRoundingMode) {
  const int saved = std::fegetround();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    EXPECT_EQ(QDBIntDiscrFreq(2.5), 2) << mode;
    EXPECT_EQ(QDBIntDiscrFreq(3.5), 4) << mode;
    EXPECT_EQ(QDBIntDiscrFreq(7.4999), 7) << mode;
  }
  std::fesetround(saved);
}

TEST_F(Rates, PassBands) {
  const struct { double hz; double band; bool logged; } table[] = {
      {25, 7.5, false},    {31.25, 7.5, false}, {50, 15, false},  {62.5, 15, false},
      {100, 30, false},    {125, 30, false},    {200, 60, false}, {250, 60, false},
      {500, 120, false},   {1000, 240, false},  {250.0 / 7, 250.0 / 7 * 0.25, true},
      {1120, 280, true},
  };
  size_t logged = 0;
  for (const auto& row : table) {
    EXPECT_EQ(QDBDiscrFreqToBand(row.hz), row.band) << row.hz;
    logged += row.logged;
  }
  EXPECT_NEAR(QDBDiscrFreqToBand(250.0 / 7), 8.93, 0.005);
  Strings texts = LogTexts();
  ASSERT_EQ(texts.size(), logged + 1);
  EXPECT_EQ(texts[0], "QDBDiscrFreqToBand() -> ADiscrFreq = 35.7142857142857");
  EXPECT_EQ(texts[1], "QDBDiscrFreqToBand() -> ADiscrFreq = 1120");
  EXPECT_TRUE(std::isnan(QDBDiscrFreqToBand(kNaN)));
}

// ---- data items -------------------------------------------------------------------------

class DataItems : public ScratchDir {};

uint16_t Encode0(int32_t v) {
  // Odd offset: items in record buffers need not be aligned.
  uint8_t buf[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  QDBEncodeDataItem(0, v, buf + 1);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(buf[3], 0xEE);
  return static_cast<uint16_t>(buf[1] | (buf[2] << 8));
}

int32_t Decode0(uint16_t code) {
  uint8_t buf[3] = {0, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  return QDBDecodeDataItem(0, buf + 1);
}

TEST_F(DataItems, Type0CodeTable) {
  const struct { int32_t value; uint16_t code; } encodes[] = {
      {0, 0x0000},       {1023, 0x03FF},     {1024, 0x0600},  {1025, 0x0600},
      {-1, 0x8001},      {130944, 0x1FFF},   {-130944, 0x9FFF}, {2047, 0x07FF},
      {131071, 0x1FFF},  // truncation reaches the largest code by itself
  };
  for (const auto& row : encodes) EXPECT_EQ(Encode0(row.value), row.code) << row.value;
  const struct { uint16_t code; int32_t value; } decodes[] = {
      {0x7FFF, 130944}, {0x8000, 0}, {0x87FF, -2046}, {0x0600, 1024}, {0x6001, 1}, {0x03FF, 1023},
  };
  for (const auto& row : decodes) EXPECT_EQ(Decode0(row.code), row.value) << row.code;
  EXPECT_EQ(Decode0(Encode0(1025)), 1024);
}

TEST_F(DataItems, Type0SaturatesBeyondItsRangeWithTheSignAndLogs) {
  const struct { int32_t value; uint16_t code; } table[] = {
      {131072, 0x1FFF}, {INT_MAX, 0x1FFF}, {-200000, 0x9FFF}, {INT_MIN, 0x9FFF},
  };
  Strings expected;
  for (const auto& row : table) {
    EXPECT_EQ(Encode0(row.value), row.code) << row.value;
    expected.push_back("QDBEncodeDataItem() -> Value = " + std::to_string(row.value));
  }
  EXPECT_EQ(LogTexts(), expected);
}

TEST_F(DataItems, Type0DecodeOfEncodeOverTheWholeRange) {
  for (int32_t v = -130944; v <= 130944; ++v) {
    uint16_t code = Encode0(v);
    int32_t d = Decode0(code);
    int32_t e = (code >> 10) & 7;
    int32_t av = v < 0 ? -v : v;
    int32_t ad = d < 0 ? -d : d;
    // Same sign, truncated towards zero by less than one step of the exponent, and a
    // decoded value encodes to the same code again.
    ASSERT_TRUE((v < 0) == (d < 0) || d == 0) << v;
    ASSERT_LE(ad, av) << v;
    ASSERT_LT(av - ad, 1 << e) << v;
    if (av <= 1023) {
      ASSERT_EQ(d, v);
    }
    ASSERT_EQ(Encode0(d), code) << v;
  }
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(DataItems, IntegerTypesAreLittleEndian) {
  uint8_t buf[6] = {};
  QDBEncodeDataItem(1, INT_MIN, buf + 1);
  EXPECT_EQ(std::memcmp(buf + 1, "\x00\x00\x00\x80", 4), 0);
  EXPECT_EQ(QDBDecodeDataItem(1, buf + 1), INT_MIN);
  QDBEncodeDataItem(2, 0x12345678, buf + 1);
  EXPECT_EQ(std::memcmp(buf + 1, "\x78\x56\x34\x12", 4), 0);
  EXPECT_EQ(QDBDecodeDataItem(2, buf + 1), 0x12345678);
  std::memset(buf, 0xAA, sizeof buf);
  QDBEncodeDataItem(3, 40000, buf + 1);  // low 16 bits, no saturation
  EXPECT_EQ(std::memcmp(buf + 1, "\x40\x9C\xAA", 3), 0);
  EXPECT_EQ(QDBDecodeDataItem(3, buf + 1), -25536);
  QDBEncodeDataItem(3, -1, buf + 1);
  EXPECT_EQ(QDBDecodeDataItem(3, buf + 1), -1);
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(DataItems, ItemSizesAndUnknownTypes) {
  const struct { int32_t type; int32_t size; } sizes[] = {
      {0, 2}, {1, 4}, {2, 4}, {3, 2}, {4, 0}, {65537, 4}, {65539, 2}, {-1, 0}};
  for (const auto& row : sizes) EXPECT_EQ(QDBItemSize(row.type), row.size) << row.type;

  uint8_t buf[4] = {1, 2, 3, 4};
  QDBEncodeDataItem(4, 77, buf);
  EXPECT_EQ(std::memcmp(buf, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(QDBDecodeDataItem(-1, buf), 0);
  int32_t item = 0x12345678;
  QDBDecodeADTDataItem(2, &item);
  EXPECT_EQ(item, 0x12345678);
  EXPECT_EQ(LogTexts(), (Strings{"QDBItemSize() -> ADataType = 4", "QDBItemSize() -> ADataType = -1",
                                 "QDBEncodeDataItem() -> ADataType = 4",
                                 "QDBDecodeDataItem() -> ADataType = -1",
                                 "QDBDecodeADTDataItem() -> ADataType = 2"}));
}

TEST_F(DataItems, OlderTwoWordLayoutIsRepacked) {
  // In memory: 78 56 34 12, so w0 = 0x5678 and w1 = 0x1234.
  const struct { uint32_t in; uint32_t out; } table[] = {
      {0x12345678u, 0x56780012u}, {0xFFFFFFFFu, 0xFFFF00FFu}, {0x00000100u, 0x01000000u},
      {0xAB000000u, 0x000000ABu}};
  for (const auto& row : table) {
    int32_t item = static_cast<int32_t>(row.in);
    QDBDecodeADTDataItem(1, &item);
    EXPECT_EQ(static_cast<uint32_t>(item), row.out) << std::hex << row.in;
  }
}

// ---- attenuators and sensors ------------------------------------------------------------

class Words : public ScratchDir {};

TEST_F(Words, AttenuatorCodeTables) {
  const struct { int32_t code; double factor; int32_t known; } table[] = {
      {1000, 1000, -1}, {1, 100, -1},   {10, 10, -1},  {100, 1, -1}, {60, 1000, -1},
      {40, 100, -1},    {20, 10, -1},   {0, 1, -1},    {36, 64, -1}, {24, 16, -1},
      {12, 4, -1},      {5, 1.0, 0},    {66536, 1.0, 0}, {-1, 1.0, 0},
  };
  for (const auto& row : table) {
    double f = -7.0;
    EXPECT_EQ(QDBAttAlias2Real(row.code, &f), row.known) << row.code;
    EXPECT_EQ(f, row.factor) << row.code;
  }
  EXPECT_EQ(LogTexts(), (Strings{"QDBAttAlias2Real() -> AATT = 5", "QDBAttAlias2Real() -> AATT = 66536",
                                 "QDBAttAlias2Real() -> AATT = -1"}));
}

TEST_F(Words, SensorWords) {
  using T8 = std::array<int32_t, 8>;
  const struct { int32_t common, word; T8 types; } unpack[] = {
      {2, 0, {2, 2, 2, 2, 2, 2, 2, 2}},
      {2, 0x0007, {0, 1, 0, 0, 0, 0, 0, 0}},
      {1, 0x8009, {1, 2, 0, 0, 0, 0, 0, 2}},
      {3, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 0x5555, {1, 1, 1, 1, 1, 1, 1, 1}},
      {0, static_cast<int32_t>(0xFFFF0000u), {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : unpack) {
    T8 got;
    got.fill(-9);
    QDBSenWordToArray(row.common, row.word, got.data());
    EXPECT_EQ(got, row.types) << row.common << " " << row.word;
  }
  const struct { T8 types; int32_t word; } pack[] = {
      {{1, 2, 3, 0, 0, 0, 0, 2}, 0x8009},
      {{2, 2, 2, 2, 2, 2, 2, 2}, 0xAAAA},
      {{-1, 4, 1, 0, 0, 0, 0, 0}, 0x0010},
  };
  for (const auto& row : pack) EXPECT_EQ(QDBSenArrayToWord(row.types.data()), row.word);
  EXPECT_FALSE(fs::exists(LogPath()));
}

// ---- amplitude conversion ---------------------------------------------------------------

class AmpConv : public ScratchDir {
 protected:
  struct Args {
    int32_t use = 0, major = 5, minor = 7, type = 0, scaleExp = 15, channel = 0, gain = 100,
            multiplier = 1;
    uint16_t gains[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    int32_t senCommon = 0, senWord = 0;
    float scaleCom = 0.0f;
    float scales[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  };
  static double Conv(const Args& a, int32_t* converted) {
    return QDBAmpConv(a.use, a.major, a.minor, a.type, a.scaleExp, a.channel, a.gain,
                      a.multiplier, a.gains, a.senCommon, a.senWord, a.scaleCom, a.scales,
                      converted);
  }
  static double Top(const Args& a) {
    return QDBTopLim(a.use, a.major, a.minor, a.type, a.scaleExp, a.channel, a.gain,
                     a.multiplier, a.gains, a.senCommon, a.senWord, a.scaleCom, a.scales);
  }
};

TEST_F(AmpConv, FactorsWithoutSensors) {
  const struct { int32_t type, gain, multiplier, scaleExp; double factor; } table[] = {
      {0, 100, 1, 15, 7.0},      {0, 1, 1, 15, 0.07},     {1, 10, 2, 15, 0.1712},
      {3, 100, 1, 15, 0.00318},  {3, 100, 1, 13, 0.01272}, {2, 100, 1, 0, 0.00318},
      {1, 60, -3, 15, -0.002568}, {3, 24, 1, 16, 0.00318 / 2 / 16},
  };
  for (const auto& row : table) {
    Args a;
    a.major = 5;
    a.minor = 6;  // the common gain code
    a.type = row.type;
    a.gain = row.gain;
    a.multiplier = row.multiplier;
    a.scaleExp = row.scaleExp;
    int32_t converted = 99;
    EXPECT_DOUBLE_EQ(Conv(a, &converted), row.factor) << row.type << " " << row.gain;
    EXPECT_EQ(converted, 0);
  }
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(AmpConv, ChannelGainCodesFromVersion57On) {
  Args a;
  a.gain = 100;
  a.channel = 2;
  a.gains[2] = 1000;
  const struct { int32_t major, minor; double factor; } table[] = {
      {5, 6, 7.0}, {5, 7, 0.007}, {4, 9, 7.0}, {6, 0, 0.007}, {5, 10, 0.007}};
  for (const auto& row : table) {
    a.major = row.major;
    a.minor = row.minor;
    int32_t converted;
    EXPECT_DOUBLE_EQ(Conv(a, &converted), row.factor) << row.major << "." << row.minor;
  }
  // Channels outside 0..7 take the common code and are logged.
  a.channel = 8;
  int32_t converted;
  EXPECT_DOUBLE_EQ(Conv(a, &converted), 7.0);
  a.channel = -1;
  EXPECT_DOUBLE_EQ(Conv(a, &converted), 7.0);
  EXPECT_EQ(LogTexts(), (Strings{"QDBAmpConv() -> AChannel = 8", "QDBAmpConv() -> AChannel = -1"}));
}

TEST_F(AmpConv, SensorScalePrecedence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int32_t use, senCommon, senWord;
    float scaleCom, scale0;
    double divisor;
    int32_t converted;
    const char* logged;
  } table[] = {
      {-1, 0, 0x0001, 0.0f, 2.5f, 2.5, -1, nullptr},  // common 0 skipped silently
      {-1, 0, 0x0001, 4.0f, 2.5f, 4.0, -1, nullptr},  // common scale first
      {-1, 2, 0, 4.0f, 2.5f, 4.0, -1, nullptr},       // type from the common sensor type
      {-1, 0, 0x0001, nan, 0.0f, 1.0, 0, "QDBAmpConv() -> ASenScaleCom = nan"},
      {-1, 0, 0x0001, inf, 2.5f, 2.5, -1, "QDBAmpConv() -> ASenScaleCom = inf"},
      {-1, 0, 0x0001, 0.0f, -inf, 1.0, 0, "QDBAmpConv() -> ASenScales[0] = -inf"},
      {-1, 0, 0x0001, 0.0f, 0.0f, 1.0, 0, nullptr},
      {0, 0, 0x0001, 4.0f, 2.5f, 1.0, 0, nullptr},    // sensors not in use
      {-1, 0, 0x0003, 4.0f, 2.5f, 1.0, 0, nullptr},   // bits 3: no sensor
      {1, 0, 0x0002, 4.0f, 2.5f, 4.0, -1, nullptr},   // any non-zero AUseSensors
  };
  Strings expected;
  for (const auto& row : table) {
    Args a;
    a.type = 1;
    a.gain = 10;
    a.gains[0] = 10;
    a.use = row.use;
    a.senCommon = row.senCommon;
    a.senWord = row.senWord;
    a.scaleCom = row.scaleCom;
    a.scales[0] = row.scale0;
    int32_t converted = 99;
    EXPECT_DOUBLE_EQ(Conv(a, &converted), 0.0856 / row.divisor) << row.scaleCom << " " << row.scale0;
    EXPECT_EQ(converted, row.converted) << row.scaleCom << " " << row.scale0;
    if (row.logged) expected.push_back(row.logged);
  }
  EXPECT_EQ(LogTexts(), expected);
}

TEST_F(AmpConv, TopLimIsTheFullScaleCountTimesTheFactor) {
  // Worked by hand: base x 100 / gain factor x multiplier 1, times the full-scale count
  // (ScaleExp 15, so type 3 has no extra power of two).
  const struct { int32_t type, gain; double top; } table[] = {
      {0, 100, 7.0 * 65535},              // 458745
      {0, 10, 0.7 * 65535},               // 45874.5
      {1, 100, 7180647.592},              // 0.856 x 8388607
      {2, 100, 6763493.33328},            // 0.00318 x 2126884696
      {3, 100, 104.19906},                // 0.00318 x 32767
  };
  for (const auto& row : table) {
    Args a;
    a.type = row.type;
    a.gain = row.gain;
    a.gains[0] = static_cast<uint16_t>(row.gain);
    EXPECT_NEAR(Top(a), row.top, 1e-12 * row.top) << row.type << " " << row.gain;
  }
  EXPECT_FALSE(fs::exists(LogPath()));
  Args a;
  a.type = 9;
  EXPECT_DOUBLE_EQ(Top(a), 100.0);
  EXPECT_EQ(LogTexts(), (Strings{"QDBTopLim() -> ADataType = 9", "QDBAmpConv() -> ADataType = 9"}));
}

TEST_F(AmpConv, AbsurdArgumentsStayDefined) {
  Args a;
  a.type = 3;
  // Type 3 counts 3.18e-5 x 2^(15 - ScaleExp), gain code 100 and multiplier 1 adding
  // nothing: an exponent far below 15 overflows to +infinity, one far above it underflows
  // to 0 (never the other way round, nor a wrapped 32-bit difference).
  const double inf = std::numeric_limits<double>::infinity();
  const struct { int32_t se; double factor; } table[] = {
      {INT_MIN, inf}, {-5000, inf}, {INT_MAX, 0.0}, {5000, 0.0}};
  for (const auto& row : table) {
    a.scaleExp = row.se;
    int32_t converted;
    EXPECT_EQ(Conv(a, &converted), row.factor) << row.se;
  }
  a.type = 0;
  a.scaleExp = 15;
  a.multiplier = INT_MIN;
  int32_t converted;
  EXPECT_DOUBLE_EQ(Conv(a, &converted), 7.0 * INT_MIN);
  EXPECT_FALSE(fs::exists(LogPath()));
}

// ---- pointers the caller got wrong ----------------------------------------------------

TEST_F(Words, NullPointersWriteNothingAndLog) {
  EXPECT_EQ(QDBDecodeDataItem(0, nullptr), 0);
  QDBEncodeDataItem(1, 5, nullptr);
  QDBDecodeADTDataItem(1, nullptr);
  QDBSenWordToArray(1, 0, nullptr);
  EXPECT_EQ(QDBSenArrayToWord(nullptr), 0);
  EXPECT_EQ(QDBAttAlias2Real(1, nullptr), 0);
  // Version 5.7 with a channel needs the channel gains; sensors need the scales.
  double f = QDBAmpConv(0, 5, 7, 0, 15, 1, 100, 1, nullptr, 0, 0, 0.0f, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(f, 7.0);
  int32_t converted = 99;
  f = QDBAmpConv(-1, 5, 6, 0, 15, 1, 100, 1, nullptr, 1, 0, 0.0f, nullptr, &converted);
  EXPECT_DOUBLE_EQ(f, 7.0);
  EXPECT_EQ(converted, 0);
  EXPECT_DOUBLE_EQ(QDBTopLim(0, 5, 7, 0, 15, 1, 100, 1, nullptr, 0, 0, 0.0f, nullptr), 7.0 * 65535);
  EXPECT_EQ(LogTexts(), (Strings{
                            "QDBDecodeDataItem() -> P = NULL",
                            "QDBEncodeDataItem() -> P = NULL",
                            "QDBDecodeADTDataItem() -> Item = NULL",
                            "QDBSenWordToArray() -> Types = NULL",
                            "QDBSenArrayToWord() -> Types = NULL",
                            "QDBAttAlias2Real() -> Factor = NULL",
                            "QDBAmpConv() -> ChannelGains = NULL",
                            "QDBAmpConv() -> Converted = NULL",
                            "QDBAmpConv() -> ASenScales = NULL",
                            "QDBAmpConv() -> ChannelGains = NULL",
                        }));
}

}  // namespace
}  // namespace gaugix_test
