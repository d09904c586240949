#pragma once
// "SYSTEM.cfg", the recorder's parameter file: its records with their byte layout and
// defaults, the marker search, the strict and lenient readers and the writer. Every record
// is encoded and decoded field by field, little-endian; text fields are kept as their raw
// bytes so that what follows a text's NUL survives a read and a write unchanged.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "records/zdb_file.h"

namespace pages {

constexpr size_t kSignatureSize = 16;
constexpr size_t kMarkerSize = 10;
constexpr size_t kConfSystemSize = 102;
constexpr size_t kConfDetectSize = 12;
constexpr size_t kConfTimeFreqSize = 8;
constexpr size_t kConfAlarmSize = 28;
constexpr size_t kConfLinkSize = 148;
constexpr int kMaxTimeFreq = 8;
constexpr int kMaxAlarms = 18;

// The signature every file is written with.
inline constexpr std::string_view kWriteSignature = "RSS Conf_2 V2.1 ";
inline constexpr std::string_view kMarkerSystem = "SYSTEM    ";
inline constexpr std::string_view kMarkerDetect = "DETECT/UN ";
inline constexpr std::string_view kMarkerTimeFreq = "DETECT/FT ";
inline constexpr std::string_view kMarkerAlarm = "ALARM     ";
inline constexpr std::string_view kMarkerLink = "GPRS      ";

// The fifteen accepted signatures, oldest first; -1 for none of them.
int SignatureIndex(std::span<const uint8_t> sig16);
// The first nine carry one amplifier code for all channels.
bool IsCommonAmpSignature(int index);
std::span<const std::string_view> AcceptedSignatures();

// Calendar fields: 9999 for a year, 255 for the others when not set.
constexpr uint16_t kYearNotSet = 9999;
constexpr uint16_t kFieldNotSet = 255;

struct TRSSConfSystem {
    uint16_t ProfNum = 0;
    uint16_t PunktNum = 0;
    uint16_t ExplosNum = 0;
    uint16_t ChannelNum = 0;
    uint16_t Freq = 0;          // sample-rate code
    uint16_t Amp = 0;           // amplifier code of all channels
    uint16_t Integr = 0;
    uint16_t MakeDeviceLog = 0;
    uint16_t Make16Bit = 0;     // 0 32-bit, 1 16-bit
    uint16_t Data16Shift = 0;
    int32_t PulseRecordLength = 0;
    int32_t RecordSplitting = 0;
    std::array<char, 16> IPAddr{};
    uint16_t Filter = 0;
    uint16_t GenSetGPS = 0;
    std::array<char, 4> RegionID{};
    uint16_t ChannelMask = 0;   // bit k: channel k+1 off
    std::array<uint16_t, 8> AmpChannel{};
    uint16_t Autostart = 0;
    uint16_t Calibration = 0;
    std::array<uint16_t, 6> CalibrationTime{};  // year, month, day, hour, minute, second
    uint16_t Correction = 0;
    std::array<uint16_t, 6> CorrectionTime{};
    uint16_t CalibrSettings = 0;
    bool operator==(const TRSSConfSystem&) const = default;
};

struct TRSSConfDetect {
    uint16_t Channel = 0;  // from 0
    uint16_t Fragments = 0;
    uint16_t TailFragments = 0;
    uint16_t Addition = 0;
    uint8_t SendEvent = 0;
    uint8_t Background = 0;
    uint16_t EventThreshold = 0;
    bool operator==(const TRSSConfDetect&) const = default;
};

struct TRSSConfTimeFreq {
    uint16_t Length = 0;  // samples
    uint16_t Start = 0;   // first spectral line
    uint16_t End = 0;     // last spectral line
    uint16_t Threshold = 0;
    bool operator==(const TRSSConfTimeFreq&) const = default;
};

struct TRSSConfAlarm {
    std::array<uint16_t, 6> Start{};  // year, month, day, hour, minute, second
    uint16_t Mode = 0;
    uint16_t Count = 0;
    // Mode 0: repeat interval h, m, s, then duration h, m, s; modes 1 and 4: end year,
    // month, day, hour, minute, second; mode 3: the duration in the last three.
    std::array<uint16_t, 6> Param{};
    bool operator==(const TRSSConfAlarm&) const = default;
};

struct TRSSConfLink {
    uint16_t Mode = 0;  // 0 none, 1 GPRS, 2 LAN
    std::array<char, 16> Modem{};
    std::array<char, 16> User{};
    std::array<char, 16> Password{};
    std::array<char, 32> APN{};
    std::array<char, 16> Server1{};
    std::array<char, 16> Gateway{};
    uint16_t Background = 0;
    std::array<char, 16> Server2{};
    std::array<char, 16> Server3{};
    bool operator==(const TRSSConfLink&) const = default;
};

struct TRSSConfImage {
    TRSSConfSystem System;
    TRSSConfDetect Detect;
    std::vector<TRSSConfTimeFreq> TimeFreq;  // 1..8
    std::vector<TRSSConfAlarm> Alarms;       // 1..18
    TRSSConfLink Link;
    bool operator==(const TRSSConfImage&) const = default;
};

void DefaultSystemParams(TRSSConfSystem& r);
void DefaultDetectParams(TRSSConfDetect& r);
void DefaultTimeFreqParams(TRSSConfTimeFreq& r);
void DefaultAlarmParams(TRSSConfAlarm& r);
void DefaultLinkParams(TRSSConfLink& r);
// Every record at its defaults, each list with one default entry.
TRSSConfImage DefaultImage();

std::array<uint8_t, kConfSystemSize> EncodeSystem(const TRSSConfSystem& r);
TRSSConfSystem DecodeSystem(std::span<const uint8_t, kConfSystemSize> b);
std::array<uint8_t, kConfDetectSize> EncodeDetect(const TRSSConfDetect& r);
TRSSConfDetect DecodeDetect(std::span<const uint8_t, kConfDetectSize> b);
std::array<uint8_t, kConfTimeFreqSize> EncodeTimeFreq(const TRSSConfTimeFreq& r);
TRSSConfTimeFreq DecodeTimeFreq(std::span<const uint8_t, kConfTimeFreqSize> b);
std::array<uint8_t, kConfAlarmSize> EncodeAlarm(const TRSSConfAlarm& r);
TRSSConfAlarm DecodeAlarm(std::span<const uint8_t, kConfAlarmSize> b);
std::array<uint8_t, kConfLinkSize> EncodeLink(const TRSSConfLink& r);
TRSSConfLink DecodeLink(std::span<const uint8_t, kConfLinkSize> b);

// A text field: the bytes up to the first NUL or the end of the field, code page 1251.
template <size_t N>
QString ConfText(const std::array<char, N>& field);
// Copies at most width - 1 characters and a NUL; the bytes after the NUL stay as they were.
void StoreConfText(const QString& text, std::span<char> field);
template <size_t N>
void StoreConfText(const QString& text, std::array<char, N>& field) {
    StoreConfText(text, std::span<char>(field));
}

// The IPv4 address parser of the sockets layer (inet_addr): one to four parts, each
// decimal, octal (leading 0) or hexadecimal (0x), the last part filling the remaining bytes;
// the whole text must be the address. Fails for 255.255.255.255, which is its error value.
bool ParseInetAddr(std::string_view text, uint32_t* address = nullptr);
// Clears every byte of an address field whose text the parser rejects.
void ClearBadIPAddress(std::span<char> field);

// The image's file size: 332 + 8 per interval + 28 per alarm.
size_t GetImageSize(const TRSSConfImage& image);

// Raised by the strict reader; its message is the record files' "Wrong file format".
class EParamsError : public records::EFilerError {
public:
    EParamsError();
};

// Writes the whole image in the file layout under the signature "RSS Conf_2 V2.1 ". Bad
// addresses are cleared in the image itself before it is written.
QByteArray SaveToBytes(TRSSConfImage& image);
// Reads an image. Strict: a file that is not one of ours (signature, a missing marker of
// the first four, counts out of range, a section too short for its count) raises
// EParamsError and the image stays as it was; so does any other failure on the way. Both
// modes read every section only up to its end and its record's size, and lists never hold
// more records than their section has bytes for (at least one, at most the layout's
// maximum); what a section lacks keeps its defaults.
void LoadFromBytes(TRSSConfImage& image, std::span<const uint8_t> bytes, bool strict);
inline void LoadFromBytes(TRSSConfImage& image, const QByteArray& bytes, bool strict) {
    LoadFromBytes(image, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), strict);
}

// The position just after the next marker at or after pos, scanning forward; -1 when
// none. pos is left there, or at the end when the marker is missing.
int64_t FindConfMarker(std::span<const uint8_t> bytes, int64_t& pos, std::string_view marker);
// The same over a device, read through a buffer: linear in the bytes after the start.
int64_t FindConfMarker(QIODevice& dev, std::string_view marker);

// The whole file; records::EFOpenError or EReadError with the reason when it cannot be read.
QByteArray ReadConfFile(const QString& fileName);
// Writes the bytes to a temporary file beside the target and renames it over the target,
// so a failed write leaves the old file as it was. records::EWriteError on failure.
void WriteConfFile(const QString& fileName, const QByteArray& bytes);

}  // namespace pages
