#include "timing/gps_time.h"

#include <cmath>

namespace timing {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
float F32(const uint8_t* p) {
    const uint32_t bits = U32(p);
    float f;
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 1970-01-01 is day 25569 of the PC's count.
constexpr int64_t kUnixDay = 25569;
// The GPS epoch, Sunday 6 January 1980.
const int64_t kGPSEpoch = DaysFromCivil(1980, 1, 6) + kUnixDay;

}  // namespace

bool DecodeGPSTimeState(const uint8_t* r, size_t size, TGPSTimeState& s) {
    s = TGPSTimeState{};
    if (!r || size < kGPSStateRecordSize)
        return false;
    s.state = r[16];
    s.errors = r[17];
    s.setTimeStatus = r[19];
    s.utcSecond = r[0];
    s.utcMinute = r[1];
    s.utcHour = r[2];
    s.utcDay = r[3];
    s.utcMonth = r[4];
    s.utcYear = r[5];
    s.timeOfWeek = F32(r);
    s.week = U16(r + 4);
    s.utcOffset = F32(r + 6);
    s.clockErrorTicks = U32(r + 10);
    s.latitude = F32(r + 20);
    s.longitude = F32(r + 24);
    s.height = F32(r + 28);
    for (size_t i = 0; i < 7; ++i)
        s.clock[i] = U16(r + 32 + 2 * i);
    return true;
}

std::optional<TSCDState> DecodeSCDState(const uint8_t* a, size_t size) {
    if (!a || size < 8)
        return std::nullopt;
    return TSCDState{U16(a), U16(a + 2), U16(a + 4), U16(a + 6)};
}

std::optional<TDays> DaysOf(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const int len = kLen[month - 1] + (month == 2 && Leap(year) ? 1 : 0);
    if (day > len)
        return std::nullopt;
    const double days = static_cast<double>(DaysFromCivil(year, month, day) + kUnixDay);
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

TCivil CivilOf(TDays t) {
    TCivil c;
    const int64_t msAll = std::llround(t * 86400000.0);
    int64_t day = msAll >= 0 ? msAll / 86400000 : -((-msAll + 86399999) / 86400000);
    int64_t ms = msAll - day * 86400000;
    CivilFromDays(day - kUnixDay, c.year, c.month, c.day);
    c.hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    c.minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    c.second = static_cast<int>(ms / 1000);
    c.ms = static_cast<int>(ms % 1000);
    return c;
}

std::optional<TDays> GPSTimeToDays(const TGPSTimeState& s, bool utc) {
    if (utc)
        return DaysOf(s.utcYear + 2000, s.utcMonth, s.utcDay, s.utcHour, s.utcMinute, s.utcSecond);
    const double seconds = static_cast<double>(s.timeOfWeek) - static_cast<double>(s.utcOffset);
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e9)
        return std::nullopt;
    // Whole seconds of the week, halves to even as the dialogs always rounded; a time of week
    // below the offset falls on the days before the week's start.
    const int64_t sec = static_cast<int64_t>(std::nearbyint(seconds));
    const int64_t dayOffset = sec >= 0 ? sec / 86400 : -((-sec + 86399) / 86400);
    const int64_t secOfDay = sec - dayOffset * 86400;
    const int64_t day = kGPSEpoch + static_cast<int64_t>(s.week) * 7 + dayOffset;
    return static_cast<double>(day) + static_cast<double>(secOfDay) / 86400.0;
}

TDays GPSTimeToDateTime(const TGPSTimeState& s, bool utc) {
    const auto d = GPSTimeToDays(s, utc);
    return d ? *d : 0.0;
}

}  // namespace timing
