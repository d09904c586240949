#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "records/qdb_time.h"
#include "records/record_settings.h"

using namespace records;

namespace {

TEST(HeaderTime, YearsAndTicks) {
    const std::pair<int, int> years[] = {{0, 2000}, {5, 2005}, {89, 2089}, {90, 1990}, {95, 1995},
                                         {99, 1999}, {100, 100}, {2024, 2024}};
    for (auto [in, out] : years) EXPECT_EQ(ExpandYear(in), out) << in;
    const std::pair<int, int> ticks[] = {{0, 0}, {512, 500}, {1023, 999}, {1024, 1000},
                                         {64, 62}, {192, 188}};  // the last two are halves: to even
    for (auto [t, ms] : ticks) EXPECT_EQ(Ticks1024ToMs(t), ms) << t;
    const std::pair<int, int> ms[] = {{0, 0}, {500, 512}, {999, 1023}, {1000, 1024}};
    for (auto [m, t] : ms) EXPECT_EQ(MsToTicks1024(m), t) << m;
}

TEST(HeaderTime, HeaderToDateTimeAndBack) {
    const TQDBTime t{24, 3, 15, 10, 20, 30, 512};
    const double expected = 45366.0 + (10 * 3600 + 20 * 60 + 30.5) / 86400.0;
    EXPECT_NEAR(HeaderTimeToDateTime(t, 0, true), expected, 1e-10);
    EXPECT_NEAR(HeaderTimeToDateTime(t, 0, false), expected + 0.012 / 86400.0, 1e-10);  // 512 ms
    EXPECT_NEAR(HeaderTimeToDateTime(t, 86400 + 0.25, true), expected + 1 + 0.25 / 86400, 1e-10);

    std::array<uint16_t, 7> f{};
    HeaderTimeToFields(t, 3600 * 14, true, true, f);  // moved past midnight, fraction back in ticks
    EXPECT_EQ(f, (std::array<uint16_t, 7>{2024, 3, 16, 0, 20, 30, 512}));
    HeaderTimeToFields(t, -0.5, true, false, f);
    EXPECT_EQ(f, (std::array<uint16_t, 7>{2024, 3, 15, 10, 20, 30, 0}));

    TQDBTime back;
    DateTimeToHeaderTime(back, true, expected);
    EXPECT_EQ(back.Year, 2024);
    EXPECT_EQ(back.Second, 30);
    EXPECT_EQ(back.Fraction, 512);
    DateTimeToHeaderTime(back, false, expected);
    EXPECT_EQ(back.Fraction, 500);
}

TEST(HeaderTime, RoundsToTheNearestMillisecondWithCarry) {
    const double day = 45366.0;
    TDateTimeFields f;
    ASSERT_TRUE(DecodeDateTime(day + (86399.0 + 0.9996) / 86400.0, f));
    EXPECT_EQ(f.Year * 10000 + f.Month * 100 + f.Day, 20240316);
    EXPECT_EQ(f.Hour + f.Minute + f.Second + f.Ms, 0);
    ASSERT_TRUE(DecodeDateTime(day + 0.0004 / 86400.0, f));
    EXPECT_EQ(f.Ms, 0);
    ASSERT_TRUE(DecodeDateTime(day + 0.0006 / 86400.0, f));
    EXPECT_EQ(f.Ms, 1);
    // Before the epoch the day counts backwards, its time forwards.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 12, 0, 0, 0), -1.5);
    ASSERT_TRUE(DecodeDateTime(-1.5, f));
    EXPECT_EQ(f.Day * 100 + f.Hour, 2912);
    EXPECT_FALSE(DecodeDateTime(std::nan(""), f));
    EXPECT_FALSE(DecodeDateTime(1e300, f));
}

TEST(HeaderTime, ImpossibleFieldsRaiseTheConversionError) {
    const TQDBTime bad[] = {
        {24, 13, 1, 0, 0, 0, 0}, {24, 0, 1, 0, 0, 0, 0},    {23, 2, 29, 0, 0, 0, 0}, {24, 4, 31, 0, 0, 0, 0},
        {24, 1, 1, 24, 0, 0, 0}, {24, 1, 1, 0, 60, 0, 0},   {24, 1, 1, 0, 0, 60, 0}, {24, 1, 1, 0, 0, 0, 1000},
        {0, 0, 0, 0, 0, 0, 0},   {65535, 65535, 65535, 65535, 65535, 65535, 65535}};
    for (const TQDBTime& t : bad) EXPECT_THROW(HeaderTimeToDateTime(t, 0, false), EConvertError);
    EXPECT_THROW(HeaderTimeToDateTime({24, 1, 1, 0, 0, 0, 1024}, 0, true), EConvertError);  // 1000 ms
    EXPECT_NO_THROW(HeaderTimeToDateTime({24, 2, 29, 0, 0, 0, 1023}, 0, true));
    std::array<uint16_t, 7> f{};
    EXPECT_THROW(HeaderTimeToFields(bad[0], 0, false, false, f), EConvertError);
    TQDBTime t;
    EXPECT_THROW(DateTimeToHeaderTime(t, false, std::nan("")), EConvertError);
}

TEST(HeaderTime, NoTimeZoneShifts) {
    const TQDBTime t{24, 3, 31, 2, 30, 0, 0};  // inside a daylight-saving change in Europe
    const double before = HeaderTimeToDateTime(t, 0, false);
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_DOUBLE_EQ(HeaderTimeToDateTime(t, 0, false), before);
    TQDBTime back;
    DateTimeToHeaderTime(back, false, before);
    EXPECT_EQ(back.Hour, 2);
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

uint32_t Dos(int yearField, int month, int day, int hour, int minute, int sec2) {
    const uint32_t date = static_cast<uint32_t>(yearField << 9 | month << 5 | day);
    const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | sec2);
    return date << 16 | time;
}

TEST(HeaderTime, DosFileDates) {
    TDateTimeFields f;
    ASSERT_TRUE(DecodeDateTime(FileDateToHeaderDateTime(Dos(44, 3, 15, 10, 20, 15), true), f));
    EXPECT_EQ(f.Year, 2024);
    EXPECT_EQ(f.Second, 30);
    // The recorder's own convention: the year field holds the two-digit year.
    ASSERT_TRUE(DecodeDateTime(FileDateToHeaderDateTime(Dos(24, 3, 15, 10, 20, 15), false), f));
    EXPECT_EQ(f.Year, 2024);
    ASSERT_TRUE(DecodeDateTime(FileDateToHeaderDateTime(Dos(95, 3, 15, 10, 20, 15), false), f));
    EXPECT_EQ(f.Year, 1995);
    ASSERT_TRUE(DecodeDateTime(FileDateToHeaderDateTime(Dos(15, 3, 15, 10, 20, 15), true), f));
    EXPECT_EQ(f.Year, 1995);  // 1995 as a true DOS year, reduced and expanded
    EXPECT_THROW(FileDateToHeaderDateTime(Dos(44, 3, 15, 10, 20, 30), true), EConvertError);  // 60 s
    EXPECT_THROW(FileDateToHeaderDateTime(0, true), EConvertError);  // month 0
}

TEST(HeaderTime, Texts) {
    SetRecordFormats({QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QChar(',')});
    const TQDBTime t{24, 3, 5, 7, 8, 9, 42};
    const double dt = HeaderTimeToDateTime(t, 0, false);
    EXPECT_EQ(DateTimeToText(dt), QStringLiteral("05.03.2024  07:08:09"));
    EXPECT_EQ(DateTimeToTimeText(dt, false), QStringLiteral("07:08:09,042"));
    EXPECT_EQ(HeaderTimeToText(t, 0, false), QStringLiteral("05.03.2024  07:08:09,042"));
    EXPECT_THROW(HeaderTimeToText({24, 2, 30, 0, 0, 0, 0}, 0, false), EConvertError);
}

}  // namespace
