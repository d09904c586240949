// The alarm indicator, coordinates and checkups, the map tree and its geometry, the JPEG
// decoder's limits and the record analyser's arithmetic. Expected values are worked by hand
// from the tables and rules.
#include "monitor/alarm_indicator.h"
#include "monitor/file_analyser.h"
#include "monitor/geo_coords.h"
#include "monitor/jpeg_image.h"
#include "monitor/rss_map.h"
#include "monitor/watch_texts.h"
#include "platform/registry.h"
#include "tests/peers/http/http_peer.h"
#include "tests/records/record_fixture.h"
#include "gaugix/gaugix.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace monitor;

namespace {

void Write(const QString& name, const QByteArray& data);

// ---- record analyser -----------------------------------------------------------------------

TEST(Analyser, LookupTables) {
    const std::pair<double, double> durations[] = {
        {0.0, 0.2}, {0.2, 0.2}, {0.25, 0.2}, {0.3, 0.2}, {0.31, 0.24}, {1.2, 0.45}, {50.0, 2.4}, {60.0, 3.1}};
    for (auto [d, f] : durations)
        EXPECT_DOUBLE_EQ(DurationFactor(d), f) << d;
    const std::pair<double, double> levels[] = {
        {0.0, 1.0}, {4.4, 1.0}, {5.0, 1.0}, {7.0, 1.0}, {7.01, 1.5}, {100.0, 4.0}, {440.0, 5.5}, {441.0, 6.0}};
    for (auto [l, s] : levels)
        EXPECT_DOUBLE_EQ(IntensityScore(l), s) << l;
}

TEST(Analyser, WindowFollowsTheRate) {
    EXPECT_EQ(AnalyserWindow(100), 20);
    EXPECT_EQ(AnalyserWindow(10), 2);
    EXPECT_EQ(AnalyserWindow(5), 2);     // 1 is below 3
    EXPECT_EQ(AnalyserWindow(12.5), 3);  // 2.5 rounds away from zero
    EXPECT_EQ(AnalyserWindow(200), 40);
}

TEST(Analyser, PulseDurationAndScore) {
    // 200 samples at 100 Hz, 30 of them at 100000 from position 100: the mean is 15000, so the
    // pulse stands at 85000 and the rest at -15000. The right walk (windows of 20) reaches
    // 141, the left one stops at 99: 0.42 s, factor 0.24, level 20.4, score 2.5.
    std::vector<double> x(200, 0.0);
    for (int k = 100; k < 130; ++k)
        x[static_cast<size_t>(k)] = 100000.0;
    const auto r = AnalyseChannel(x, 100.0, false);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->amplitude, 85000.0);
    EXPECT_EQ(r->at, 100u);
    EXPECT_NEAR(r->duration, 0.42, 1e-12);
    EXPECT_NEAR(r->corrected, 85000.0 * 0.24, 1e-6);
    EXPECT_DOUBLE_EQ(r->score, 2.5);
}

TEST(Analyser, FirstDerivativeIsZero) {
    // A ramp 0..99 at 1 Hz: every difference is 1. Were the first value (x0 - mean) * rate, it
    // would be -49.5 and win.
    std::vector<double> x(100);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = static_cast<double>(k);
    const auto r = AnalyseChannel(x, 1.0, true);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->amplitude, 1.0);
    EXPECT_EQ(r->at, 1u);
}

TEST(Analyser, NothingWithoutSamplesOrRate) {
    EXPECT_FALSE(AnalyseChannel({}, 100.0, false));
    EXPECT_FALSE(AnalyseChannel({1, 2, 3}, 0.0, false));
    EXPECT_FALSE(AnalyseChannel({1, 2, 3}, std::nan(""), false));
    const auto one = AnalyseChannel({5.0}, 100.0, false);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->amplitude, 0.0);
    EXPECT_DOUBLE_EQ(one->duration, 0.01);  // the right walk ends at n = 1, the left at 0
}

TEST(Analyser, RecordFileOfOneChannel) {
    WatchTexts().Select(core::kLangEnglish);
    QTemporaryDir dir;
    const QString path = dir.path() + "/event.qdb";
    records::TQDBHeader h = rectest::MakeHeader(1, 1, 200);
    h.DiscrFreq = static_cast<uint16_t>(QDBIntDiscrFreq(100.0));
    ASSERT_DOUBLE_EQ(QDBRealDiscrFreq(h.DiscrFreq), 100.0);
    core::TArr_r_d back(200);
    {
        records::TQDBFile f(path, records::fmCreate);
        f.WriteHeader(h);
        core::TArr_r_d a(200);
        for (size_t k = 100; k < 130; ++k)
            a.SetRe(k, 100000.0);
        ASSERT_EQ(f.WriteChannel(&a, 0, false, 200, 0, 0), 200);
        f.ReadChannel(&back, 0, false, 0);
    }
    // The pulse as the file holds it (the encoding may round it); the rest reads 0.
    const double pulse = back.GetRe(100);
    ASSERT_NEAR(pulse, 100000.0, 1000.0);
    ASSERT_EQ(back.GetRe(0), 0.0);
    QString err;
    const auto r = AnalyseRecordFile(path, 0, &err);
    ASSERT_TRUE(r) << err.toStdString();
    EXPECT_EQ(r->recorder, "17");
    ASSERT_EQ(r->channels.size(), 1u);
    EXPECT_NEAR(r->channels[0].amplitude, 0.85 * pulse, 1e-6 * pulse);
    EXPECT_NEAR(r->channels[0].duration, 0.42, 1e-12);
    EXPECT_DOUBLE_EQ(r->channels[0].score, 2.5);
    EXPECT_NEAR(r->eventTime, records::HeaderTimeToDateTime(h.StartTime, 1.0, false), 1e-9);
    EXPECT_TRUE(r->text.startsWith("1: 2.5 scores (")) << r->text.toStdString();
    EXPECT_TRUE(r->text.endsWith("during 420.0 msec")) << r->text.toStdString();

    // A file that is gone is skipped silently; one that is no record says why.
    err.clear();
    EXPECT_FALSE(AnalyseRecordFile(dir.path() + "/gone.qdb", 0, &err));
    EXPECT_TRUE(err.isEmpty());
    Write(dir.path() + "/junk.qdb", "not a record");
    EXPECT_FALSE(AnalyseRecordFile(dir.path() + "/junk.qdb", 0, &err));
    EXPECT_FALSE(err.isEmpty());
}

// ---- alarm indicator -----------------------------------------------------------------------

struct IndicatorEnv {
    bool groups = true, save = false, append = true, restore = true;
    QString folder;
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    TIndicatorEnv Env() {
        TIndicatorEnv e;
        e.UseGroups = [this] { return groups; };
        e.Now = [this] { return now; };
        e.LogFolder = [this] { return folder; };
        e.SaveEvents = [this] { return save; };
        e.AppendFile = [this] { return append; };
        e.RestoreOnAlarm = [this] { return restore; };
        return e;
    }
};

TEST(Indicator, TagsStayUnique) {
    IndicatorEnv env;
    TAlarmIndicatorModel m(env.Env());
    const int a = m.Add("A"), b = m.Add("B");
    EXPECT_NE(a, b);
    m.Remove(a);
    const int c = m.Add("C");
    EXPECT_NE(c, b);
    m.Remove(c);
    ASSERT_EQ(m.Lines().size(), 1u);
    EXPECT_EQ(m.Lines()[0].tag, b);
    EXPECT_EQ(m.Lines()[0].text, "2026-03-04 05:06:07: B");
    EXPECT_TRUE(m.ShouldShow());
    m.Remove(12345);  // no line carries it
    EXPECT_EQ(m.Lines().size(), 1u);
    m.Remove(b);
    EXPECT_FALSE(m.ShouldShow());
    EXPECT_FALSE(m.Flashing());
}

TEST(Indicator, NothingWhileGroupsOff) {
    IndicatorEnv env;
    env.groups = false;
    TAlarmIndicatorModel m(env.Env());
    EXPECT_EQ(m.Add("A"), -1);
    EXPECT_FALSE(m.Created());
    env.groups = true;
    EXPECT_EQ(m.Add(""), -1);  // brings the window into being, adds nothing
    EXPECT_TRUE(m.Created());
    EXPECT_TRUE(m.Lines().empty());
}

TEST(Indicator, DailyLogInEightBitText) {
    QTemporaryDir dir;
    IndicatorEnv env;
    env.folder = dir.path() + '/';
    env.save = true;
    TAlarmIndicatorModel m(env.Env());
    m.Add(QString::fromUtf8("Связь"));
    m.Add("second");
    QFile f(dir.path() + "/2026-03-04_alrm.log");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("2026-03-04 05:06:07: \xD1\xE2\xFF\xE7\xFC\r\n2026-03-04 05:06:07: second\r\n"));
    f.close();
    env.append = false;  // the file is made anew
    m.Add("third");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("2026-03-04 05:06:07: third\r\n"));
}

// ---- coordinates ---------------------------------------------------------------------------

TEST(Coordinates, ParserTable) {
    const std::pair<const char*, double> cases[] = {
        {"55.45'30.5", 55 + 45 / 60.0 + 30.5 / 3600},
        {"55.75", 55 + 75 / 60.0},  // minutes, not a fraction
        {"45'30", 45 / 60.0 + 30 / 3600.0},
        {"'30", 30 / 3600.0},
        {"55'30.5", 55 + 30.5 / 3600},  // "." after "'": degrees and seconds
        {".30", 0.5},
        {"55", 55},
        {"  37.30`15,5 ", 37 + 30 / 60.0 + 15.5 / 3600},
        {"-55.45'30", -(55 + 45 / 60.0 + 30 / 3600.0)},  // the sign covers the whole angle
        {"abc", 0},
        {"", 0},
        {"x.30'10", 30 / 60.0 + 10 / 3600.0},
    };
    for (auto [text, v] : cases)
        EXPECT_NEAR(ParseCoordinate(QString::fromUtf8(text)), v, 1e-12) << text;
}

TEST(Coordinates, FormatRoundTrip) {
    EXPECT_EQ(FormatCoordinate(55 + 45 / 60.0 + 30.5 / 3600), " 55.45'30.500");
    EXPECT_EQ(FormatCoordinate(-(37 + 5 / 60.0 + 1.25 / 3600)), "-37.05'1.250");
    EXPECT_EQ(FormatCoordinate(10 + 59 / 60.0 + 59.9999 / 3600), " 11.00'0.000");  // no "60.000"
    for (double v : {0.0, 1.5, -0.25, 179.999, -89.123456})
        EXPECT_NEAR(ParseCoordinate(FormatCoordinate(v)), v, 1e-6) << v;
}

TEST(Coordinates, CheckupPeriodRows) {
    const QDateTime now(QDate(2026, 5, 20), QTime(12, 0));
    auto ago = [&](int days) { return FormatGeoTime(now.addDays(-days)); };
    struct Case {
        QString last, period;
        TCheckup::Kind kind;
        int left;
        const char* state;
    };
    const Case cases[] = {
        {ago(8), "10", TCheckup::Soon, 2, "E!"},
        {ago(7), "10", TCheckup::Fine, 0, "E+"},
        {ago(10), "10", TCheckup::Expired, 0, "E-"},
        {ago(40), "10", TCheckup::Expired, 0, "E-"},
        {"2026-05-12", "10", TCheckup::Soon, 2, "E!"},
        {"soon", "10", TCheckup::Incorrect, 0, "E?"},
        {ago(1), "ten", TCheckup::Incorrect, 0, "E?"},
    };
    for (const Case& c : cases) {
        const TCheckup r = EvaluateCheckup(c.last, c.period, now);
        EXPECT_EQ(r.kind, c.kind) << c.last.toStdString();
        EXPECT_EQ(r.daysLeft, c.left) << c.last.toStdString();
        EXPECT_EQ(r.State(), c.state);
    }
}

TEST(Coordinates, CheckupKeepsOneIndicatorLinePerRecorder) {
    WatchTexts().Select(core::kLangEnglish);
    IndicatorEnv ienv;
    TAlarmIndicatorModel indicator(ienv.Env());
    QStringList alarms;
    QMap<QString, QString> states;
    TGeoTable::TEnv env;
    QDateTime now(QDate(2026, 5, 20), QTime(12, 0));
    env.Now = [&] { return now; };
    env.AddSuperAlarm = [&](const QString& t) { return indicator.Add(t); };
    env.RemoveSuperAlarm = [&](int tag) { indicator.Remove(tag); };
    env.AddAlarm = [&](const QString& s, const QString& e) { alarms << s + ": " + e; };
    env.SetState = [&](const QString& r, const QString& s) { states[r] = s; };
    TGeoTable t(env);
    t.Fill({"SSR", "1", "2", "3"}, {}, nullptr, false);
    t.Rows()[1][gcCheckupDate] = FormatGeoTime(now.addDays(-30));
    t.Rows()[1][gcCheckupPeriod] = "10";
    t.Rows()[2][gcCheckupDate] = FormatGeoTime(now.addDays(-8));
    t.Rows()[2][gcCheckupPeriod] = "10";
    for (int i = 0; i < 3; ++i)
        t.CheckupTick();
    ASSERT_EQ(indicator.Lines().size(), 2u);  // recorder 1 expired, recorder 3 incorrect
    EXPECT_EQ(states["1"], "E-");
    EXPECT_EQ(states["2"], "E!");
    EXPECT_EQ(states["3"], "E?");
    EXPECT_EQ(alarms.size(), 3);
    EXPECT_EQ(alarms[0], "2: 2 days until the next checkup");
    // A fresh checkup clears the reminder.
    t.Rows()[1][gcCheckupDate] = FormatGeoTime(now);
    t.CheckupTick();
    EXPECT_EQ(indicator.Lines().size(), 1u);
    EXPECT_EQ(states["1"], "E+");
}

TEST(Coordinates, RegistryFixesAndMarkers) {
    platform::RegistryKey reg("Software\\Varko\\ZELVO_41");
    reg.EraseSection("Groups");
    int refreshed = 0;
    TGeoTable::TEnv env;
    env.RefreshMaps = [&] { ++refreshed; };
    TGeoTable t(env);
    t.Fill({"SSR", "101", "102"}, {"", "P1", "P2"}, &reg, false);
    ASSERT_EQ(t.Rows().size(), 3u);
    EXPECT_EQ(t.Rows()[1][gcPoint], "P1");
    // A fix is taken only when accepting automatically, and only for a known recorder.
    EXPECT_FALSE(t.AcceptAutoCoordinates("101", 0.5, 0.6, 100));
    t.AcceptAuto = true;
    EXPECT_FALSE(t.AcceptAutoCoordinates("999", 0.5, 0.6, 100));
    EXPECT_FALSE(t.AcceptAutoCoordinates("SSR", 0.5, 0.6, 100));  // the header row never matches
    EXPECT_EQ(refreshed, 0);
    const double lat = (55 + 45 / 60.0 + 30.5 / 3600) * 0.017453292519943295769;
    EXPECT_TRUE(t.AcceptAutoCoordinates("101", lat, -0.6, 123.456));
    EXPECT_EQ(t.Rows()[1][gcLatitude], " 55.45'30.500");
    EXPECT_EQ(t.Rows()[1][gcAltitude], "123.46");
    EXPECT_EQ(t.Rows()[1][gcSource], "A");
    EXPECT_EQ(refreshed, 1);
    const auto c = t.StationCoordinates("101");
    EXPECT_NEAR(c[0], lat, 1e-9);
    EXPECT_NEAR(c[1], -0.6, 1e-7);
    EXPECT_NEAR(c[2], 123.46, 1e-9);
    EXPECT_TRUE(t.Edit(false, 2, gcPoint, "Far point #2"));
    EXPECT_EQ(t.Rows()[2][gcSource], "M");
    EXPECT_FALSE(t.Edit(false, 2, gcSource, "A"));
    EXPECT_FALSE(t.Edit(false, 0, gcLatitude, "1"));
    t.Rows()[2][gcCheckupPeriod] = "30";
    t.Save(reg);
    reg.Flush();

    TGeoTable back;
    back.Fill({"SSR", "101", "102"}, {}, &reg, false);
    EXPECT_TRUE(back.AcceptAuto);
    for (int col = gcLatitude; col < gcColumnCount; ++col) {
        if (col != gcSpare && col != gcPoint) {
            EXPECT_EQ(back.Rows()[2][static_cast<size_t>(col)], t.Rows()[2][static_cast<size_t>(col)]) << col;
        }
    }
    EXPECT_EQ(back.Rows()[1][gcLatitude], " 55.45'30.500");
    const auto labels = back.BuildMapLabels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].recorder, 101);
    EXPECT_NEAR(labels[0].latitude, 55 + 45 / 60.0 + 30.5 / 3600, 1e-9);
    EXPECT_EQ(labels[1].checkupPeriod, 30);
}

// ---- maps ----------------------------------------------------------------------------------

TEST(Maps, NameBounds) {
    const auto b = ParseMapName("/maps/56.00'00#37.30'00#55.30'00#38.00'00.jpg");
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->north, 56);
    EXPECT_DOUBLE_EQ(b->west, 37.5);
    EXPECT_DOUBLE_EQ(b->south, 55.5);
    EXPECT_DOUBLE_EQ(b->east, 38);
    EXPECT_FALSE(ParseMapName("56#37#55.jpg"));
    EXPECT_TRUE(ParseMapName("56 37#55#38.jpg"));  // blanks split too
}

TEST(Maps, MarkersMergeBelowFivePixels) {
    const TMapBounds m{0, 100, 100, 0};  // 1 degree per pixel on a 100 x 100 drawing
    auto make = [&](std::vector<std::pair<double, double>> pts) {
        std::vector<TRSSMapLabel> v;
        for (auto [lon, lat] : pts) {
            TRSSMapLabel l;
            l.longitude = lon;
            l.latitude = lat;
            PlaceMarker(l, m, 100, 100);
            v.push_back(l);
        }
        MergeMarkers(v);
        return v;
    };
    auto four = make({{10, 90}, {14, 86}});
    EXPECT_EQ(four[0].x, 10);
    EXPECT_EQ(four[0].y, 10);
    EXPECT_EQ(four[0].count, 2);
    EXPECT_EQ(four[1].drawnBy, 0);
    auto five = make({{10, 90}, {15, 90}});
    EXPECT_EQ(five[0].count, 1);
    EXPECT_EQ(five[1].drawnBy, 1);
    // Taken markers stop counting: the third is 4 px from the second, 8 from the first.
    auto chain = make({{10, 90}, {14, 90}, {18, 90}});
    EXPECT_EQ(chain[0].count, 2);
    EXPECT_EQ(chain[2].drawnBy, 2);
}

TEST(Maps, OutlinesAndZeroSpans) {
    const TMapBounds parent{10, 20, 20, 10};
    const TMapBounds inside{12, 18, 14, 16};
    EXPECT_EQ(ChildRect(parent, inside, 100, 100), QRect(QPoint(20, 20), QPoint(39, 39)));
    const TMapBounds across{18, 12, 25, 5};
    const QRect r = ChildRect(parent, across, 100, 100);
    EXPECT_EQ(r.right(), 149);  // reaches outside the drawn picture
    const TMapBounds flat{10, 20, 10, 10};  // east equals west: the span counts as 1
    EXPECT_EQ(ChildRect(flat, inside, 100, 100).left(), 200);
    TRSSMapLabel l;
    l.longitude = 11;
    l.latitude = 15;
    PlaceMarker(l, flat, 100, 100);
    EXPECT_EQ(l.x, 100);
    EXPECT_EQ(l.y, 50);
}

void Write(const QString& name, const QByteArray& data) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(data);
}

TEST(Maps, BadChildrenAreSkippedNotTheTree) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/56#37#55#38.jpg";
    const QString kids = dir.path() + "/56#37#55#38";
    ASSERT_TRUE(QDir().mkpath(kids));
    Write(root, peers::MakeJpeg(64, 48, 200, 10, 10));
    Write(kids + "/55.50#37.10#55.40#37.20.jpg", peers::MakeJpeg(16, 16, 0, 200, 0));
    QByteArray corrupt = peers::MakeJpeg(16, 16, 0, 0, 200);
    corrupt.truncate(20);
    Write(kids + "/55.45#37.30#55.35#37.40.jpg", corrupt);
    Write(kids + "/55.45#37.50#55.40.jpg", peers::MakeJpeg(8, 8, 1, 2, 3));  // three parts
    Write(kids + "/55.30#37.60#55.20#37.70.jpg", "plain text, no picture");
    // A folder that leads back up the tree must not be walked again.
    ASSERT_TRUE(QFile::link(kids, kids + "/55.50#37.10#55.40#37.20"));

    QStringList log;
    auto tree = TRSSMap::Load(root, [&](const QString& l) { log << l; });
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->Children().size(), 1u) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("55.45#37.30").size(), 1);
    EXPECT_EQ(log.filter("55.45#37.50").size(), 1);
    EXPECT_EQ(log.filter("55.30#37.60").size(), 1);
    EXPECT_EQ(log.filter("already in the tree").size(), 1);
    TRSSMap& child = *tree->Children()[0];
    EXPECT_EQ(child.Parent(), tree.get());
    EXPECT_DOUBLE_EQ(child.Bounds().north, 55 + 50 / 60.0);
    const TJpegPicture& pic = tree->Picture();
    EXPECT_EQ(pic.width, 64);
    EXPECT_EQ(pic.height, 48);
    ASSERT_FALSE(pic.IsNull());
    EXPECT_NEAR(pic.rgb[0], 200, 8);
}

TEST(Jpeg, LimitsAndDamage) {
    const QByteArray good = peers::MakeJpeg(32, 16, 9, 9, 9);
    int w = 0, h = 0;
    EXPECT_TRUE(ProbeJpeg(good, &w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    QString err;
    EXPECT_TRUE(DecodeJpeg(good, &err, {16, 1 << 20}).IsNull());
    EXPECT_FALSE(err.isEmpty());
    EXPECT_TRUE(DecodeJpeg(good, &err, {64, 100}).IsNull());  // too many pixels
    // Every truncation either decodes (the decoder pads a short scan) or reports; none exits.
    for (qsizetype n = 0; n < good.size(); n += 7)
        (void)DecodeJpeg(good.left(n), &err);
    EXPECT_TRUE(DecodeJpeg(QByteArray("\xFF\xD8\xFF\xE0garbage", 11), &err).IsNull());
    EXPECT_FALSE(err.isEmpty());
}

}  // namespace
