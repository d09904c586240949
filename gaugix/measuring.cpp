// Sample-rate codes, data-item codecs, amplitude conversion, attenuator and sensor words.
#include "gaugix/gaugix.h"
#include "gaugix/internal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace gaugix {
namespace {

// ---- constant tables -------------------------------------------------------------------

struct RateEntry {
  int32_t code;
  double hz;
};
// The odd families are named by their nominal values; the rates are the exact quotients.
constexpr RateEntry kRates[] = {
    {25, 25.0},         {31, 31.25},          {35, 250.0 / 7},   {50, 50.0},
    {62, 62.5},         {70, 500.0 / 7},      {100, 100.0},      {125, 125.0},
    {140, 1000.0 / 7},  {200, 200.0},         {250, 250.0},      {280, 2000.0 / 7},
    {500, 500.0},       {560, 4000.0 / 7},    {1000, 1000.0},    {1120, 8000.0 / 7},
};

// Searched in this order by QDBIntDiscrFreq; 500 and 1000 are found in the second list.
constexpr int32_t kRateLists[3][6] = {
    {35, 70, 140, 280, 560, 1120},
    {31, 62, 125, 250, 500, 1000},
    {25, 50, 100, 200, 500, 1000},
};

struct BandEntry {
  double hz;
  double band;
};
constexpr BandEntry kBands[] = {
    {25.0, 7.5},   {31.25, 7.5}, {50.0, 15.0},  {62.5, 15.0},   {100.0, 30.0},
    {125.0, 30.0}, {200.0, 60.0}, {250.0, 60.0}, {500.0, 120.0}, {1000.0, 240.0},
};

struct AttEntry {
  int16_t code;
  double factor;
};
// Table 1 pairs code 1 with factor 100 and code 100 with factor 1: stored files rely on it.
constexpr AttEntry kAttTables[3][4] = {
    {{1000, 1000.0}, {1, 100.0}, {10, 10.0}, {100, 1.0}},
    {{60, 1000.0}, {40, 100.0}, {20, 10.0}, {0, 1.0}},
    {{36, 64.0}, {24, 16.0}, {12, 4.0}, {0, 1.0}},
};

constexpr uint32_t kType0Max = 1023u << 7;

// ---- helpers ---------------------------------------------------------------------------

std::string Text(const char* head, int64_t v) { return head + std::to_string(v); }
std::string Text(const char* head, const std::string& v) { return head + v; }

bool LookupRate(int32_t code, double& hz) {
  for (const RateEntry& e : kRates) {
    if (e.code == code) {
      hz = e.hz;
      return true;
    }
  }
  return false;
}

// Halves to the even neighbour, whatever rounding mode the caller's FPU is in.
double RoundHalfEven(double x) {
  double fl = std::floor(x);
  double d = x - fl;
  if (d > 0.5) return fl + 1.0;
  if (d < 0.5) return fl;
  return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

bool AttLookup(int32_t code, double& factor) {
  for (const auto& table : kAttTables) {
    for (const AttEntry& e : table) {
      if (static_cast<int32_t>(e.code) == code) {
        factor = e.factor;
        return true;
      }
    }
  }
  return false;
}

double AttFactor(int32_t code) {
  double f = 1.0;
  if (!AttLookup(code, f)) {
    Log(Text("QDBAttAlias2Real() -> AATT = ", code));
    f = 1.0;
  }
  return f;
}

int32_t SensorType(int32_t t) { return (t == 1 || t == 2) ? t : 0; }

void SenWordToTypes(int32_t senCommon, int32_t senWord, int32_t types[8]) {
  uint32_t w = static_cast<uint32_t>(senWord);
  for (int i = 0; i < 8; ++i) {
    int32_t t = w != 0 ? static_cast<int32_t>((w >> (2 * i)) & 3u) : senCommon;
    types[i] = SensorType(t);
  }
}

void StoreLE(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t LoadLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

bool VersionAbove56(int32_t major, int32_t minor) {
  return major > 5 || (major == 5 && minor > 6);
}

// The factor of QDBAmpConv; its log lines carry that export's name also when called from
// QDBTopLim.
double AmpConvCore(int32_t useSensors, int32_t verMajor, int32_t verMinor, int32_t dataType,
                   int32_t scaleExp, int32_t channel, int32_t gain, int32_t multiplier,
                   const uint16_t* channelGains, int32_t senCommon, int32_t senWord,
                   float senScaleCom, const float* senScales, int32_t& converted) {
  converted = 0;
  double base;
  switch (dataType) {
    case 0: base = 0.07; break;
    case 1: base = 0.00856; break;
    case 2: base = 3.18e-5; break;
    case 3: {
      // 64-bit difference and a clamped exponent: absurd ScaleExp values give 0 or
      // infinity, never an overflowing integer.
      int64_t e = 15 - static_cast<int64_t>(scaleExp);
      if (e > 4096) e = 4096;
      if (e < -4096) e = -4096;
      base = std::ldexp(3.18e-5, static_cast<int>(e));
      break;
    }
    default:
      base = 1.0;
      Log(Text("QDBAmpConv() -> ADataType = ", dataType));
      break;
  }
  double f = base * 100.0;

  bool inRange = channel >= 0 && channel <= 7;
  int32_t gainCode = gain;
  if (inRange && VersionAbove56(verMajor, verMinor)) {
    if (channelGains != nullptr) {
      gainCode = channelGains[channel];
    } else {
      Log("QDBAmpConv() -> ChannelGains = NULL");
    }
  }
  f = f / AttFactor(gainCode) * multiplier;

  int32_t types[8];
  SenWordToTypes(senCommon, senWord, types);
  if (useSensors != 0 && inRange && (types[channel] == 1 || types[channel] == 2)) {
    if (std::isfinite(senScaleCom) && senScaleCom != 0.0f) {
      converted = -1;
      return f / senScaleCom;
    }
    if (!std::isfinite(senScaleCom)) {
      Log(Text("QDBAmpConv() -> ASenScaleCom = ", RealText(senScaleCom)));
    }
    if (senScales == nullptr) {
      Log("QDBAmpConv() -> ASenScales = NULL");
      return f;
    }
    float s = senScales[channel];
    if (std::isfinite(s) && s != 0.0f) {
      converted = -1;
      return f / s;
    }
    if (!std::isfinite(s)) {
      Log("QDBAmpConv() -> ASenScales[" + std::to_string(channel) + "] = " + RealText(s));
    }
    return f;
  }
  if (!inRange) Log(Text("QDBAmpConv() -> AChannel = ", channel));
  return f;
}

}  // namespace
}  // namespace gaugix

using namespace gaugix;

extern "C" {

double QDBRealDiscrFreq(int32_t ADiscrFreq) {
  double hz;
  if (LookupRate(ADiscrFreq, hz)) return hz;
  Log(Text("QDBRealDiscrFreq() -> ADiscrFreq = ", ADiscrFreq));
  return ADiscrFreq < 1 ? 1.0 : static_cast<double>(ADiscrFreq);
}

int32_t QDBIntDiscrFreq(double ADiscrFreq) {
  for (const auto& list : kRateLists) {
    for (int32_t code : list) {
      double hz;
      if (LookupRate(code, hz) && hz == ADiscrFreq) return code;
    }
  }
  Log(Text("QDBIntDiscrFreq() -> ADiscrFreq = ", RealText(ADiscrFreq)));
  // NaN, infinities and rates beyond the 32-bit range have no integer: they take the
  // fallback code instead of an undefined conversion.
  if (!std::isfinite(ADiscrFreq)) return 1;
  double r = RoundHalfEven(ADiscrFreq);
  if (r > 2147483647.0 || r < -2147483648.0) return 1;
  int32_t code = static_cast<int32_t>(r);
  return code <= 0 ? 1 : code;
}

double QDBDiscrFreqToBand(double ADiscrFreq) {
  for (const BandEntry& e : kBands) {
    if (e.hz == ADiscrFreq) return e.band;
  }
  Log(Text("QDBDiscrFreqToBand() -> ADiscrFreq = ", RealText(ADiscrFreq)));
  return ADiscrFreq * 0.25;
}

int32_t QDBItemSize(int32_t ADataType) {
  switch (static_cast<uint16_t>(ADataType)) {
    case 0:
    case 3: return 2;
    case 1:
    case 2: return 4;
    default:
      Log(Text("QDBItemSize() -> ADataType = ", ADataType));
      return 0;
  }
}

int32_t QDBDecodeDataItem(int32_t ADataType, const void* P) {
  if (ADataType < 0 || ADataType > 3) {
    Log(Text("QDBDecodeDataItem() -> ADataType = ", ADataType));
    return 0;
  }
  if (P == nullptr) {
    Log("QDBDecodeDataItem() -> P = NULL");
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(P);
  switch (ADataType) {
    case 0: {
      uint32_t w = LoadLE(p, 2);
      int32_t v = static_cast<int32_t>((w & 0x3FFu) << ((w >> 10) & 7u));
      return (w & 0x8000u) ? -v : v;
    }
    case 1:
    case 2: return static_cast<int32_t>(LoadLE(p, 4));
    default: return static_cast<int16_t>(LoadLE(p, 2));
  }
}

void QDBEncodeDataItem(int32_t ADataType, int32_t Value, void* P) {
  if (ADataType < 0 || ADataType > 3) {
    Log(Text("QDBEncodeDataItem() -> ADataType = ", ADataType));
    return;
  }
  if (P == nullptr) {
    Log("QDBEncodeDataItem() -> P = NULL");
    return;
  }
  uint8_t* p = static_cast<uint8_t*>(P);
  switch (ADataType) {
    case 0: {
      uint32_t sign = Value < 0 ? 0x8000u : 0u;
      // Unsigned negation: |INT32_MIN| fits.
      uint32_t mag = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
      uint32_t code;
      if (mag > kType0Max) {
        // The format has no code beyond 1023 * 2^7: keep the sign and the largest magnitude.
        Log(Text("QDBEncodeDataItem() -> Value = ", Value));
        code = sign | 0x1FFFu;
      } else {
        // Halving until the mantissa fits, done in one shift: the remainder bits drop.
        uint32_t e = mag > 1023u ? static_cast<uint32_t>(std::bit_width(mag)) - 10u : 0u;
        code = sign | (e << 10) | (mag >> e);
      }
      StoreLE(p, code, 2);
      break;
    }
    case 1:
    case 2: StoreLE(p, static_cast<uint32_t>(Value), 4); break;
    default: StoreLE(p, static_cast<uint32_t>(Value) & 0xFFFFu, 2); break;
  }
}

void QDBDecodeADTDataItem(int32_t ADataType, int32_t* Item) {
  if (ADataType != 1) {
    Log(Text("QDBDecodeADTDataItem() -> ADataType = ", ADataType));
    return;
  }
  if (Item == nullptr) {
    Log("QDBDecodeADTDataItem() -> Item = NULL");
    return;
  }
  uint8_t* p = reinterpret_cast<uint8_t*>(Item);
  uint32_t w0 = LoadLE(p, 2);
  uint32_t w1 = LoadLE(p + 2, 2);
  StoreLE(p, (w0 << 16) | (w1 >> 8), 4);
}

int32_t QDBAttAlias2Real(int32_t AATT, double* Factor) {
  if (Factor == nullptr) {
    Log("QDBAttAlias2Real() -> Factor = NULL");
    return 0;
  }
  double f;
  if (AttLookup(AATT, f)) {
    *Factor = f;
    return -1;
  }
  *Factor = 1.0;
  Log(Text("QDBAttAlias2Real() -> AATT = ", AATT));
  return 0;
}

void QDBSenWordToArray(int32_t SenCommon, int32_t SenWord, int32_t* Types) {
  if (Types == nullptr) {
    Log("QDBSenWordToArray() -> Types = NULL");
    return;
  }
  int32_t t[8];
  SenWordToTypes(SenCommon, SenWord, t);
  for (int i = 0; i < 8; ++i) Types[i] = t[i];
}

int32_t QDBSenArrayToWord(const int32_t* Types) {
  if (Types == nullptr) {
    Log("QDBSenArrayToWord() -> Types = NULL");
    return 0;
  }
  uint32_t w = 0;
  for (int i = 0; i < 8; ++i) w |= static_cast<uint32_t>(SensorType(Types[i])) << (2 * i);
  return static_cast<int32_t>(w);
}

double QDBAmpConv(int32_t AUseSensors, int32_t VerMajor, int32_t VerMinor, int32_t ADataType,
                  int32_t ScaleExp, int32_t AChannel, int32_t Gain, int32_t Multiplier,
                  const uint16_t* ChannelGains, int32_t SenCommon, int32_t SenWord,
                  float ASenScaleCom, const float* ASenScales, int32_t* Converted) {
  int32_t converted = 0;
  double f = AmpConvCore(AUseSensors, VerMajor, VerMinor, ADataType, ScaleExp, AChannel, Gain,
                         Multiplier, ChannelGains, SenCommon, SenWord, ASenScaleCom, ASenScales,
                         converted);
  if (Converted != nullptr) {
    *Converted = converted;
  } else {
    Log("QDBAmpConv() -> Converted = NULL");
  }
  return f;
}

double QDBTopLim(int32_t AUseSensors, int32_t VerMajor, int32_t VerMinor, int32_t ADataType,
                 int32_t ScaleExp, int32_t AChannel, int32_t Gain, int32_t Multiplier,
                 const uint16_t* ChannelGains, int32_t SenCommon, int32_t SenWord,
                 float ASenScaleCom, const float* ASenScales) {
  double count;
  switch (ADataType) {
    case 0: count = 65535.0; break;
    case 1: count = 8388607.0; break;
    case 2: count = 2126884696.0; break;
    case 3: count = 32767.0; break;
    default:
      count = 1.0;
      Log(Text("QDBTopLim() -> ADataType = ", ADataType));
      break;
  }
  int32_t converted = 0;
  return count * AmpConvCore(AUseSensors, VerMajor, VerMinor, ADataType, ScaleExp, AChannel, Gain,
                             Multiplier, ChannelGains, SenCommon, SenWord, ASenScaleCom,
                             ASenScales, converted);
}

}  // extern "C"
