#pragma once
// The 256-byte header that starts every QDB, ZDB and CDB record file and every record file
// written during direct reception: its layout, the identification text and version rules,
// and the header fields fed into the measuring library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace records {

// Raised where a value cannot be computed or stored (the platform's math error).
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Year, month, day, hour, minute, second and fraction: milliseconds in QDB files, 1/1024 s
// in ZDB and CDB files.
struct TQDBTime {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Fraction = 0;
};

constexpr size_t kMaxChannels = 8;
constexpr size_t kIdTextSize = 36;

// The decoded header. Encode/DecodeHeader are the only way between it and the file bytes.
struct TQDBHeader {
    std::array<char, kIdTextSize> IdText{};
    uint16_t StationNum = 0;
    uint16_t ProfileNum = 0;
    uint16_t PointNum = 0;
    uint16_t ExplPointNum = 0;
    TQDBTime StartTime;
    uint16_t DiscrFreq = 0;
    uint16_t Att = 0;
    uint16_t Mul = 0;
    uint16_t ChannelCount = 0;
    int32_t Length = 0;
    uint16_t DataType = 0;
    uint16_t RecordKind = 0;
    int16_t Processing = 0;
    uint16_t ScaleExp = 0;
    uint16_t TFInterval = 0;
    std::array<uint8_t, 10> Reserved80{};
    uint16_t SenType = 0;
    float SenScale = 0;
    float Latitude = 0;
    float Longitude = 0;
    std::array<char, 4> PointCode{};
    float Altitude = 0;
    uint16_t ChannelMask = 0;
    std::array<uint16_t, kMaxChannels> ChannelAtt{};
    std::array<float, kMaxChannels> SenScales{};
    uint16_t SenWord = 0;
    int32_t Reserved164 = 0;
    std::array<uint8_t, 88> Reserved168{};
};

// Byte offsets of the fields in the file.
namespace hdr {
constexpr size_t IdText = 0;
constexpr size_t StationNum = 36;
constexpr size_t ProfileNum = 38;
constexpr size_t PointNum = 40;
constexpr size_t ExplPointNum = 42;
constexpr size_t StartTime = 44;
constexpr size_t DiscrFreq = 58;
constexpr size_t Att = 60;
constexpr size_t Mul = 62;
constexpr size_t ChannelCount = 64;
constexpr size_t Length = 66;
constexpr size_t DataType = 70;
constexpr size_t RecordKind = 72;
constexpr size_t Processing = 74;
constexpr size_t ScaleExp = 76;
constexpr size_t TFInterval = 78;
constexpr size_t Reserved80 = 80;
constexpr size_t SenType = 90;
constexpr size_t SenScale = 92;
constexpr size_t Latitude = 96;
constexpr size_t Longitude = 100;
constexpr size_t PointCode = 104;
constexpr size_t Altitude = 108;
constexpr size_t ChannelMask = 112;
constexpr size_t ChannelAtt = 114;
constexpr size_t SenScales = 130;
constexpr size_t SenWord = 162;
constexpr size_t Reserved164 = 164;
constexpr size_t Reserved168 = 168;
constexpr size_t Size = 256;
}  // namespace hdr
constexpr size_t kQDBHeaderSize = hdr::Size;

using THeaderBytes = std::array<uint8_t, kQDBHeaderSize>;

void EncodeHeader(const TQDBHeader& h, uint8_t* out);  // writes kQDBHeaderSize bytes
THeaderBytes EncodeHeader(const TQDBHeader& h);
TQDBHeader DecodeHeader(const uint8_t* in);  // reads kQDBHeaderSize bytes

// ---- identification text and version ----

// Fills IdText with blanks and copies the writer's identification text of the given
// recorder software version into it.
void SetHeaderIdText(TQDBHeader& h, int major, int minor);
// The identification text as bytes (code page 1251), cut at the first NUL.
std::string GetHeaderIdText(const TQDBHeader& h);
// The cut text and its version; 1.0 when the text names none.
void GetHeaderVersion(std::string& idText, const TQDBHeader& h, int& major, int& minor);
void GetHeaderVersion(const TQDBHeader& h, int& major, int& minor);
bool ParseVersionText(const std::string& idText, int& major, int& minor);
bool IsValidHeaderId(const TQDBHeader& h);
// True when major.minor is above refMajor.refMinor.
constexpr bool VersionAbove(int major, int minor, int refMajor, int refMinor) {
    return major > refMajor || (major == refMajor && minor > refMinor);
}
bool HeaderVersionAbove(const TQDBHeader& h, int refMajor, int refMinor);
// ChannelMask for versions above 5.5, else 0.
uint16_t GetChannelMask(const TQDBHeader& h);

// ---- amplitude and sensors ----

// The factor from one count of Channel to its physical value; 1.0 and Converted false when
// the library's result is not a finite number.
double GetChannelAmpFactor(bool useSensors, const TQDBHeader& h, int channel, bool& converted);
// The channel's full-scale value in the units of GetChannelAmpFactor; EMathError when it
// cannot be computed.
double GetChannelTopLimit(bool useSensors, const TQDBHeader& h, int channel);

// Sensor type 0, 1 or 2 of Channel. The first call (queried false) asks the settings
// whether this recorder uses sensors; the caller keeps queried and used for later calls.
int GetHeaderChannelSensorType(const TQDBHeader& h, int channel, bool force, bool useSensors, bool& queried,
                               bool& used);
bool HeaderHasSensorChannels(const TQDBHeader& h, bool useSensors);

}  // namespace records
