#include "records/qdb_time.h"

#include <QDate>
#include <QTime>

#include <cmath>

#include "core/format.h"
#include "records/record_settings.h"

namespace records {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1 March of year 0 of the proleptic Gregorian calendar, shifted so that
// 30 December 1899 is day 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

[[noreturn]] void InvalidDate(int y, int m, int d, int h, int mi, int s, int ms) {
    throw EConvertError(core::Format("Invalid argument to date encode: %d-%d-%d %d:%d:%d.%d", y, m, d, h, mi, s, ms));
}

QString DatePart(const TDateTimeFields& f, const TRecordFormats& fmt) {
    return QDate(f.Year, f.Month, f.Day).toString(fmt.ShortDate);
}
QString TimePart(const TDateTimeFields& f, const TRecordFormats& fmt) {
    return QTime(f.Hour, f.Minute, f.Second).toString(fmt.LongTime);
}
TDateTimeFields DecodeOrThrow(TDateTime dt) {
    TDateTimeFields f;
    if (!DecodeDateTime(dt, f)) throw EConvertError("Invalid date-time value");
    return f;
}

}  // namespace

int ExpandYear(int year) {
    if (year < 90) return 2000 + year;
    if (year < 100) return 1900 + year;
    return year;
}

int Ticks1024ToMs(int ticks) { return static_cast<int>(std::nearbyint(ticks * 0.9765625)); }
int MsToTicks1024(int ms) { return static_cast<int>(std::nearbyint(ms * 1.024)); }

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        InvalidDate(year, month, day, hour, minute, second, ms);
    const double date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                          static_cast<unsigned>(day)) -
                                            kEpoch);
    const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
    // Days before the epoch count backwards while their time of day counts forwards.
    return date < 0 ? date - time : date + time;
}

bool DecodeDateTime(TDateTime dt, TDateTimeFields& f) {
    // 1 January of year 1 to the last millisecond of 31 December 9999.
    if (!std::isfinite(dt) || dt < -693594.0 || dt >= 2958466.0) return false;
    int64_t day = static_cast<int64_t>(std::trunc(dt));
    int64_t ms = std::llround(std::fabs(dt - static_cast<double>(day)) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++day;
    }
    CivilFromDays(day + kEpoch, f.Year, f.Month, f.Day);
    if (f.Year < 1 || f.Year > 9999) return false;
    f.Hour = static_cast<int>(ms / 3600000);
    f.Minute = static_cast<int>(ms / 60000 % 60);
    f.Second = static_cast<int>(ms / 1000 % 60);
    f.Ms = static_cast<int>(ms % 1000);
    return true;
}

TDateTime HeaderTimeToDateTime(const TQDBTime& t, double offsetSec, bool fractionIs1024) {
    const int ms = fractionIs1024 ? Ticks1024ToMs(t.Fraction) : t.Fraction;
    return EncodeDateTime(ExpandYear(t.Year), t.Month, t.Day, t.Hour, t.Minute, t.Second, ms) + offsetSec / 86400.0;
}

void HeaderTimeToFields(const TQDBTime& t, double offsetSec, bool fractionIs1024, bool wantTicks,
                        std::array<uint16_t, 7>& fields) {
    const TDateTimeFields f = DecodeOrThrow(HeaderTimeToDateTime(t, offsetSec, fractionIs1024));
    fields = {static_cast<uint16_t>(f.Year),   static_cast<uint16_t>(f.Month),  static_cast<uint16_t>(f.Day),
              static_cast<uint16_t>(f.Hour),   static_cast<uint16_t>(f.Minute), static_cast<uint16_t>(f.Second),
              static_cast<uint16_t>(wantTicks ? MsToTicks1024(f.Ms) : f.Ms)};
}

void DateTimeToHeaderTime(TQDBTime& t, bool wantTicks, TDateTime dt) {
    const TDateTimeFields f = DecodeOrThrow(dt);
    t.Year = static_cast<uint16_t>(f.Year);
    t.Month = static_cast<uint16_t>(f.Month);
    t.Day = static_cast<uint16_t>(f.Day);
    t.Hour = static_cast<uint16_t>(f.Hour);
    t.Minute = static_cast<uint16_t>(f.Minute);
    t.Second = static_cast<uint16_t>(f.Second);
    t.Fraction = static_cast<uint16_t>(wantTicks ? MsToTicks1024(f.Ms) : f.Ms);
}

QString HeaderTimeToText(const TQDBTime& t, double offsetSec, bool fractionIs1024) {
    return DateTimeToTimeText(HeaderTimeToDateTime(t, offsetSec, fractionIs1024), true);
}

QString DateTimeToText(TDateTime dt) {
    const TDateTimeFields f = DecodeOrThrow(dt);
    const TRecordFormats fmt = GetRecordFormats();
    return DatePart(f, fmt) + QStringLiteral("  ") + TimePart(f, fmt);
}

QString DateTimeToDateText(TDateTime dt) { return DatePart(DecodeOrThrow(dt), GetRecordFormats()); }

QString DateTimeToTimeText(TDateTime dt, bool withDate) {
    const TDateTimeFields f = DecodeOrThrow(dt);
    const TRecordFormats fmt = GetRecordFormats();
    QString s = TimePart(f, fmt) + fmt.DecimalSeparator + QString::asprintf("%03d", f.Ms);
    if (withDate) s = DatePart(f, fmt) + QStringLiteral("  ") + s;
    return s;
}

TDateTime FileDateToHeaderDateTime(uint32_t dosDate, bool trueDosYear) {
    const unsigned date = dosDate >> 16;
    const unsigned time = dosDate & 0xFFFF;
    const int dosYear = 1980 + static_cast<int>(date >> 9);
    const int yy = trueDosYear ? dosYear % 100 : (dosYear - 1980) % 100;
    return EncodeDateTime(ExpandYear(yy), static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31),
                          static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 63),
                          static_cast<int>(time & 31) * 2, 0);
}

}  // namespace records
