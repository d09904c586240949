// The weighting-window selector, the FIR filter dialog, the viewer's block tools and the
// multi-record time-line, without windows.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <random>

#include "core/arr_classes.h"
#include "graphs/fir_dialog_rules.h"
#include "graphs/multi_record_rules.h"
#include "graphs/viewer_tools.h"
#include "graphs/wind_selector_rules.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"

using namespace graphs;

namespace {
constexpr uint16_t kSettingsSet = 0xE7BF;  // 0..15 without 6, 11 and 12
TWindSelectorModel Selector(uint8_t type, uint16_t allowed = 0xFFFF, TWindLengthParams lp = {}) {
    return TWindSelectorModel(allowed, type, {0.5, 0.5, 0, 0}, 0, 0, lp, false);
}
}  // namespace

// ---- weighting-window selector ----

TEST(WindSelector, ListFollowsTheAllowedSetAndTheExactSwitch) {
    TWindSelectorModel m(kSettingsSet, 6, {1, 0.5, 0, 0}, 0, 0, {}, false);
    EXPECT_EQ(m.Codes().size(), 13u);
    EXPECT_EQ(m.Selected(), 0);
    EXPECT_EQ(m.Names().first(), QStringLiteral("Dirichlet"));
    EXPECT_EQ(m.SelectedCode(), 0);
    // The switch is compared with its case.
    EXPECT_TRUE(UseAllWindowsArg({QStringLiteral("zelvo41"), QStringLiteral("UseAllWindows")}));
    EXPECT_FALSE(UseAllWindowsArg({QStringLiteral("zelvo41"), QStringLiteral("useallwindows")}));
    EXPECT_FALSE(UseAllWindowsArg({QStringLiteral("zelvo41"), QStringLiteral("x"), QStringLiteral("UseAllWindows")}));
    TWindSelectorModel all(kSettingsSet, 6, {1, 0.5, 0, 0}, 0, 0, {}, true);
    EXPECT_EQ(all.Codes().size(), 16u);
    EXPECT_EQ(all.SelectedCode(), 6);
    EXPECT_TRUE(all.Par1Visible());
    EXPECT_TRUE(all.Par2Visible());
}

TEST(WindSelector, ParameterTestsAreExclusive) {
    struct Case {
        uint8_t code;
        const char* p1;
        const char* p2;
        bool ok;
    };
    const Case cases[] = {
        {3, "30", "0", false}, {3, "29.9", "0", true}, {3, "0", "0", false},     {4, "1", "0", false},
        {4, "0.5", "0", true}, {5, "0", "0", false},   {5, "-29.9", "0", true},  {5, "-30", "0", false},
        {6, "100", "0.5", false}, {6, "99", "0.5", true}, {6, "50", "1", false}, {13, "-0.1", "0", false},
        {13, "0", "0", true},  {2, "1e9", "1e9", true},
    };
    for (const Case& c : cases) {
        auto m = Selector(c.code);
        m.Select(c.code);
        m.SetParTexts(QString::fromLatin1(c.p1), QString::fromLatin1(c.p2));
        QString error;
        EXPECT_EQ(m.Accept(error), c.ok) << int(c.code) << " " << c.p1;
        if (c.ok) {
            EXPECT_EQ(m.ResultType(), c.code);
        }
    }
    auto m = Selector(6);
    m.Select(6);
    m.SetParTexts(QStringLiteral("100"), QStringLiteral("0.5"));
    QString error;
    ASSERT_FALSE(m.Accept(error));
    EXPECT_EQ(error, QStringLiteral("\"Error function\" window first parameter mast be greater than 0\r\n"
                                    "\"Error function\" window second parameter mast be greater than 0 and less than 1"));
    m.SetParTexts(QStringLiteral("abc"), QStringLiteral("0.5"));
    EXPECT_FALSE(m.Accept(error));
    EXPECT_TRUE(error.contains(QStringLiteral("abc")));
}

TEST(WindSelector, ResultParametersByCode) {
    auto m = Selector(0);
    m.SetParTexts(QStringLiteral("7"), QStringLiteral("0.25"));
    QString error;
    m.Select(9);
    ASSERT_TRUE(m.Accept(error));
    EXPECT_EQ(m.ResultParams(), (TWindowParamSet{0.35875, 0.48829, 0.14128, 0.01168}));
    m.Select(0);  // codes 0 and 1 keep what came in
    ASSERT_TRUE(m.Accept(error));
    EXPECT_EQ(m.ResultParams(), (TWindowParamSet{0.5, 0.5, 0, 0}));
    m.SetParTexts(QStringLiteral("7"), QStringLiteral("0.25"));
    m.Select(6);
    ASSERT_TRUE(m.Accept(error));
    EXPECT_EQ(m.ResultParams()[0], 7);
    EXPECT_EQ(m.ResultParams()[1], 0.25);
}

TEST(WindSelector, FiguresOfTheRectangularAndHannWindows) {
    auto m = Selector(0);
    for (const QString& t : m.FigureTexts()) EXPECT_TRUE(t.endsWith(QStringLiteral("=1.00 (0.0 дБ)"))) << t.toStdString();
    // Hann by hand: mean 0.5 and 1.5 bins of noise bandwidth (to 1 % at 100 samples).
    m.Select(14);
    const TWindowFigures3 f = m.Figures();
    ASSERT_TRUE(f.valid);
    EXPECT_NEAR(f.coherentGain, 0.5, 0.01);
    EXPECT_NEAR(f.enbw, 1.5, 0.02);
    EXPECT_NEAR(f.inverseEnbw, 1 / 1.5, 0.01);
    m.Select(3);
    m.SetParTexts(QStringLiteral("x"), QString());
    EXPECT_EQ(m.FigureTexts(), QStringList({QString(), QString(), QString()}));
}

TEST(WindSelector, PicturesOfTheRectangularWindow) {
    auto m = Selector(0);
    const std::vector<int> rows = m.ShapeRows(512, 81);
    ASSERT_EQ(rows.size(), 512u);
    for (int r : rows) EXPECT_EQ(r, 0);
    // Frequency 0 lies in the middle of the shown quarter, on the top edge (0 dB).
    const std::vector<int> line = m.SpectrumPolyline(512, 238);
    ASSERT_GE(line.size(), 2u * 512);
    bool top = false;
    for (size_t i = 2; i + 1 < line.size(); i += 2)
        if (line[i] == 256) top = line[i + 1] == 0;
    EXPECT_TRUE(top);
}

TEST(WindSelector, StartAndLengthLimitEachOther) {
    TWindSelectorModel m(0xFFFF, 0, {}, 200, 100, {1000, 0.01, QStringLiteral("sec")}, false);
    EXPECT_TRUE(m.LengthShown());
    EXPECT_EQ(m.LengthMax(), 800);
    m.SetLength(5000);
    EXPECT_EQ(m.Length(), 800);
    EXPECT_EQ(m.StartMax(), 200);
    m.SetStart(300);
    EXPECT_EQ(m.Start(), 200);
    EXPECT_EQ(m.StartValueText(), QStringLiteral("     2 sec"));
    TWindSelectorModel hidden(0xFFFF, 0, {}, 7, 9, {1000, 0, QString()}, false);
    EXPECT_FALSE(hidden.LengthShown());
    EXPECT_EQ(hidden.Start(), 7);
    EXPECT_EQ(hidden.Length(), 9);
}

// ---- FIR filter dialog ----

namespace {
app::TFilterParams Filter3() {
    app::TFilterParams f;
    f.SampleRate = 100;
    f.Length = 64;
    f.BandCount = 3;
    f.Bands[0] = {10, 1, 1};
    f.Bands[1] = {20, 11, 2};
    f.Bands[2] = {30, 21, 3};
    return f;
}
}  // namespace

TEST(FilterDlg, CutFrequenciesAndGain) {
    TFilterDlgModel m(Filter3(), 0xE7BF);
    EXPECT_EQ(m.Items(), QStringList({QStringLiteral("Filter 0"), QStringLiteral("Filter 1"), QStringLiteral("Filter 2")}));
    EXPECT_TRUE(m.CommitHigh(QStringLiteral("50")));
    EXPECT_FALSE(m.CommitHigh(QStringLiteral("50.5")));
    EXPECT_EQ(m.HighText(), QStringLiteral("50"));
    EXPECT_FALSE(m.CommitHigh(QStringLiteral("0.5")));  // below the lower cut
    EXPECT_FALSE(m.CommitHigh(QStringLiteral("12a")));
    EXPECT_FALSE(m.CommitLow(QStringLiteral("50")));    // not below the upper cut
    EXPECT_FALSE(m.CommitLow(QStringLiteral("-1")));
    EXPECT_TRUE(m.CommitLow(QStringLiteral("0")));
    EXPECT_FALSE(m.CommitGain(QStringLiteral("-0.1")));
    EXPECT_TRUE(m.CommitGain(QStringLiteral("0")));
    EXPECT_EQ(m.Working().Bands[0].HiFreq, 50);
    EXPECT_EQ(m.Backup().Bands[0].HiFreq, 10);
}

TEST(FilterDlg, AddRemoveAndLength) {
    TFilterDlgModel m(Filter3(), 0);
    EXPECT_FALSE(m.WindowShown());
    m.Add();
    EXPECT_EQ(m.Selected(), 3);
    EXPECT_EQ(m.HighText(), QStringLiteral("25"));
    EXPECT_EQ(m.LowText(), QStringLiteral("0"));
    EXPECT_EQ(m.GainText(), QStringLiteral("1"));
    // "Remove" drops the band that is selected.
    m.Select(0);
    m.Remove();
    EXPECT_EQ(m.Count(), 3);
    EXPECT_EQ(m.Selected(), 0);
    EXPECT_EQ(m.Working().Bands[0].HiFreq, 20);
    EXPECT_EQ(m.Working().Bands[1].HiFreq, 30);
    EXPECT_EQ(m.Working().Bands[2].HiFreq, 25);
    QString error;
    for (const char* t : {"7", "1025", "x"}) EXPECT_FALSE(m.Accept(QString::fromLatin1(t), error)) << t;
    EXPECT_FALSE(m.Accept(QStringLiteral("7"), error));
    EXPECT_EQ(error, QStringLiteral("Wrong length value"));
    EXPECT_TRUE(m.Accept(QStringLiteral("1024"), error));
    EXPECT_TRUE(m.Accept(QStringLiteral("8"), error));
    EXPECT_EQ(m.Working().Length, 8);
    EXPECT_EQ(m.Working().BandCount, 3);
    TFilterDlgModel one(app::TFilterParams{}, 1);
    EXPECT_FALSE(one.RemoveEnabled());
    EXPECT_TRUE(one.AddEnabled());
}

// ---- block tools ----

namespace {

std::vector<double> Noise(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<double> d(0, 1000);
    std::vector<double> v(n);
    for (double& x : v) x = d(g);
    return v;
}

void Taps(int fl, core::TArr_r_d& taps) {
    app::TFilterParams f;
    f.SampleRate = 100;
    f.Length = fl;
    f.BandCount = 1;
    f.WindType = 14;
    f.WindParams = {0.5, 0.5, 0, 0};
    f.Bands[0] = {10, 0, 1};
    EXPECT_TRUE(taps.DesignFIR(ToFIRParams(f)));
    EXPECT_EQ(taps.GetCount(), static_cast<size_t>(2 * fl + 1));
}

}  // namespace

TEST(ViewerTools, EndRepairEqualsFilteringTheWholeRecord) {
    const int fl = 16;
    const std::vector<double> record = Noise(4000, 7);
    core::TArr_r_d taps;
    Taps(fl, taps);
    core::TArr_r_d whole(record.size());
    for (size_t i = 0; i < record.size(); ++i) whole.SetRe(i, record[i]);
    whole.ApplyFIR(&taps);
    auto reader = [&](int64_t first, std::vector<core::TArr_r_d*>& m) {
        for (auto* a : m)
            for (size_t i = 0; i < a->GetCount(); ++i) {
                const int64_t s = first + static_cast<int64_t>(i);
                a->SetRe(i, s >= 0 && s < static_cast<int64_t>(record.size()) ? record[static_cast<size_t>(s)] : 0.0);
            }
    };
    struct Case {
        int64_t start, length;
        bool leading, trailing;
    };
    // Inside the record, near its start (the margin clamped), and at its end.
    for (const Case& c : {Case{1000, 1000, true, true}, Case{30, 500, true, true}, Case{3500, 500, true, false}}) {
        core::TArr_r_d block(static_cast<size_t>(c.length));
        for (int64_t i = 0; i < c.length; ++i) block.SetRe(static_cast<size_t>(i), record[static_cast<size_t>(c.start + i)]);
        TFilterBlock b{c.start, static_cast<int64_t>(record.size()), fl, c.leading, c.trailing, nullptr};
        ASSERT_TRUE(FilterWithEndRepair({&block}, taps, b, reader));
        for (int64_t i = 0; i < c.length; ++i)
            ASSERT_NEAR(block.GetRe(static_cast<size_t>(i)), whole.GetRe(static_cast<size_t>(c.start + i)), 1e-6)
                << c.start << " " << i;
    }
    // A block shorter than twice the filter keeps its plain filtering.
    core::TArr_r_d shortBlock(60), plain(60);
    for (size_t i = 0; i < 60; ++i) shortBlock.SetRe(i, record[1000 + i]), plain.SetRe(i, record[1000 + i]);
    plain.ApplyFIR(&taps);
    int reads = 0;
    ASSERT_TRUE(FilterWithEndRepair({&shortBlock}, taps, {1000, 4000, fl, true, true, nullptr},
                                    [&](int64_t, std::vector<core::TArr_r_d*>&) { ++reads; }));
    EXPECT_EQ(reads, 0);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(shortBlock.GetRe(i), plain.GetRe(i));
}

TEST(ViewerTools, MeanRemovedFromBlockAndMargins) {
    const int fl = 8;
    core::TArr_r_d taps;
    Taps(fl, taps);
    std::vector<double> record = Noise(2000, 3);
    for (double& v : record) v += 5000;
    core::TArr_r_d block(400);
    for (size_t i = 0; i < 400; ++i) block.SetRe(i, record[800 + i]);
    std::vector<double> means, devs;
    RemoveMeans({&block}, means, devs);
    EXPECT_NEAR(block.Mean(0, 400), 0, 1e-9);
    EXPECT_NEAR(means[0], 5000, 200);
    core::TArr_r_d whole(record.size());
    for (size_t i = 0; i < record.size(); ++i) whole.SetRe(i, record[i] - means[0]);
    whole.ApplyFIR(&taps);
    ASSERT_TRUE(FilterWithEndRepair({&block}, taps, {800, 2000, fl, true, true, &means},
                                    [&](int64_t first, std::vector<core::TArr_r_d*>& m) {
                                        for (size_t i = 0; i < m[0]->GetCount(); ++i)
                                            m[0]->SetRe(i, record[static_cast<size_t>(first) + i]);
                                    }));
    for (size_t i = 0; i < 400; ++i) ASSERT_NEAR(block.GetRe(i), whole.GetRe(800 + i), 1e-6) << i;
}

namespace {
records::TQDBHeader ZdbHeader(int32_t length) {
    records::TQDBHeader h;
    records::SetHeaderIdText(h, 5, 7);
    h.StartTime = {24, 3, 15, 10, 20, 30, 256};  // 256/1024 s = 250 ms
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = 2;
    h.Length = length;
    h.DataType = 1;
    h.ChannelAtt.fill(100);
    h.StationNum = 41;
    return h;
}
}  // namespace

TEST(ViewerTools, FragmentRoundTripsAndFailsWithoutTrace) {
    QTemporaryDir dir;
    const records::TQDBHeader src = ZdbHeader(1000);
    // 150 samples at 100 Hz in: 10:20:30.250 + 1.5 s = 10:20:31.750, the fraction in ms.
    const records::TQDBHeader h = FragmentHeader(src, true, 1.5, 300);
    EXPECT_EQ(h.StartTime.Second, 31);
    EXPECT_EQ(h.StartTime.Fraction, 750);
    EXPECT_EQ(h.StartTime.Year, 2024);
    EXPECT_EQ(h.Length, 300);
    EXPECT_EQ(h.DataType, 1);
    EXPECT_EQ(h.StationNum, 41);
    // The source: a ZDB file laid out by hand (4-byte counts, channels interleaved), read
    // back through the reader, so that every value is one the fragment can hold exactly.
    const QString zdb = dir.filePath(QStringLiteral("src.zdb"));
    {
        std::vector<uint8_t> bytes(512 + 2 * 1000 * 4, 0);
        records::EncodeHeader(src, bytes.data());
        for (int i = 0; i < 1000; ++i)
            for (int c = 0; c < 2; ++c) {
                const uint32_t v = static_cast<uint32_t>(c == 0 ? i - 500 : (i % 37) * 3);
                for (int k = 0; k < 4; ++k) bytes[512 + (i * 2 + c) * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
            }
        QFile f(zdb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    core::TArr_r_d a(1000), b(1000);
    {
        records::TZDBFile in(zdb, records::fmOpenRead);
        in.ReadChannel(&a, 0, false, 0);
        in.ReadChannel(&b, 1, false, 0);
    }
    ASSERT_NE(a.GetRe(0), 0);
    const QString path = dir.filePath(QStringLiteral("frag.qdb"));
    SaveFragment(path, h, {&a, &b}, 150, 300, false);
    records::TQDBFile back(path, records::fmOpenRead);
    EXPECT_EQ(records::EncodeHeader(back.Header()), records::EncodeHeader(h));
    core::TArr_r_d r(300);
    back.ReadChannel(&r, 0, false, 0);
    for (int i = 0; i < 300; ++i) ASSERT_NEAR(r.GetRe(i), a.GetRe(150 + i), 1e-9 + 1e-9 * std::fabs(a.GetRe(150 + i)));
    back.ReadChannel(&r, 1, false, 0);
    for (int i = 0; i < 300; ++i) ASSERT_NEAR(r.GetRe(i), b.GetRe(150 + i), 1e-9 + 1e-9 * std::fabs(b.GetRe(150 + i)));
    // A fragment past the block's end fails and leaves the earlier file and no part behind.
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_THROW(SaveFragment(path, FragmentHeader(src, true, 0, 300), {&a, &b}, 900, 300, false), std::exception);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // source and fragment
    EXPECT_THROW(SaveFragment(dir.filePath(QStringLiteral("no/such/x.qdb")), h, {&a, &b}, 0, 10, false), std::exception);
}

TEST(ViewerTools, FileFilterForTheSaveDialog) {
    EXPECT_EQ(QtFileFilter(QStringLiteral("Data (*.qdb)|*.qdb|All files (*.*)|*.*")),
              QStringLiteral("Data (*.qdb);;All files (*.*)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("Records (*.qdb;*.zdb)|*.qdb;*.zdb")), QStringLiteral("Records (*.qdb *.zdb)"));
}

// ---- multi-record time-line ----

TEST(Timeline, FourPlacementsByHand) {
    struct Case {
        int64_t fs, n, bs;
        int64_t count, from, offset;
    };
    // Block [100, 200) at ratio 1.
    const Case cases[] = {
        {50, 300, 100, 100, 50, 0},   // starts before, ends after
        {120, 50, 100, 50, 0, 20},    // inside
        {50, 100, 100, 50, 50, 0},    // starts before, ends inside
        {150, 100, 100, 50, 0, 50},   // starts inside, ends after
        {200, 10, 100, 0, 0, 100},    // starts at the block's end: nothing lands
        {10, 50, 100, 0, 0, 0},       // before the block
    };
    for (const Case& c : cases) {
        const TPlacement p = PlaceRecord(c.fs, 1.0, c.n, c.bs, 100);
        EXPECT_EQ(p.count, c.count) << c.fs;
        EXPECT_EQ(p.from, c.from) << c.fs;
        EXPECT_EQ(p.offset, c.offset) << c.fs;
    }
}

TEST(Timeline, HalfRateRecordFillsEverySecondSample) {
    std::vector<TTimelineRecord> list = {{1, 45000.0, 100, 1000, 1}, {2, 45000.0 + 2.0 / 86400, 50, 100, 2}};
    TTimeline t;
    QString error;
    ASSERT_TRUE(BuildTimeline(list, t, error));
    EXPECT_EQ(t.maxRate, 100);
    EXPECT_FALSE(t.commonRate);
    EXPECT_EQ(t.firstSample[1], 200);
    EXPECT_EQ(t.length, 1000);
    EXPECT_EQ(t.rowCount, 3);
    const TPlacement p = PlaceRecord(t.firstSample[1], 2.0, 100, 150, 200);
    EXPECT_EQ(p.offset, 50);
    EXPECT_EQ(p.count, 75);
    std::vector<double> samples(100), row(200, 0.0);
    for (int i = 0; i < 100; ++i) samples[static_cast<size_t>(i)] = i + 1;
    FillRow(p, 2.0, samples.data(), row.data(), 200);
    for (int i = 0; i < 200; ++i) {
        const double want = i >= 50 && (i - 50) % 2 == 0 ? (i - 50) / 2 + 1 : 0;
        ASSERT_EQ(row[static_cast<size_t>(i)], want) << i;
    }
}

TEST(Timeline, GroupsRefusalsAndOpeningTime) {
    const double d0 = 45000.0, s = 1.0 / 86400;
    std::vector<TTimelineRecord> list = {
        {7, d0, 100, 1000, 3}, {8, d0 + 5 * s, 100, 500, 2}, {7, d0 + 10 * s, 100, 1000, 4}};
    TTimeline t;
    QString error;
    ASSERT_TRUE(BuildTimeline(list, t, error));
    ASSERT_EQ(t.groups.size(), 2u);
    EXPECT_EQ(t.groups[0].records, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(t.groups[0].rows, 4);
    EXPECT_EQ(t.groups[1].firstRow, 4);
    EXPECT_EQ(t.rowCount, 6);
    EXPECT_EQ(t.length, 2000);
    EXPECT_DOUBLE_EQ(TimelineOpenTime(t, d0 - 1, 200), d0);
    EXPECT_NEAR(TimelineOpenTime(t, d0 + 1, 200), d0 + 19 * s, 1e-9);
    EXPECT_FALSE(BuildTimeline({}, t, error));
    EXPECT_FALSE(error.isEmpty());
    list[1].rate = 0;
    EXPECT_FALSE(BuildTimeline(list, t, error));
}

TEST(Timeline, RecordsOfOnePointFillOneRowOverRealFiles) {
    // Two records of one point, the second 3 s after the first ends, and one of another
    // point at half the rate; read through the record reader.
    QTemporaryDir dir;
    auto write = [&](const QString& name, int32_t length, uint16_t rate, int second, int base) {
        records::TQDBHeader h;
        records::SetHeaderIdText(h, 5, 7);
        h.StartTime = {24, 3, 15, 10, 20, static_cast<uint16_t>(second), 0};
        h.DiscrFreq = rate;
        h.Att = 100;
        h.Mul = 1;
        h.ChannelCount = 1;
        h.Length = length;
        h.DataType = 2;
        h.ChannelAtt.fill(100);
        std::vector<uint8_t> b(512 + static_cast<size_t>(length) * 4, 0);
        records::EncodeHeader(h, b.data());
        for (int i = 0; i < length; ++i)
            for (int k = 0; k < 4; ++k) b[512 + static_cast<size_t>(i) * 4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(base + i) >> (8 * k));
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        return dir.filePath(name);
    };
    const QStringList names = {write("a.zdb", 200, 100, 0, 1), write("b.zdb", 100, 100, 5, 1001), write("c.zdb", 50, 50, 1, 5001)};
    std::vector<std::unique_ptr<records::TZDBFile>> files;
    std::vector<TTimelineRecord> list;
    const uint32_t keys[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        files.push_back(std::make_unique<records::TZDBFile>(names[i], records::fmOpenRead));
        const records::TQDBHeader& h = files.back()->Header();
        list.push_back({keys[i], records::HeaderTimeToDateTime(h.StartTime, 0, true), static_cast<double>(h.DiscrFreq),
                        h.Length, h.ChannelCount});
    }
    TTimeline t;
    QString error;
    ASSERT_TRUE(BuildTimeline(list, t, error));
    ASSERT_EQ(t.rowCount, 2);
    EXPECT_EQ(t.length, 600);
    std::vector<double> row0(600), row1(600);
    double factor = 0;
    {
        core::TArr_r_d one(1);
        files[0]->ReadChannel(&one, 0, false, 0);
        factor = one.GetRe(0);  // count 1
    }
    ReadTimelineBlock(list, t, 0, 600, [&](size_t r, int c, int64_t first, int64_t count, double* out) {
        core::TArr_r_d a(static_cast<size_t>(count));
        files[r]->ReadChannel(&a, c, false, first);
        for (int64_t i = 0; i < count; ++i) out[i] = a.GetRe(static_cast<size_t>(i));
    }, {row0.data(), row1.data()});
    EXPECT_NEAR(row0[0] / factor, 1, 1e-9);
    EXPECT_NEAR(row0[199] / factor, 200, 1e-9);
    EXPECT_EQ(row0[200], 0);  // the gap stays 0
    EXPECT_EQ(row0[499], 0);
    EXPECT_NEAR(row0[500] / factor, 1001, 1e-9);
    EXPECT_NEAR(row1[100] / factor, 5001, 1e-9);  // 1 s in, at 100 samples per second
    EXPECT_EQ(row1[101], 0);                     // half rate: every second sample
    EXPECT_NEAR(row1[102] / factor, 5002, 1e-9);
}
