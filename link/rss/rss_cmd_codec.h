#pragma once
// The recorder command set as pure code: the request and answer records, the status codes,
// each command's request encoding and each answer's decoding, and the reading of answer
// packets and TCP answer frames into the answer record. Nothing here touches a socket or a
// route, so every byte can be checked against a table.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zlink {

// Status codes of every Ask/Get operation.
enum TRSSStatus : int {
    rsOk = 0,          // done / link free
    rsNoWindow = 1,    // no connection window (viewer mode)
    rsBusy = 2,        // the link is busy
    rsNoRoute = 3,     // no transport or route, or the transport refused the message
    rsNotOverTCP = 4,  // the command cannot be sent over TCP
};

// Message kinds of the transport as this layer uses them.
enum TRSSKind : int { rkPlain = 0, rkAnswers = 1, rkNoReceipt = 2 };

// Answer codes the layer itself produces or tests.
constexpr int16_t kAnsNotDelivered = -4;
constexpr int16_t kAnsDriveNotReady = 16;
constexpr int16_t kAnsFileMissing = 17;
constexpr int16_t kAnsAppRunning = 27;
constexpr int16_t kAnsOpenHandles = 28;
constexpr int16_t kAnsEndOfFile = 29;
constexpr int16_t kAnsMorePages = 31;
constexpr int16_t kAnsNoMinutePulse = 36;

// Command codes.
enum TRSSCommand : uint16_t {
    cClearDrive = 0x11, cDirFirst = 0x12, cCreateFile = 0x13, cOpenFile = 0x14, cCloseFile = 0x15,
    cWriteBlock = 0x16, cReadBlock = 0x17, cSeekFile = 0x18, cDeleteFile = 0x19, cDriveSize = 0x1B,
    cDirNext = 0x1C, cDrives = 0x1D, cFileCheck = 0x1E, cSetTime = 0x21, cCheckTime = 0x22, cStatus = 0x25,
    cTimeState = 0x26, cStopTime = 0x27, cStartApp = 0x43, cAppStatus = 0x44, cReset = 0x45, cSysParams = 0x46,
    cBackup = 0x47, cDetectNum = 0x49, cChangeDir = 0x4A, cDirList3 = 0x4B, cDirectData = 0x4D, cSwitchCam = 0x4E,
    cAddresses = 0x4F, cTCPOpenFile = 0x1014, cTCPCloseFile = 0x1015, cUUTVSetTime = 0x1021,
    cUUTVCheckTime = 0x1022, cUUTVTimeState = 0x1026, cUUTVStopTime = 0x1027, cTCPConnTime = 0x1101,
    cSetIPAddr = 0xFFFF,
};

constexpr int kMaxRequestBody = 544;  // parameters and data together
constexpr int kMaxUdpMessage = 548;   // parameter length, data length, body
constexpr int kMaxAnswerData = 512;
constexpr int kMaxBackupLength = kMaxRequestBody - 4;
constexpr uint32_t kResetConfirmation = 0x6B1D4E92u;
constexpr uint16_t kBPTVNumber = 65500;
constexpr uint32_t kFactoryAddr = 0x0A0000C8u;  // 10.0.0.200, host order

// The request: recorder, command, parameter length, data length, parameters, data.
struct TRSSRequest {
    uint16_t rss = 0;
    uint16_t cmd = 0;
    uint16_t parLen = 0;
    uint16_t dataLen = 0;
    std::array<uint8_t, kMaxRequestBody> body{};

    // Appends parameter bytes (before any data); false when the body would overflow.
    bool AddParam(std::span<const uint8_t> bytes);
    bool AddParam16(uint16_t v);
    bool AddParam32(uint32_t v);
    bool AddData(std::span<const uint8_t> bytes);
    int BodyLen() const { return parLen + dataLen; }
    uint16_t ParamWord(int i) const;
    uint32_t ParamU32(int byteOffset) const;

    // UDP message data: from the parameter-length field on (at most 548 bytes); the address
    // command carries only its parameters.
    std::vector<uint8_t> UdpData() const;
    // TCP bytes: from the command field on.
    std::vector<uint8_t> TcpBytes() const;
    // The whole record as it lies on the caller's side.
    std::vector<uint8_t> Encode() const;
};

// The answer record kept in the route (a copy is handed to the callback).
struct TRSSAnswer {
    int16_t FAnsCode = 0;
    uint16_t FAnsLen = 0;
    std::array<uint8_t, kMaxAnswerData> FAnsData{};

    uint16_t Word(int off) const;
    uint32_t U32(int off) const;
    // Copies min(FAnsLen, n) bytes into out, zeroes the rest of n; true only when the answer
    // holds all n bytes. A short answer never leaves an earlier answer's bytes behind.
    bool CopyTo(uint8_t* out, int n) const;
};

// The command's message kind and its fixed extra receipt wait (0x22 and 0x45; 0x45 adds the
// engine's current wait on top).
int CommandKind(uint16_t cmd);
int CommandExtraWaitMs(uint16_t cmd, int engineCurrentWaitMs);

// The 12-byte 8.3 name record: 8 upper-case name and 3 extension characters in code page
// 1251, space padded, then the attribute (0x20 file, 0x10 directory). ".." is kept as is.
// Empty when the name does not fit (longer parts, path delimiters, control characters).
std::optional<std::array<uint8_t, 12>> DosNameRecord(const QString& name, uint8_t attr);
constexpr uint8_t kAttrFile = 0x20;
constexpr uint8_t kAttrDir = 0x10;

// Clock and dates.
struct TRSSClock {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Days since 30 December 1899; empty for an invalid clock (two-digit years are 20xx).
std::optional<double> ClockToDateTime(const TRSSClock& c);
std::optional<TRSSClock> DateTimeToClock(double dt);
// The seven set-time words: year mod 100, month, day, day of the week (1 Sunday ..
// 7 Saturday), hour, minute, second.
std::array<uint16_t, 7> SetTimeWords(const TRSSClock& c);

// 48-bit counters of recorder data.
double Word48ToFloat(uint16_t w0, uint16_t w1, uint16_t w2);
bool IsWord48Zero(uint16_t w0, uint16_t w1, uint16_t w2);

// ---- request builders (false/empty: refused before anything is sent) ----
namespace req {
TRSSRequest Plain(uint16_t rss, uint16_t cmd);
TRSSRequest Drives(uint16_t rss);
TRSSRequest DriveSize(uint16_t rss, uint16_t drive);
TRSSRequest ClearDrive(uint16_t rss);
TRSSRequest DirPage(uint16_t rss, uint16_t drive, bool first);
// Open for reading (0x14) or create (0x13), file check (0x1E), delete (0x19), change
// directory (0x4A): drive and 8.3 record.
std::optional<TRSSRequest> DriveName(uint16_t rss, uint16_t cmd, uint16_t drive, const QString& name, uint8_t attr);
TRSSRequest CloseFile(uint16_t rss, uint16_t handle);
TRSSRequest TCPCloseFile(uint16_t rss);
TRSSRequest SeekFile(uint16_t rss, uint16_t handle, uint32_t pos);
TRSSRequest ReadBlock(uint16_t rss, uint16_t handle, uint32_t block);
// Length in 16-bit words rounded up; at most 512 data bytes.
std::optional<TRSSRequest> WriteBlock(uint16_t rss, uint16_t handle, uint32_t pos, std::span<const uint8_t> bytes);
std::optional<TRSSRequest> TCPOpenFile(uint16_t rss, uint16_t drive, const QString& name, uint32_t startBlock,
                                       uint32_t count);
TRSSRequest SetTime(uint16_t rss, const std::array<uint16_t, 7>& words);
TRSSRequest CheckTime(uint16_t rss, uint32_t value);
// Hour in the low word, minute in the high word.
inline uint32_t CheckTimeValue(uint16_t hour, uint16_t minute) { return hour | (uint32_t(minute) << 16); }
TRSSRequest BPTVSetTime(int type);  // 1 set (0x21), 2 check (0x22)
TRSSRequest StartApp(uint16_t rss, uint16_t type, uint16_t paramDrive, uint16_t dataDrive, uint32_t v1 = 0,
                     uint32_t v2 = 0);
TRSSRequest Reset(uint16_t rss);
// Refused above kMaxBackupLength bytes or when data holds fewer than length bytes.
std::optional<TRSSRequest> Backup(uint16_t rss, uint16_t word, uint16_t length, std::span<const uint8_t> data);
// Mode clamped to 0..2; 2 without a start clock becomes 1. Clocks are 12 bytes each.
TRSSRequest DirectData(uint16_t rss, int mode, const std::array<uint8_t, 12>* start,
                       const std::array<uint8_t, 12>* second);
TRSSRequest SwitchCam(uint16_t rss, bool on);
TRSSRequest TCPConnTime(uint16_t rss, uint32_t minutes);
TRSSRequest DetectNum();
TRSSRequest Addresses();
// Only a dotted IPv4 address that is neither 0.0.0.0, broadcast, multicast nor loopback.
std::optional<TRSSRequest> SetIPAddr(uint16_t target, const std::string& dotted);
}  // namespace req

// A strict dotted IPv4 parse (four decimal parts 0..255); host order.
std::optional<uint32_t> ParseDottedIPv4(const std::string& text);
bool IsAssignableIPv4(uint32_t hostOrder);

// ---- answer decoding (false: the answer is too short or invalid; outputs are still set to
// what the answer holds, zero elsewhere) ----
namespace ans {
// Names of the drives whose word is 0, in drive-number order.
std::vector<QString> Drives(const TRSSAnswer& a);
QString DriveName(int drive);
// Sizes in bytes (sector counts unsigned × 512); free is -1 when the answer lacks it.
bool DriveSize(const TRSSAnswer& a, int64_t& total, int64_t& free);
bool OpenFile(const TRSSAnswer& a, uint16_t& handle, uint32_t& size);
// Clock words year, month, day, hour, minute, second, 0, 0; voltage (V) and the clock as a
// date-time only from answers of at least 16 bytes, else -1. False for a short answer or
// invalid clock fields.
struct Status {
    std::array<uint16_t, 8> clock{};
    double voltage = -1;
    double rssTime = -1;
};
bool RSSStatus(const TRSSAnswer& a, Status& out);
bool U32(const TRSSAnswer& a, uint32_t& value);
bool DetectNum(const TRSSAnswer& a, uint16_t& rss);
// The time-service unit's 46-byte state record from its big-endian answer.
bool UUTVTimeState(const TRSSAnswer& a, std::array<uint8_t, 46>& out);
}  // namespace ans

// The answer record from a received transport packet (payload after its header): plain
// packets carry code, length and data; stream packets the block rules. cmd 0 gives code 0
// and no data. Copies only bytes that were received.
TRSSAnswer AnswerFromPacket(int cmd, uint8_t flags, uint32_t block, const uint8_t* payload, int payloadLen);
// A TCP answer frame: code (bit 15 set or cleared), data length, data.
TRSSAnswer AnswerFromTcpFrame(const uint8_t* frame, int size);

}  // namespace zlink
