#include "records/qdb_header.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "gaugix/gaugix.h"
#include "records/record_settings.h"

namespace records {
namespace {

// Each field starts where the previous one ends, and the last ends at byte 256.
struct FieldSpan {
    size_t offset, size;
};
constexpr FieldSpan kLayout[] = {
    {hdr::IdText, kIdTextSize}, {hdr::StationNum, 2}, {hdr::ProfileNum, 2}, {hdr::PointNum, 2},
    {hdr::ExplPointNum, 2},     {hdr::StartTime, 14}, {hdr::DiscrFreq, 2},  {hdr::Att, 2},
    {hdr::Mul, 2},              {hdr::ChannelCount, 2}, {hdr::Length, 4},   {hdr::DataType, 2},
    {hdr::RecordKind, 2},       {hdr::Processing, 2}, {hdr::ScaleExp, 2},   {hdr::TFInterval, 2},
    {hdr::Reserved80, 10},      {hdr::SenType, 2},    {hdr::SenScale, 4},   {hdr::Latitude, 4},
    {hdr::Longitude, 4},        {hdr::PointCode, 4},  {hdr::Altitude, 4},   {hdr::ChannelMask, 2},
    {hdr::ChannelAtt, 16},      {hdr::SenScales, 32}, {hdr::SenWord, 2},    {hdr::Reserved164, 4},
    {hdr::Reserved168, 88},
};
constexpr bool LayoutIsContiguous() {
    size_t at = 0;
    for (const FieldSpan& f : kLayout) {
        if (f.offset != at) return false;
        at += f.size;
    }
    return at == hdr::Size;
}
static_assert(LayoutIsContiguous(), "header fields must tile the 256 bytes without gaps");
static_assert(hdr::StartTime + 7 * 2 == hdr::DiscrFreq);
static_assert(hdr::ChannelAtt + kMaxChannels * 2 == hdr::SenScales);
static_assert(hdr::SenScales + kMaxChannels * 4 == hdr::SenWord);

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutF(uint8_t* p, float v) { Put32(p, std::bit_cast<uint32_t>(v)); }
float GetF(const uint8_t* p) { return std::bit_cast<float>(Get32(p)); }

// Leading blanks are skipped: writers format the minor with "%2.1d", so 5.7 reads "5. 7".
bool ParseInt(const std::string& s, int& out) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    v = neg ? -v : v;
    if (v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int>(v);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void EncodeHeader(const TQDBHeader& h, uint8_t* out) {
    std::memcpy(out + hdr::IdText, h.IdText.data(), kIdTextSize);
    Put16(out + hdr::StationNum, h.StationNum);
    Put16(out + hdr::ProfileNum, h.ProfileNum);
    Put16(out + hdr::PointNum, h.PointNum);
    Put16(out + hdr::ExplPointNum, h.ExplPointNum);
    const uint16_t t[7] = {h.StartTime.Year, h.StartTime.Month,  h.StartTime.Day,     h.StartTime.Hour,
                           h.StartTime.Minute, h.StartTime.Second, h.StartTime.Fraction};
    for (int i = 0; i < 7; ++i) Put16(out + hdr::StartTime + 2 * i, t[i]);
    Put16(out + hdr::DiscrFreq, h.DiscrFreq);
    Put16(out + hdr::Att, h.Att);
    Put16(out + hdr::Mul, h.Mul);
    Put16(out + hdr::ChannelCount, h.ChannelCount);
    Put32(out + hdr::Length, static_cast<uint32_t>(h.Length));
    Put16(out + hdr::DataType, h.DataType);
    Put16(out + hdr::RecordKind, h.RecordKind);
    Put16(out + hdr::Processing, static_cast<uint16_t>(h.Processing));
    Put16(out + hdr::ScaleExp, h.ScaleExp);
    Put16(out + hdr::TFInterval, h.TFInterval);
    std::memcpy(out + hdr::Reserved80, h.Reserved80.data(), h.Reserved80.size());
    Put16(out + hdr::SenType, h.SenType);
    PutF(out + hdr::SenScale, h.SenScale);
    PutF(out + hdr::Latitude, h.Latitude);
    PutF(out + hdr::Longitude, h.Longitude);
    std::memcpy(out + hdr::PointCode, h.PointCode.data(), h.PointCode.size());
    PutF(out + hdr::Altitude, h.Altitude);
    Put16(out + hdr::ChannelMask, h.ChannelMask);
    for (size_t i = 0; i < kMaxChannels; ++i) {
        Put16(out + hdr::ChannelAtt + 2 * i, h.ChannelAtt[i]);
        PutF(out + hdr::SenScales + 4 * i, h.SenScales[i]);
    }
    Put16(out + hdr::SenWord, h.SenWord);
    Put32(out + hdr::Reserved164, static_cast<uint32_t>(h.Reserved164));
    std::memcpy(out + hdr::Reserved168, h.Reserved168.data(), h.Reserved168.size());
}

THeaderBytes EncodeHeader(const TQDBHeader& h) {
    THeaderBytes b{};
    EncodeHeader(h, b.data());
    return b;
}

TQDBHeader DecodeHeader(const uint8_t* in) {
    TQDBHeader h;
    std::memcpy(h.IdText.data(), in + hdr::IdText, kIdTextSize);
    h.StationNum = Get16(in + hdr::StationNum);
    h.ProfileNum = Get16(in + hdr::ProfileNum);
    h.PointNum = Get16(in + hdr::PointNum);
    h.ExplPointNum = Get16(in + hdr::ExplPointNum);
    uint16_t t[7];
    for (int i = 0; i < 7; ++i) t[i] = Get16(in + hdr::StartTime + 2 * i);
    h.StartTime = {t[0], t[1], t[2], t[3], t[4], t[5], t[6]};
    h.DiscrFreq = Get16(in + hdr::DiscrFreq);
    h.Att = Get16(in + hdr::Att);
    h.Mul = Get16(in + hdr::Mul);
    h.ChannelCount = Get16(in + hdr::ChannelCount);
    h.Length = static_cast<int32_t>(Get32(in + hdr::Length));
    h.DataType = Get16(in + hdr::DataType);
    h.RecordKind = Get16(in + hdr::RecordKind);
    h.Processing = static_cast<int16_t>(Get16(in + hdr::Processing));
    h.ScaleExp = Get16(in + hdr::ScaleExp);
    h.TFInterval = Get16(in + hdr::TFInterval);
    std::memcpy(h.Reserved80.data(), in + hdr::Reserved80, h.Reserved80.size());
    h.SenType = Get16(in + hdr::SenType);
    h.SenScale = GetF(in + hdr::SenScale);
    h.Latitude = GetF(in + hdr::Latitude);
    h.Longitude = GetF(in + hdr::Longitude);
    std::memcpy(h.PointCode.data(), in + hdr::PointCode, h.PointCode.size());
    h.Altitude = GetF(in + hdr::Altitude);
    h.ChannelMask = Get16(in + hdr::ChannelMask);
    for (size_t i = 0; i < kMaxChannels; ++i) {
        h.ChannelAtt[i] = Get16(in + hdr::ChannelAtt + 2 * i);
        h.SenScales[i] = GetF(in + hdr::SenScales + 4 * i);
    }
    h.SenWord = Get16(in + hdr::SenWord);
    h.Reserved164 = static_cast<int32_t>(Get32(in + hdr::Reserved164));
    std::memcpy(h.Reserved168.data(), in + hdr::Reserved168, h.Reserved168.size());
    return h;
}

void SetHeaderIdText(TQDBHeader& h, int major, int minor) {
    h.IdText.fill(' ');
    char text[64];
    int n = std::snprintf(text, sizeof text, "Varko, Zelvo41 Software, v.%1.1d.%2.1d", major, minor);
    if (n < 0) n = 0;
    std::memcpy(h.IdText.data(), text, std::min<size_t>(static_cast<size_t>(n), kIdTextSize));
}

std::string GetHeaderIdText(const TQDBHeader& h) {
    const char* p = h.IdText.data();
    const void* nul = std::memchr(p, 0, kIdTextSize);
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : kIdTextSize;
    return std::string(p, n);
}

bool ParseVersionText(const std::string& idText, int& major, int& minor) {
    major = 1;
    minor = 0;
    std::string up = idText;
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const size_t maker = up.find("ZELVO");
    if (maker == std::string::npos) return false;
    static const std::string kSoft = " SOFTWARE, V";
    const size_t soft = up.find(kSoft);
    if (soft == std::string::npos || soft < maker + 5) return false;
    size_t start = soft + kSoft.size();
    while (start < up.size() && !IsDigit(up[start])) ++start;
    const size_t dot = up.find('.', start);
    if (dot == std::string::npos || dot == start) return false;
    std::string majorText = up.substr(start, dot - start);
    std::string minorText = up.substr(dot + 1);
    while (!minorText.empty() && !IsDigit(minorText.back())) minorText.pop_back();
    int v;
    if (ParseInt(majorText, v)) major = v;
    if (!minorText.empty() && ParseInt(minorText, v)) minor = v;
    return true;
}

void GetHeaderVersion(std::string& idText, const TQDBHeader& h, int& major, int& minor) {
    idText = GetHeaderIdText(h);
    ParseVersionText(idText, major, minor);
}

void GetHeaderVersion(const TQDBHeader& h, int& major, int& minor) {
    std::string text;
    GetHeaderVersion(text, h, major, minor);
}

bool IsValidHeaderId(const TQDBHeader& h) {
    const std::string text = GetHeaderIdText(h);
    if (text.find("Varko") == std::string::npos) return false;
    for (const char* word : {"Software", "software", "Softvare", "softvare"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

bool HeaderVersionAbove(const TQDBHeader& h, int refMajor, int refMinor) {
    int major, minor;
    GetHeaderVersion(h, major, minor);
    return VersionAbove(major, minor, refMajor, refMinor);
}

uint16_t GetChannelMask(const TQDBHeader& h) { return HeaderVersionAbove(h, 5, 5) ? h.ChannelMask : 0; }

double GetChannelAmpFactor(bool useSensors, const TQDBHeader& h, int channel, bool& converted) {
    int major, minor;
    GetHeaderVersion(h, major, minor);
    int32_t conv = 0;
    const double f = QDBAmpConv(useSensors ? -1 : 0, major, minor, h.DataType, h.ScaleExp, channel, h.Att, h.Mul,
                                h.ChannelAtt.data(), h.SenType, h.SenWord, h.SenScale, h.SenScales.data(), &conv);
    if (!std::isfinite(f)) {
        converted = false;
        return 1.0;
    }
    converted = conv != 0;
    return f;
}

double GetChannelTopLimit(bool useSensors, const TQDBHeader& h, int channel) {
    int major, minor;
    GetHeaderVersion(h, major, minor);
    const double f = QDBTopLim(useSensors ? -1 : 0, major, minor, h.DataType, h.ScaleExp, channel, h.Att, h.Mul,
                               h.ChannelAtt.data(), h.SenType, h.SenWord, h.SenScale, h.SenScales.data());
    if (!std::isfinite(f)) throw EMathError("Invalid floating point operation");
    return f;
}

int GetHeaderChannelSensorType(const TQDBHeader& h, int channel, bool force, bool useSensors, bool& queried,
                               bool& used) {
    if (!queried) {
        used = force || UseSensorsByNumber(h.StationNum);
        queried = true;
    }
    if (!used && !useSensors) return 0;
    if (channel < 0 || channel >= static_cast<int>(kMaxChannels)) return 0;
    if (h.SenWord != 0) return (h.SenWord >> (2 * channel)) & 3;
    return h.SenType;
}

bool HeaderHasSensorChannels(const TQDBHeader& h, bool useSensors) {
    bool queried = false, used = false;
    const int n = std::min<int>(h.ChannelCount, kMaxChannels);
    for (int ch = 0; ch < n; ++ch) {
        const int t = GetHeaderChannelSensorType(h, ch, false, useSensors, queried, used);
        if (t == 1 || t == 2) return true;
    }
    return false;
}

}  // namespace records
