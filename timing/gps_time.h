#pragma once
// GPS time as the clock dialogs read it: the recorder's state record of command 0x1026 (as
// the command layer hands it over, little-endian), the SCD unit's state answer, and the
// conversion of a GPS week and time of week to a date. Plain C++, no toolkit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace timing {

// Days since 30 December 1899, the PC's date-time count.
using TDays = double;

struct TGPSTimeState {
    // Bit 7 of the state: the six UTC bytes hold the time; otherwise week and time of week.
    uint8_t utcSecond = 0, utcMinute = 0, utcHour = 0, utcDay = 0, utcMonth = 0, utcYear = 0;  // year - 2000
    float timeOfWeek = 0;  // seconds
    uint16_t week = 0;
    float utcOffset = 0;  // seconds, subtracted from the time of week
    uint32_t clockErrorTicks = 0;  // 1/1024 s
    uint8_t state = 0;
    uint8_t errors = 0;
    uint8_t setTimeStatus = 0;  // bit 2 no seconds pulse, 3 clock broken, 5 setting, 6 checking
    float latitude = 0, longitude = 0, height = 0;
    std::array<uint16_t, 7> clock{};  // year, month, day, hour, minute, second, 0
    bool Utc() const { return (state & 0x80) != 0; }
};
constexpr size_t kGPSStateRecordSize = 46;
// False when the record holds fewer than 46 bytes.
bool DecodeGPSTimeState(const uint8_t* record, size_t size, TGPSTimeState& out);

// Set-time status bits.
constexpr uint8_t kStNoPulse = 0x04, kStClockBroken = 0x08, kStSetting = 0x20, kStChecking = 0x40;

// The SCD unit's state answer (first 8 bytes of its 0x26 answer).
struct TSCDState {
    uint16_t state = 0, errors = 0, clockErrorMs = 0, finished = 0;
};
std::optional<TSCDState> DecodeSCDState(const uint8_t* answer, size_t size);

// The moment of the state record: the UTC bytes when utc, else GPS week and time of week
// less the UTC offset, rounded to whole seconds (a negative second of the week borrows from
// the days before). Empty when the fields form no date.
std::optional<TDays> GPSTimeToDays(const TGPSTimeState& s, bool utc);
// The same as the dialogs show it: 0 for a conversion error.
TDays GPSTimeToDateTime(const TGPSTimeState& s, bool utc);

// Calendar helpers on the day count (proleptic Gregorian).
std::optional<TDays> DaysOf(int year, int month, int day, int hour, int minute, int second);
struct TCivil {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
};
TCivil CivilOf(TDays t);

}  // namespace timing
