#pragma once
// The time-service device's dialogue as pure code: the request codes, their data, the
// wrapping into recorder command 0x47 when a recorder stands in for the device, and the
// decoding of the device's replies, answers and time messages. Nothing here touches a socket
// or the toolkit, so every decoder of the device's bytes can be fuzzed.
//
// IPv4 addresses are kept in host order here (10.0.0.197 is 0x0A0000C5); on the wire they
// travel as the four bytes of the dotted address in order. Lengths of received messages are
// the packet's length field, in 16-bit words; decoders read at most 2 x words bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace timing {

constexpr uint16_t kUUTVPort = 6912;
constexpr uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr uint32_t kSaveAddress = 0x0A0000C5u;     // 10.0.0.197: the address a device is saved at
constexpr uint32_t kFactoryAddress = 0x0A0000C8u;  // 10.0.0.200
constexpr int kMaxRows = 100;                      // the window's table
constexpr int kMaxRowsAsDevice = 50;               // a recorder standing in for the device
constexpr uint16_t kRecorderUUTVCommand = 0x47;
constexpr uint16_t kSetIPConstant = 85;

// Message kinds of the transport as the dialogue uses them.
enum TUUTVKind : int { ukReceipt = 0, ukAnswer = 1, ukNoReceipt = 2 };

// Request codes.
enum TUUTVCode : uint16_t {
    cTestCmd = 0,
    cSendRSSList = 1,
    cGetUUTVStatus = 2,
    cSetTime = 3,
    cCheckTime = 4,
    cGetIPAdddrInfo = 5,
    cSaveIPAdddrInfo = 6,
    cSearchUUTV = 0x81,
    cSearchRSS = 0x82,
    cSetIPAddr = 0xFFFF,
};

// Codes of the device's time messages.
enum TUUTVMessage : uint16_t { cAnsSetTime = 0x1003, cAnsCheckTime = 0x1004, cAnsGPSProhibit = 0x1005 };

// The message kind each request goes with.
int RequestKind(uint16_t code);

// ---- requests ----
struct TUUTVRow {
    uint16_t number = 0;
    uint32_t addr = 0;  // host order
};
// 8 bytes: device number, the address it is to take, 85.
std::vector<uint8_t> EncodeSetIPAddr(uint16_t device, uint32_t addr);
// 2 + 6n bytes: the count, then number and address of each row.
std::vector<uint8_t> EncodeRSSList(std::span<const TUUTVRow> rows);
// The data of recorder command 0x47 carrying a request: parameter length P = min(2 + data,
// 32), data length D = the rest beyond 32 bytes, then the code and the request's data.
std::vector<uint8_t> WrapForRecorder(uint16_t code, std::span<const uint8_t> data);

// ---- what the device sends ----
// Search reply: at least 8 words.
struct TDevInfo {
    uint16_t number = 0;
    uint8_t major = 0, minor = 0;
    uint32_t ip = 0, mask = 0;  // host order
};
constexpr int kDevInfoWords = 8;
std::optional<TDevInfo> DecodeDevInfo(const uint8_t* payload, int words);

// Recorder reply of a recorder search: at least 8 words.
constexpr int kRecorderReplyWords = 8;
std::optional<TUUTVRow> DecodeRecorderReply(const uint8_t* payload, int words);

// Time message: at least 6 words; the clock error is read for status 0 only.
struct TTimeResult {
    uint16_t code = 0;
    uint16_t rss = 0;
    uint16_t status = 0;
    int32_t errorMs = 0;
};
constexpr int kTimeResultWords = 6;
std::optional<TTimeResult> DecodeTimeResult(const uint8_t* payload, int words);
// Status 1 is the device's intermediate "connecting" report; every other status is final.
inline bool IsFinalStatus(uint16_t status) { return status != 1; }
// Statuses 0, 3 and 5 always become an alarm row.
inline bool RaisesAlarm(uint16_t status) { return status == 0 || status == 3 || status == 5; }

// Answer to cGetIPAdddrInfo: read only when longer than 5 words.
struct TIPInfo {
    int16_t result = 0;
    uint32_t ip = 0;  // host order
};
std::optional<TIPInfo> DecodeIPInfo(const uint8_t* payload, int words);

// Answer to cGetUUTVStatus: nothing below 16 words; the GPS fields only with result 0; the
// device clock only from 22 words on, whatever the result.
struct TUUTVStatus {
    int16_t result = 0;
    bool hasGPS = false;
    uint8_t state = 0;
    uint8_t errors = 0;  // 0xFF: no flags reported
    uint16_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    float latitude = 0, longitude = 0, height = 0;  // radians, radians, metres
    bool hasClock = false;
    uint16_t clockDay = 0, clockMonth = 0, clockYear = 0, clockHour = 0, clockMinute = 0, clockSecond = 0;
};
constexpr int kStatusWords = 16;
constexpr int kStatusClockWords = 22;
std::optional<TUUTVStatus> DecodeStatus(const uint8_t* payload, int words);

// Where the window is in the dialogue when a message comes.
enum class TMsgPhase { search, searchRSS, other };
// What becomes of one received message.
enum class TMsgVerdict {
    device,          // a search reply: dev holds it
    recorder,        // a recorder reply: row holds it
    time,            // a time message (cAnsSetTime, cAnsCheckTime, cAnsGPSProhibit): time holds it
    ignored,         // a time message of another code
    shortDevice,     // dropped: a search reply shorter than 8 words
    shortRecorder,   // dropped: a recorder reply shorter than 8 words
    wrongAddress,    // dropped: not from the device addressed
    wrongPort,       // dropped: not from port 6912 (a real device only)
    shortTime,       // dropped: a time message shorter than 6 words
};
struct TMsgDecision {
    TMsgVerdict verdict = TMsgVerdict::ignored;
    TDevInfo dev;
    TUUTVRow row;
    TTimeResult time;
};
// from, peer: host-order addresses (peer: the client's peer address). asDevice: a recorder
// stands in for the device, whose messages come from its own port.
TMsgDecision ClassifyMessage(TMsgPhase phase, const uint8_t* payload, int words, uint32_t from, uint32_t fromPort,
                             uint32_t peer, bool asDevice);

// ---- GPS state and error flags ----
// The state texts of the table; kStateNone for a code the table does not hold.
enum TGPSStateText : int {
    gsFixing = 0, gsNoTime, gsWait, gsBadSatellites, gsWaitUTC, gsSetting, gsChecking, gsNoPulse, gsNoSatellites,
    gsOneSatellite, gsTwoSatellites, gsThreeSatellites, gsWrongSatellite, gsReceiverOff, kStateNone = -1
};
// Column A (the time-service window, whole byte): 0..12 and 255.
int StateTextWindow(uint8_t state);
// Column B (the clock dialogs): 0xFF as a whole, else the low four bits, of which 5, 6 and 7
// are not in the column.
int StateTextDialogs(uint8_t state);
// Error flag bits with texts: 0 battery, 1 signal processor, 4 antenna feeder, 5 frequency
// synthesizer.
constexpr uint8_t kErrBattery = 0x01, kErrSignalProcessor = 0x02, kErrAntenna = 0x10, kErrSynthesizer = 0x20;

// ---- dotted text ----
std::string DottedText(uint32_t addr);
// Four decimal parts 0..255, nothing else.
std::optional<uint32_t> ParseDotted(const std::string& text);

}  // namespace timing
