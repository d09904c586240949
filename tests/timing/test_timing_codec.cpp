// The device's codec, the GPS texts and dates, the schedule's predicate and the ping's
// verdict, against the device's tables and hand-worked values.
#include "core/lang.h"
#include "records/record_texts.h"
#include "timing/gps_texts.h"
#include "timing/gps_time.h"
#include "timing/pinger.h"
#include "timing/uutv_codec.h"
#include "timing/uutv_model.h"
#include "timing/uutv_schedule.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <vector>

using namespace timing;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le16(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}

void English() {
    GPSTexts().Select(core::kLangEnglish);
    UUTVTexts().Select(core::kLangEnglish);
    records::RecordTexts().Select(core::kLangEnglish);
}

}  // namespace

TEST(UUTVCodec, RecorderListOfThreeRowsIsTwentyBytes) {
    const TUUTVRow rows[3] = {{12, 0x0A000005}, {13, 0x0A000006}, {0x1234, 0xC0A80101}};
    const Bytes b = EncodeRSSList(rows);
    ASSERT_EQ(b.size(), 20u);
    const Bytes expected = {3, 0, 12, 0, 10, 0, 0, 5, 13, 0, 10, 0, 0, 6, 0x34, 0x12, 192, 168, 1, 1};
    EXPECT_EQ(b, expected);
}

TEST(UUTVCodec, SetIPAddrCarriesNumberAddressInDottedOrderAnd85) {
    EXPECT_EQ(EncodeSetIPAddr(7, 0x0A0000C5), (Bytes{7, 0, 10, 0, 0, 197, 85, 0}));
}

TEST(UUTVCodec, WrappingInsideRecorderCommand47) {
    // Six recorders: 38 data bytes and the code, 40 bytes: P = 32, D = 8.
    std::vector<TUUTVRow> six(6, {1, 0x0A000001});
    const Bytes list = EncodeRSSList(six);
    ASSERT_EQ(list.size(), 38u);
    const Bytes w = WrapForRecorder(cSendRSSList, list);
    ASSERT_EQ(w.size(), 44u);
    EXPECT_EQ(w[0] | w[1] << 8, 32);
    EXPECT_EQ(w[2] | w[3] << 8, 8);
    EXPECT_EQ(w[4] | w[5] << 8, cSendRSSList);
    EXPECT_TRUE(std::equal(list.begin(), list.end(), w.begin() + 6));
    // The status request: the code alone as the parameter.
    EXPECT_EQ(WrapForRecorder(cGetUUTVStatus, {}), (Bytes{2, 0, 0, 0, 2, 0}));
}

TEST(UUTVCodec, RequestKinds) {
    const std::pair<uint16_t, int> table[] = {{cSearchUUTV, ukNoReceipt}, {cSetIPAddr, ukNoReceipt},
                                              {cGetIPAdddrInfo, ukAnswer},  {cGetUUTVStatus, ukAnswer},
                                              {cSaveIPAdddrInfo, ukReceipt}, {cTestCmd, ukReceipt},
                                              {cSearchRSS, ukReceipt},      {cSendRSSList, ukReceipt},
                                              {cSetTime, ukReceipt},        {cCheckTime, ukReceipt}};
    for (const auto& [code, kind] : table)
        EXPECT_EQ(RequestKind(code), kind) << code;
}

TEST(UUTVCodec, LengthThresholds) {
    Bytes dev = Le16({0x1081, 12, 9});
    dev.insert(dev.end(), {3, 1, 10, 0, 0, 197, 255, 255, 255, 0});
    ASSERT_EQ(dev.size(), 16u);
    const auto d = DecodeDevInfo(dev.data(), 8);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->number, 9);
    EXPECT_EQ(d->major, 3);
    EXPECT_EQ(d->minor, 1);
    EXPECT_EQ(d->ip, 0x0A0000C5u);
    EXPECT_EQ(d->mask, 0xFFFFFF00u);
    EXPECT_FALSE(DecodeDevInfo(dev.data(), 7));
    EXPECT_FALSE(DecodeRecorderReply(dev.data(), 7));

    const Bytes time = Le16({cAnsSetTime, 8, 17, 0, 0xFFFE, 0xFFFF});  // error -2 ms
    const auto t = DecodeTimeResult(time.data(), 6);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rss, 17);
    EXPECT_EQ(t->errorMs, -2);
    EXPECT_FALSE(DecodeTimeResult(time.data(), 5));
    // The clock error is read for status 0 only.
    const Bytes bad = Le16({cAnsSetTime, 8, 17, 3, 100, 0});
    EXPECT_EQ(DecodeTimeResult(bad.data(), 6)->errorMs, 0);

    const Bytes info = Le16({0, 0, 0, 0, 0x000A, 0xC500});
    EXPECT_FALSE(DecodeIPInfo(info.data(), 5));
    EXPECT_EQ(DecodeIPInfo(info.data(), 6)->ip, 0x0A0000C5u);
}

TEST(UUTVCodec, StatusOf16And22Words) {
    Bytes s = Le16({0, 0});
    s.push_back(0);     // state
    s.push_back(0x11);  // flags
    const Bytes rest = Le16({7, 5, 2018, 0, 1, 0, 43});
    s.insert(s.end(), rest.begin(), rest.end());
    s.resize(32, 0);
    const Bytes clock = Le16({8, 6, 2019, 2, 3, 4});
    s.insert(s.end(), clock.begin(), clock.end());
    const auto sixteen = DecodeStatus(s.data(), 16);
    ASSERT_TRUE(sixteen);
    EXPECT_TRUE(sixteen->hasGPS);
    EXPECT_EQ(sixteen->errors, 0x11);
    EXPECT_EQ(sixteen->year, 2018);
    EXPECT_EQ(sixteen->second, 43);
    EXPECT_FALSE(sixteen->hasClock);
    // A non-zero result with 22 words: only the device clock.
    s[0] = 1;
    const auto failed = DecodeStatus(s.data(), 22);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->hasGPS);
    ASSERT_TRUE(failed->hasClock);
    EXPECT_EQ(failed->clockYear, 2019);
    EXPECT_EQ(failed->clockSecond, 4);
    EXPECT_FALSE(DecodeStatus(s.data(), 15));
}

TEST(UUTVCodec, MessageVerdicts) {
    const uint32_t dev = 0x0A0000C5, other = 0x0A0000C6;
    const Bytes time = Le16({cAnsCheckTime, 8, 17, 0, 5, 0, 0, 0});
    struct Case {
        TMsgPhase phase;
        int words;
        uint32_t from, port;
        bool asDevice;
        TMsgVerdict verdict;
    } cases[] = {
        {TMsgPhase::other, 6, dev, kUUTVPort, false, TMsgVerdict::time},
        {TMsgPhase::other, 5, dev, kUUTVPort, false, TMsgVerdict::shortTime},
        {TMsgPhase::other, 6, dev, 6913, false, TMsgVerdict::wrongPort},
        {TMsgPhase::other, 6, dev, 32794, true, TMsgVerdict::time},  // a recorder sends from its own port
        {TMsgPhase::other, 6, other, kUUTVPort, false, TMsgVerdict::wrongAddress},
        // The same message while a search runs is a device, while a recorder search runs a
        // recorder reply (too short here).
        {TMsgPhase::search, 8, other, kUUTVPort, false, TMsgVerdict::device},
        {TMsgPhase::searchRSS, 6, dev, kUUTVPort, false, TMsgVerdict::shortRecorder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyMessage(c.phase, time.data(), c.words, c.from, c.port, dev, c.asDevice).verdict, c.verdict)
            << int(c.phase) << " " << c.words << " " << c.port;
    const Bytes stray = Le16({0x2000, 8, 17, 0, 0, 0});
    EXPECT_EQ(ClassifyMessage(TMsgPhase::other, stray.data(), 6, dev, kUUTVPort, dev, false).verdict,
              TMsgVerdict::ignored);
}

TEST(UUTVCodec, DottedAddresses) {
    EXPECT_EQ(ParseDotted("10.0.0.197"), 0x0A0000C5u);
    for (const char* bad : {"10.0.0", "10.0.0.256", "10.0.0.1 ", "1.2.3.4.5", "a.b.c.d", "", "10..0.1", "0010.0.0.1"})
        EXPECT_FALSE(ParseDotted(bad)) << bad;
    EXPECT_EQ(DottedText(0xC0A80001), "192.168.0.1");
}

TEST(GPSTime, WeeksAndTimesOfWeek) {
    struct Case {
        uint16_t week;
        float tow, offset;
        int y, m, d, hh, mm, ss;
    } cases[] = {
        {0, 0, 0, 1980, 1, 6, 0, 0, 0},
        {1042, 86400, 0, 1999, 12, 27, 0, 0, 0},
        {2000, 90061, 18, 2018, 5, 7, 1, 0, 43},
        // A time of week below the offset borrows the day before the week's start.
        {2000, 10, 18, 2018, 5, 5, 23, 59, 52},
        // Past 65535 days since 1980 the day count no longer wraps.
        {9400, 0, 0, 2160, 3, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TGPSTimeState s;
        s.week = c.week;
        s.timeOfWeek = c.tow;
        s.utcOffset = c.offset;
        const auto t = GPSTimeToDays(s, false);
        ASSERT_TRUE(t) << c.week;
        const TCivil v = CivilOf(*t);
        EXPECT_EQ(std::make_tuple(v.year, v.month, v.day, v.hour, v.minute, v.second),
                  std::make_tuple(c.y, c.m, c.d, c.hh, c.mm, c.ss))
            << c.week << " " << c.tow;
    }
    // 6 January 1980 is day 29226 of the PC's count.
    TGPSTimeState zero;
    EXPECT_DOUBLE_EQ(GPSTimeToDateTime(zero, false), 29226.0);
}

TEST(GPSTime, UTCBytesAndBadFields) {
    TGPSTimeState s;
    s.state = 0x80;
    s.utcYear = 24, s.utcMonth = 2, s.utcDay = 29, s.utcHour = 23, s.utcMinute = 59, s.utcSecond = 58;
    const TCivil v = CivilOf(GPSTimeToDateTime(s, true));
    EXPECT_EQ(std::make_tuple(v.year, v.month, v.day, v.hour, v.minute, v.second), std::make_tuple(2024, 2, 29, 23, 59, 58));
    s.utcMonth = 13;
    EXPECT_EQ(GPSTimeToDateTime(s, true), 0.0);
    TGPSTimeState nan;
    nan.timeOfWeek = std::nanf("");
    EXPECT_FALSE(GPSTimeToDays(nan, false));
}

TEST(GPSTime, StateRecordLayout) {
    uint8_t r[46] = {};
    const float tow = 90061.0f;
    std::memcpy(r, &tow, 4);
    r[4] = 0xD0, r[5] = 0x07;  // week 2000
    r[10] = 0x00, r[11] = 0x04;  // 1024 ticks
    r[16] = 0x00, r[17] = 0x21, r[19] = 0x24;
    r[32] = 0xE2, r[33] = 0x07;  // 2018
    TGPSTimeState s;
    ASSERT_TRUE(DecodeGPSTimeState(r, sizeof r, s));
    EXPECT_EQ(s.week, 2000);
    EXPECT_FLOAT_EQ(s.timeOfWeek, 90061.0f);
    EXPECT_EQ(s.clockErrorTicks, 1024u);
    EXPECT_EQ(s.errors, 0x21);
    EXPECT_EQ(s.setTimeStatus, 0x24);
    EXPECT_EQ(s.clock[0], 2018);
    EXPECT_FALSE(DecodeGPSTimeState(r, 45, s));
    const uint8_t scd[8] = {1, 0, 0x10, 0, 12, 0, 1, 0};
    const auto st = DecodeSCDState(scd, 8);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->errors, 0x10);
    EXPECT_EQ(st->clockErrorMs, 12);
    EXPECT_EQ(st->finished, 1);
}

TEST(GPSTexts, StatesErrorsAndSetStatus) {
    English();
    EXPECT_EQ(GPSStatusStr(0x80), "Fixing position (UTC)");
    EXPECT_EQ(GPSStatusStr(0x85), "Unknown status (0x85) (UTC)");
    EXPECT_EQ(GPSStatusStr(0xFF), "GPS receiver off");
    EXPECT_EQ(GPSStatusStr(9), "See 1 satellite only");
    EXPECT_EQ(GPSStatusStr(0x0D), "Unknown status (0x0d)");
    // The window's column takes the whole byte: 5 is there, 0x85 is not.
    EXPECT_EQ(GPSStateWindowStr(5), "Time setting");
    EXPECT_EQ(GPSStateWindowStr(0x85), "");
    EXPECT_EQ(GPSErrorStr(0x04), "Unknown error (0x04)");
    EXPECT_EQ(GPSErrorStr(0x21), "Battery broken\r\nFrequency synthesizer broken");
    EXPECT_EQ(GPSErrorStr(0x13), "Battery broken\r\nSignal processor broken\r\nAntenna feeder broken\r\n");
    EXPECT_EQ(GPSErrorStr(0), "");
    EXPECT_EQ(GPSSetTimeStatusStr(0x2C), "No GPS seconds pulse\r\nTime setting\r\nSSR RTC broken\r\n");
    EXPECT_EQ(GPSSetTimeStatusStr(0x01), "Unknown status (0x01)");
}

TEST(GPSTexts, Position) {
    English();
    // 55°30' N, 37°15'36" W, 150.5 m.
    const double deg = 3.14159265358979323846 / 180.0;
    const QString s = FormatGPSPosition(float(55.5 * deg), float(-(37.0 + 15.0 / 60 + 36.0 / 3600) * deg), 150.5f, true);
    // Single-precision radians land a thousandth of a second off the round angles.
    const QRegularExpression form(QString::fromUtf8(
        "^GPS position:\r\n 55°(29`59\\.99\\d|30`00\\.00\\d)`` (.+), +37°15`3(5\\.99\\d|6\\.00\\d)`` (.+),\r\nH=150\\.50 m$"));
    const auto m = form.match(s);
    ASSERT_TRUE(m.hasMatch()) << s.toStdString();
    EXPECT_EQ(m.captured(2), records::RecordTextOf(records::txNorth));
    EXPECT_EQ(m.captured(4), records::RecordTextOf(records::txWest));
    EXPECT_EQ(FormatGPSPosition(0.1f, 0.1f, 5.25f, false).left(4), "  5°");
    EXPECT_EQ(FormatGPSPosition(std::nanf(""), 0, 0, false), "???");
}

TEST(UUTVTexts, ResultStatuses) {
    English();
    EXPECT_EQ(ResultStatusText(cAnsSetTime, 0), "Set time OK");
    EXPECT_EQ(ResultStatusText(cAnsCheckTime, 0), "Check time OK");
    EXPECT_EQ(ResultStatusText(cAnsCheckTime, 3), "Check time error");
    EXPECT_EQ(ResultStatusText(cAnsSetTime, 5), "Line delay too long");
    EXPECT_EQ(ResultStatusText(cAnsSetTime, 0x1234), "Unknown status (0x1234)");
    EXPECT_FALSE(IsFinalStatus(1));
    EXPECT_TRUE(IsFinalStatus(2));
    for (uint16_t s : {0, 3, 5})
        EXPECT_TRUE(RaisesAlarm(s));
    for (uint16_t s : {1, 2, 4, 6})
        EXPECT_FALSE(RaisesAlarm(s));
}

TEST(UUTVTexts, BothLanguagesShareTheirPlaceholders) {
    for (const core::TTextTable* t : {&UUTVTexts(), &GPSTexts()})
        EXPECT_TRUE(core::CheckTextTable(*t).empty()) << t->Module();
}

TEST(Schedule, DueHours) {
    EXPECT_TRUE(IsScheduleTime(true, 12, 12, 0, 0));
    EXPECT_FALSE(IsScheduleTime(true, 12, 12, 0, 1));
    EXPECT_FALSE(IsScheduleTime(false, 12, 12, 0, 0));
    std::vector<int> hours;
    for (int h = 0; h < 24; ++h)
        if (IsScheduleTime(true, 5, h, 0, 0))
            hours.push_back(h);
    EXPECT_EQ(hours, (std::vector<int>{0, 5, 10, 15, 20}));
    // 0 and 25 from the settings are taken as 1 and 24.
    EXPECT_TRUE(IsScheduleTime(true, 0, 7, 0, 0));
    EXPECT_TRUE(IsScheduleTime(true, 25, 0, 0, 0));
    EXPECT_FALSE(IsScheduleTime(true, 25, 12, 0, 0));
}

TEST(Schedule, TicksThatSkipSecondZeroStillRunOnce) {
    const int64_t day = 45000LL * 86400;
    auto at = [&](int h, int m, int s) { return day + h * 3600 + m * 60 + s; };
    // Every second through the due instant: exactly one run.
    int runs = 0;
    int64_t last = -1;
    for (int64_t t = at(11, 59, 55); t <= at(12, 0, 5); ++t) {
        runs += ScheduleDue(true, 12, last, t);
        last = t;
    }
    EXPECT_EQ(runs, 1);
    // Ticks at 11:59:59 and 12:00:01: the run starts at 12:00:01, and not again after.
    EXPECT_TRUE(ScheduleDue(true, 12, at(11, 59, 59), at(12, 0, 1)));
    EXPECT_FALSE(ScheduleDue(true, 12, at(12, 0, 1), at(12, 0, 2)));
    // The first tick at 12:00:01 does not start one; in an hour not due nothing runs.
    EXPECT_FALSE(ScheduleDue(true, 12, -1, at(12, 0, 1)));
    EXPECT_TRUE(ScheduleDue(true, 12, -1, at(12, 0, 0)));
    EXPECT_FALSE(ScheduleDue(true, 12, at(12, 59, 59), at(13, 0, 1)));
    EXPECT_FALSE(ScheduleDue(false, 12, at(11, 59, 59), at(12, 0, 1)));
}

TEST(Pinger, VerdictFromOutput) {
    const QStringList reply = {"PING 10.0.0.7 (10.0.0.7) 56(84) bytes of data.",
                               "64 bytes from 10.0.0.7: icmp_seq=1 ttl=64 time=0.05 ms"};
    EXPECT_EQ(PingVerdict(reply, false), TPingResult::inUse);
    // Half of the packets lost is still a reply.
    EXPECT_EQ(PingVerdict({"2 packets transmitted, 1 received, 50% packet loss, time 201ms"}, true), TPingResult::inUse);
    EXPECT_EQ(PingVerdict({"2 packets transmitted, 0 received, 100% packet loss, time 1010ms"}, true), TPingResult::free);
    // Unfinished, or no statistics (the network unreachable): not free.
    EXPECT_EQ(PingVerdict({"2 packets transmitted, 0 received, 100% packet loss"}, false), TPingResult::unknown);
    EXPECT_EQ(PingVerdict({"ping: connect: Network is unreachable"}, true), TPingResult::unknown);
    EXPECT_EQ(TSystemPinger::Arguments(0x0A000007).last(), "10.0.0.7");
}
