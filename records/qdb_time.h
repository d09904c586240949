#pragma once
// Header times. TDateTime is the PC's day count since 30 December 1899 as a double; every
// conversion here is plain calendar arithmetic (no time zones) rounded to the millisecond.

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "records/qdb_header.h"

namespace records {

using TDateTime = double;

// Raised for fields that do not form a date or a time (the platform's conversion error).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Below 90: 20yy; 90 to 99: 19yy; 100 and above unchanged.
int ExpandYear(int year);
// Rounded to the nearest integer, halves to even.
int Ticks1024ToMs(int ticks);
int MsToTicks1024(int ms);

// EConvertError for an impossible date or time.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms);
// Fields of a TDateTime rounded to the millisecond; false when it holds no date of years
// 1 to 9999.
struct TDateTimeFields {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Ms = 0;
};
bool DecodeDateTime(TDateTime dt, TDateTimeFields& f);

// The moment of the header time plus offsetSec; the fraction is read as 1/1024 s when
// fractionIs1024. EConvertError for impossible fields.
TDateTime HeaderTimeToDateTime(const TQDBTime& t, double offsetSec, bool fractionIs1024);
// That moment as seven words, the year with four digits, the last word in 1/1024 s when
// wantTicks.
void HeaderTimeToFields(const TQDBTime& t, double offsetSec, bool fractionIs1024, bool wantTicks,
                        std::array<uint16_t, 7>& fields);
void DateTimeToHeaderTime(TQDBTime& t, bool wantTicks, TDateTime dt);

QString HeaderTimeToText(const TQDBTime& t, double offsetSec, bool fractionIs1024);
// Short date, two blanks, long time.
QString DateTimeToText(TDateTime dt);
// Long time, decimal separator, three-digit milliseconds; the short date and two blanks
// in front when withDate.
QString DateTimeToTimeText(TDateTime dt, bool withDate);
QString DateTimeToDateText(TDateTime dt);

// A packed DOS date (high word) and time (low word) as recorders store it. When
// trueDosYear is false the DOS year field holds the two-digit year itself.
TDateTime FileDateToHeaderDateTime(uint32_t dosDate, bool trueDosYear);

}  // namespace records
