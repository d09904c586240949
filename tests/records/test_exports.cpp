// The DAT text export and the CSS 3.0 export.

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

#include "convert_fixture.h"
#include "records/convert_hooks.h"
#include "records/css_export.h"
#include "records/dat_export.h"
#include "records/qdb_time.h"
#include "records/record_settings.h"
#include "records/zdb_file.h"

using namespace records;
using namespace rectest;

namespace {

QStringList Lines(const QString& path) {
    QString text = QString::fromLatin1(ReadFile(path));
    EXPECT_TRUE(text.endsWith("\r\n"));
    QStringList l = text.split("\r\n");
    l.removeLast();
    return l;
}

std::string C12(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%12.12f", v);
    return b;
}

// A data file of "<i4" values, read byte by byte.
std::vector<int32_t> ReadI4(const QString& path) {
    const QByteArray b = ReadFile(path);
    std::vector<int32_t> v;
    for (qsizetype at = 0; at + 4 <= b.size(); at += 4) v.push_back(Get32(b, at));
    EXPECT_EQ(b.size() % 4, 0);
    return v;
}

struct Formats {
    Formats() { SetRecordFormats({QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QChar('.')}); }
    ~Formats() { SetRecordFormats({QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QChar('.')}); }
};

}  // namespace

// ---- DAT ----

TEST(DatExport, TwoChannelsThreeSamplesFromAQuarterSecond) {
    Formats f;
    const QString dir = FreshDir("dat");
    TQDBHeader h = MakeHeader(1, 2, 0);
    h.StartTime = {2024, 3, 15, 10, 0, 0, 250};
    const Channels ch = {{5, -6, 7}, {100, 200, 300}};
    WriteQdb(dir + "r.qdb", h, ch);
    ASSERT_TRUE(ConvertToDAT(dir + "r.qdb", dir + "r.dat"));
    const QStringList l = Lines(dir + "r.dat");
    ASSERT_EQ(l.size(), 39 + 1 + 3);
    EXPECT_EQ(l[39], "Samples\tDate\tTime\tmsec\tsec\t1\t2");
    h.ChannelCount = 2;
    h.Length = 3;
    bool conv = false;
    const double f0 = GetChannelAmpFactor(false, h, 0, conv), f1 = GetChannelAmpFactor(false, h, 1, conv);
    const char* ms[] = {"250", "260", "270"};
    const char* sec[] = {"0.000000000000", "0.010000000000", "0.020000000000"};
    for (int n = 0; n < 3; ++n) {
        const QStringList fields = l[40 + n].split('\t');
        ASSERT_EQ(fields.size(), 7);
        EXPECT_EQ(fields[0], QString::asprintf("%8.8d", n));
        EXPECT_EQ(fields[1], "15.03.2024");
        EXPECT_EQ(fields[2], "10:00:00");
        EXPECT_EQ(fields[3], ms[n]);
        EXPECT_EQ(fields[4], sec[n]);
        EXPECT_EQ(fields[5].toStdString(), C12(static_cast<float>(ch[0][n] * f0)));
        EXPECT_EQ(fields[6].toStdString(), C12(static_cast<float>(ch[1][n] * f1)));
    }
}

// Every channel masked absent: the channel line of the header is the count and ")".
TEST(DatExport, EveryChannelMaskedAbsent) {
    Formats f;
    const QString dir = FreshDir("dat-mask");
    TQDBHeader h = MakeHeader(1, 8, 0);
    h.ChannelMask = 0xFF;
    WriteQdb(dir + "m.qdb", h, Channels(8, std::vector<int32_t>{1, 2, 3}));
    ASSERT_TRUE(ConvertToDAT(dir + "m.qdb", dir + "m.dat"));
    const QStringList l = Lines(dir + "m.dat");
    ASSERT_EQ(l.size(), 39 + 1 + 3);
    EXPECT_EQ(l[10], "8)");
}

TEST(DatExport, ZdbTicksTimesFromTheStartAndBlocks) {
    Formats f;
    const QString dir = FreshDir("dat-zdb");
    TQDBHeader h = MakeHeader(1, 1, 0);
    h.StartTime = {24, 12, 31, 23, 59, 59, 512};
    h.DiscrFreq = 1000;  // 1000 Hz: 3000 samples in three blocks cross midnight
    Channels ch(1, std::vector<int32_t>(3000));
    for (int i = 0; i < 3000; ++i) ch[0][i] = i;
    WriteZdb(dir + "z.zdb", h, ch);
    ASSERT_TRUE(ConvertToDAT(dir + "z.zdb", dir + "z.dat"));
    const QStringList l = Lines(dir + "z.dat");
    ASSERT_EQ(l.size(), 40 + 3000);
    EXPECT_EQ(l[40].split('\t')[3], "500");
    // Sample 2999 lies 2.999 s after 23:59:59.500: each time from the start, not summed.
    const QStringList last = l.back().split('\t');
    EXPECT_EQ(last[1], "01.01.2025");
    EXPECT_EQ(last[2], "00:00:02");
    EXPECT_EQ(last[3], "499");
    EXPECT_EQ(last[4], "2.999000000000");
}

TEST(DatExport, SourceIsCheckedFirstAndNothingPartialStays) {
    const QString dir = FreshDir("dat-bad");
    auto writeOld = [&] { WriteFile(dir + "o.dat", {'o', 'l', 'd'}); };
    writeOld();
    EXPECT_FALSE(ConvertToDAT(dir + "missing.qdb", dir + "o.dat"));
    WriteFile(dir + "bad.qdb", HeaderFile(MakeHeader(1, 1, 10), 301));  // wrong length
    EXPECT_THROW(ConvertToDAT(dir + "bad.qdb", dir + "o.dat"), EWrongFileFormat);
    EXPECT_EQ(ReadFile(dir + "o.dat"), QByteArray("old"));
    Channels ch(1, std::vector<int32_t>(5000, 1));
    WriteQdb(dir + "long.qdb", MakeHeader(1, 1, 0), ch);
    {
        CancellingPanels panels(2);  // five blocks of 1024: more than 3 show a panel
        Messages m;
        EXPECT_FALSE(ConvertToDAT(dir + "long.qdb", dir + "o.dat"));
        EXPECT_EQ(panels.captions.size(), 1);
        EXPECT_EQ(m.notes, QStringList({"Cancel copy"}));
    }
    EXPECT_EQ(ReadFile(dir + "o.dat"), QByteArray("old"));
    EXPECT_EQ(FilesIn(dir), QStringList({"bad.qdb", "long.qdb", "o.dat"}));
}

// ---- CSS ----

namespace {

const TCssTable kTable = {{"17", "ABCD"}, {"18", "AB C"}, {"19", "TOOLONGX"}};

std::string Golden(const char* chan, const char* dfile) {
    // Written by hand from the wfdisc layout (and checked against Python's % formatting).
    return std::string("  ABCD ") + chan +
           "  1709294400.50000       -1       -1  2024061  1709294410.49000     1000  100.000000 "
           "        1.000000        -1.000000    N/A - i4 - " +
           std::string(63, ' ') + ". " + std::string(32 - std::strlen(dfile), ' ') + dfile +
           "          0       -1                 -";
}

TQDBHeader CssHeader(int dataType = 1) {
    TQDBHeader h = MakeHeader(dataType, 3, 0);
    h.StartTime = {2024, 3, 1, 12, 0, 0, 500};
    return h;
}

}  // namespace

TEST(CssExport, GoldenLinesAndDataFilesBesideTheDescriptor) {
    const QString dir = FreshDir("css");
    const QString out = FreshDir("css/out");
    Channels ch(3, std::vector<int32_t>(1000));
    for (int i = 0; i < 1000; ++i) ch[0][i] = i * 1000003, ch[1][i] = -i, ch[2][i] = INT32_MIN + i;
    WriteQdb(dir + "rec.qdb", CssHeader(), ch);
    ASSERT_TRUE(ConvertQDBToCSS(kTable, dir + "rec.qdb", out + "list.txt", true));
    const QStringList l = Lines(out + "list.wfd");
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l[0].toStdString(), Golden("Z       ", "rec.Z"));
    EXPECT_EQ(l[1].toStdString(), Golden("N       ", "rec.N"));
    EXPECT_EQ(l[2].toStdString(), Golden("E       ", "rec.E"));
    const char* files[] = {"rec.Z", "rec.N", "rec.E"};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ReadI4(out + files[c]), ch[c]) << files[c];
    EXPECT_EQ(FilesIn(out), QStringList({"list.wfd", "rec.E", "rec.N", "rec.Z"}));
    EXPECT_EQ(FilesIn(dir), QStringList({"rec.qdb"}));
}

TEST(CssExport, ZdbAndTwoByteSourcesWidenAndSixChannelsGiveFour) {
    const QString dir = FreshDir("css-zdb");
    TQDBHeader h = CssHeader(3);
    h.ScaleExp = 4;  // 16-bit counts shifted left by 12
    h.StartTime.Fraction = 512;
    Channels ch(6, std::vector<int32_t>(1000));
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 1000; ++i) ch[c][i] = (i * (c + 1)) % 65536 - 32768;
    WriteZdb(dir + "z.zdb", h, ch);
    ASSERT_TRUE(ConvertZDBToCSS(kTable, dir + "z.zdb", dir + "z.wfd", true));
    const QStringList l = Lines(dir + "z.wfd");
    ASSERT_EQ(l.size(), 4);
    EXPECT_TRUE(l[3].contains(" Z2  ")) << l[3].toStdString();
    EXPECT_TRUE(l[0].contains(" 1709294400.50000 ")) << l[0].toStdString();
    const char* files[] = {"z.Z", "z.N", "z.E", "z.Z2"};
    for (int c = 0; c < 4; ++c) {
        std::vector<int32_t> want(1000);
        for (int i = 0; i < 1000; ++i) want[i] = ch[c][i] * 4096;
        EXPECT_EQ(ReadI4(dir + files[c]), want) << files[c];
    }
    // The QDB path widens 2-byte counts the same way.
    WriteQdb(dir + "q.qdb", h, {{-3, 2, 1}});
    ASSERT_TRUE(ConvertQDBToCSS(kTable, dir + "q.qdb", dir + "q.wfd", true));
    EXPECT_EQ(ReadI4(dir + "q.Z"), std::vector<int32_t>({-3 * 4096, 2 * 4096, 4096}));
}

TEST(CssExport, AppendingDetectsNameClashesAndRefusesBlanks) {
    const QString dir = FreshDir("css-append");
    WriteQdb(dir + "rec.qdb", CssHeader(), {{1, 2}, {3, 4}});
    WriteQdb(dir + "two.qdb", CssHeader(), {{5, 6}});
    ASSERT_TRUE(ConvertQDBToCSS(kTable, dir + "rec.qdb", dir + "d.wfd", true));
    ASSERT_TRUE(ConvertQDBToCSS(kTable, dir + "two.qdb", dir + "d.wfd", false));
    QStringList l = Lines(dir + "d.wfd");
    ASSERT_EQ(l.size(), 3);
    EXPECT_TRUE(l[2].endsWith(" two.Z          0       -1                 -"));
    const QByteArray desc = ReadFile(dir + "d.wfd"), z = ReadFile(dir + "rec.Z");
    // rec.zdb would write rec.Z and rec.N again, which the descriptor already names.
    TQDBHeader zh = CssHeader();
    WriteZdb(dir + "rec.zdb", zh, {{9, 9}, {8, 8}});
    EXPECT_THROW(ConvertZDBToCSS(kTable, dir + "rec.zdb", dir + "d.wfd", false), EFilerError);
    // A station code with a blank would split the line's fields.
    TQDBHeader bh = CssHeader();
    bh.StationNum = 18;
    WriteQdb(dir + "blank.qdb", bh, {{1}});
    EXPECT_THROW(ConvertQDBToCSS(kTable, dir + "blank.qdb", dir + "d.wfd", false), EFilerError);
    WriteQdb(dir + "my rec.qdb", CssHeader(), {{1}});
    EXPECT_THROW(ConvertQDBToCSS(kTable, dir + "my rec.qdb", dir + "d.wfd", false), EFilerError);
    // Wrong extensions and unusable sources: false or an error, nothing written.
    EXPECT_FALSE(ConvertQDBToCSS(kTable, dir + "rec.zdb", dir + "d.wfd", false));
    EXPECT_FALSE(ConvertZDBToCSS(kTable, dir + "rec.qdb", dir + "d.wfd", false));
    WriteFile(dir + "bad.qdb", HeaderFile(CssHeader(), 300));
    EXPECT_THROW(ConvertQDBToCSS(kTable, dir + "bad.qdb", dir + "d.wfd", true), EWrongFileFormat);
    EXPECT_EQ(ReadFile(dir + "d.wfd"), desc);
    EXPECT_EQ(ReadFile(dir + "rec.Z"), z);
    EXPECT_EQ(FilesIn(dir), QStringList({"bad.qdb", "blank.qdb", "d.wfd", "my rec.qdb", "rec.N", "rec.Z", "rec.qdb",
                                         "rec.zdb", "two.Z", "two.qdb"}));
}

TEST(CssExport, LongNamesAreCutAlikeAndEarlyTimesStayNegative) {
    const QString dir = FreshDir("css-long");
    const QString name = "abcdefghijklmnopqrstuvwxyz0123456789";  // 36 characters before ".qdb"
    TQDBHeader h = CssHeader();
    h.StationNum = 19;
    h.StartTime = {1969, 12, 31, 23, 59, 59, 0};
    h.SenType = 1;
    WriteQdb(dir + name + ".qdb", h, {{1}, {2}, {3}, {4}});
    ASSERT_TRUE(ConvertQDBToCSS(kTable, dir + name + ".qdb", dir + "l.wfd", true));
    const QStringList l = Lines(dir + "l.wfd");
    ASSERT_EQ(l.size(), 4);
    EXPECT_TRUE(l[0].startsWith("TOOLON Z                 -1.00000       -1       -1  1969365          -1.00000 "))
        << l[0].toStdString();
    EXPECT_TRUE(l[0].contains("    Vel - i4 - "));
    const QStringList want = {name.left(31) + "Z", name.left(31) + "N", name.left(31) + "E", name.left(30) + "Z2"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(l[c].contains(" " + want[c] + " ")) << l[c].toStdString();
        EXPECT_EQ(ReadI4(dir + want[c]), std::vector<int32_t>({c + 1}));
    }
    EXPECT_DOUBLE_EQ(HeaderEpochSeconds({1969, 12, 31, 0, 0, 0, 0}, false), -86400.0);
    EXPECT_DOUBLE_EQ(HeaderEpochSeconds({70, 1, 1, 0, 0, 1, 512}, true), 3155760001.5);  // two digits: 2070
}

TEST(DatExport, MiniSeedSourcesGoThroughTheInstalledReader) {
    Formats f;
    const QString dir = FreshDir("dat-mseed");
    TQDBHeader h = MakeHeader(1, 1, 0);
    h.StartTime = {2024, 3, 15, 10, 0, 0, 250};
    WriteQdb(dir + "m.mseed", h, {{1, 2}});
    WriteFile(dir + "m.dat", {'o', 'l', 'd'});
    try {
        ConvertToDAT(dir + "m.mseed", dir + "m.dat");
        ADD_FAILURE() << "converted without a miniSEED reader";
    } catch (const EFilerError& e) {
        EXPECT_NE(std::string(e.what()).find("miniSEED"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(dir + "m.dat"), QByteArray("old"));
    // A reader that shows the file through the record interface (here: the QDB stream).
    SetMiniSeedHooks({.OpenForReading = [](const QString& name) -> std::unique_ptr<TZDBFile> {
        return std::make_unique<TQDBFile>(name, fmOpenRead);
    }});
    ASSERT_TRUE(ConvertToDAT(dir + "m.mseed", dir + "m.dat"));
    SetMiniSeedHooks({});
    const QStringList l = Lines(dir + "m.dat");
    ASSERT_EQ(l.size(), 42);
    EXPECT_EQ(l[41].split('\t')[3], "260");  // the fraction read in milliseconds
}
