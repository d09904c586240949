// ZDB/CDB to QDB, integration, differentiation and mean removal, output names and the copy
// with progress; above all that no partial output ever stands under its final name.

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "convert_fixture.h"
#include "records/convert_texts.h"
#include "records/record_convert.h"
#include "records/zdb_file.h"
#include "settings_scope.h"
#include "tests/support/fsize_limit.h"

using namespace records;
using namespace rectest;

namespace {

int32_t Counts(int64_t n) { return static_cast<int32_t>(((n * 7919 + 13) % 20011 - 10005) * 37 + 200000); }

QString Old() { return QStringLiteral("old contents"); }
void WriteOld(const QString& path) { WriteFile(path, {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}); }

}  // namespace

TEST(Conversions, ZdbToQdbLaysOutChannelsWithTheirPrefixes) {
    const QString dir = FreshDir("z2q");
    TQDBHeader h = MakeHeader(1, 3, 0);
    h.StartTime.Fraction = 512;  // 1/1024 s
    const Channels ch = {{0, 0, 0, 0}, {-7, 5, 3, 0}, {INT32_MIN, 1, 2, 3}};
    WriteZdb(dir + "a.zdb", h, ch);
    ASSERT_TRUE(ConvertZDBToQDB(dir + "a.zdb", dir + "a.qdb"));
    const QByteArray q = ReadFile(dir + "a.qdb");
    ASSERT_EQ(q.size(), 3 * 4 * 4 + 3 * 4 + 256);
    const TQDBHeader out = DecodeHeader(reinterpret_cast<const uint8_t*>(q.constData()));
    EXPECT_EQ(out.StartTime.Fraction, 500);  // milliseconds now
    EXPECT_EQ(out.Length, 4);
    const int32_t prefixes[] = {2147483647, 7, 2147483647};  // all zero; |-7|; |INT32_MIN| saturated
    for (size_t c = 0; c < 3; ++c) {
        int32_t prefix = 0;
        EXPECT_EQ(QdbCounts(q, c, &prefix), ch[c]) << c;
        EXPECT_EQ(prefix, prefixes[c]) << c;
    }
    EXPECT_EQ(FilesIn(dir), QStringList({"a.qdb", "a.zdb"}));
}

// Output files cannot grow past 100 bytes (a real write fault: the 316-byte QDB does not
// fit): the conversion fails and the old record under the final name stays.
TEST(Conversions, WriteFaultKeepsTheOldOutput) {
    const QString dir = FreshDir("z2q-fsize");
    WriteZdb(dir + "a.zdb", MakeHeader(1, 3, 0), {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    WriteOld(dir + "a.qdb");
    const std::string got = ztest::WithFileSizeLimit(100, [&]() -> std::string {
        try {
            return ConvertZDBToQDB(dir + "a.zdb", dir + "a.qdb") ? "reported success" : "";
        } catch (const std::exception&) {
            return "";
        }
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(ReadFile(dir + "a.qdb"), Old().toLatin1());
    EXPECT_EQ(FilesIn(dir), QStringList({"a.qdb", "a.zdb"}));
}

TEST(Conversions, ShortZdbIsCutToWholeRowsAfterOneMessage) {
    const QString dir = FreshDir("z2q-short");
    Channels ch(2, std::vector<int32_t>(1000));
    for (int i = 0; i < 1000; ++i) ch[0][i] = i, ch[1][i] = -i;
    WriteZdb(dir + "s.zdb", MakeHeader(1, 2, 0), ch, 100);
    Messages m;
    ASSERT_TRUE(ConvertZDBToQDB(dir + "s.zdb", dir + "s.qdb"));
    ASSERT_EQ(m.notes.size(), 1);
    EXPECT_TRUE(m.notes[0].contains("1000 samples")) << m.notes[0].toStdString();
    const QByteArray q = ReadFile(dir + "s.qdb");
    const int rows = (8000 - 100) / 8;  // 987
    EXPECT_EQ(Get32(q, 66), rows);
    EXPECT_EQ(q.size(), 2 * rows * 4 + 8 + 256);
    EXPECT_EQ(QdbCounts(q, 1).back(), -(rows - 1));
}

TEST(Conversions, UnusableSourcesAreRefusedBeforeTheDestinationIsTouched) {
    struct Case {
        const char* what;
        int dataType, channels, length;
        size_t fileSize;  // 0: the whole record
    };
    const Case cases[] = {
        {"data type without an item size", 7, 1, 10, 0},
        {"nine channels", 1, 9, 10, 0},
        {"no channels", 1, 0, 10, 600},
        {"no samples", 1, 1, 0, 600},
        {"shorter than the preamble", 1, 1, 10, 300},
        {"not one whole row", 1, 2, 10, 515},
    };
    for (const Case& c : cases) {
        const QString dir = FreshDir("z2q-bad");
        TQDBHeader h = MakeHeader(c.dataType, c.channels, c.length);
        const size_t size = c.fileSize ? c.fileSize : 512 + size_t(std::max(c.channels, 1)) * c.length * 4;
        WriteFile(dir + "b.zdb", HeaderFile(h, size));
        WriteOld(dir + "b.qdb");
        EXPECT_THROW(ConvertZDBToQDB(dir + "b.zdb", dir + "b.qdb"), EFilerError) << c.what;
        EXPECT_EQ(QString::fromLatin1(ReadFile(dir + "b.qdb")), Old()) << c.what;
        EXPECT_EQ(FilesIn(dir).size(), 2) << c.what;
    }
}

TEST(Conversions, OutputsOfTwoGibibytesAreRefused) {
    const QString dir = FreshDir("z2q-big");
    // A sparse ZDB record of 8 channels whose QDB form would be 2 GiB and a little more.
    TQDBHeader h = MakeHeader(1, 8, 1 << 26);
    WriteFile(dir + "big.zdb", HeaderFile(h, 512));
    ASSERT_EQ(::truncate(QFile::encodeName(dir + "big.zdb").constData(), 512 + 8ll * 4 * (1 << 26)), 0);
    EXPECT_THROW(ConvertZDBToQDB(dir + "big.zdb", dir + "big.qdb"), EFilerError);
    EXPECT_THROW(RemoveMeanAll(dir + "big.zdb", dir + "big.qdb"), EFilerError);
    EXPECT_EQ(FilesIn(dir), QStringList({"big.zdb"}));
}

TEST(Conversions, CancelledZdbToQdbLeavesTheOldDestinationAndNoTemporaryFile) {
    const QString dir = FreshDir("z2q-cancel");
    Channels ch(1, std::vector<int32_t>(18 * 65536, 3));  // 18 chunks: more than 16 show a panel
    WriteZdb(dir + "c.zdb", MakeHeader(1, 1, 0), ch);
    WriteOld(dir + "c.qdb");
    CancellingPanels panels(3);
    Messages m;
    EXPECT_FALSE(ConvertZDBToQDB(dir + "c.zdb", dir + "c.qdb"));
    ASSERT_EQ(panels.captions.size(), 1);
    EXPECT_EQ(panels.captions[0], "Convert " + dir + "c.zdb to " + dir + "c.qdb");
    EXPECT_EQ(m.notes, QStringList({"Cancel copy"}));
    EXPECT_EQ(QString::fromLatin1(ReadFile(dir + "c.qdb")), Old());
    EXPECT_EQ(FilesIn(dir), QStringList({"c.qdb", "c.zdb"}));
}

// ---- integration and differentiation, against scipy.signal.lfilter ----

namespace {

std::multimap<std::string, std::pair<int, double>> FilterVectors() {
    std::multimap<std::string, std::pair<int, double>> v;
    QFile f(qEnvironmentVariable("ZELVO_SOURCE_DIR") + "/tests/records/fixtures/filter_vectors.txt");
    if (!f.open(QIODevice::ReadOnly)) return v;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList t = in.readLine().split(' ');
        if (t.size() == 3 && !t[0].startsWith('#')) v.insert({t[0].toStdString(), {t[1].toInt(), t[2].toDouble()}});
    }
    return v;
}

constexpr int kFilterLength = 16390;  // blocks of 6 and 16384: the filter state crosses a block

}  // namespace

TEST(Conversions, IntegrationMatchesTheReferenceFilterAcrossBlocks) {
    const auto ref = FilterVectors();
    ASSERT_GT(ref.count("int"), 50u);
    const QString dir = FreshDir("integ");
    Channels ch(2, std::vector<int32_t>(kFilterLength));
    for (int i = 0; i < kFilterLength; ++i) ch[0][i] = Counts(i), ch[1][i] = i % 50 - 25;
    TQDBHeader h = MakeHeader(1, 2, 0);
    h.StartTime.Fraction = 250;
    WriteQdb(dir + "i.qdb", h, ch, 12345);
    const TSensorTypes types = {1, 3, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(IntegrateOrDifferentiate(dir + "i.qdb", dir + "o.qdb", kIntegrate, types, nullptr, 0x1));
    const QByteArray q = ReadFile(dir + "o.qdb");
    const TQDBHeader out = DecodeHeader(reinterpret_cast<const uint8_t*>(q.constData()));
    EXPECT_EQ(out.Processing, 1);
    EXPECT_EQ(out.StartTime.Fraction, 250);
    EXPECT_EQ(out.SenType, 0);
    const std::vector<int32_t> got = QdbCounts(q, 0);
    auto [from, to] = ref.equal_range("int");
    for (auto it = from; it != to; ++it) {
        const auto [i, want] = it->second;
        EXPECT_LE(std::fabs(got[static_cast<size_t>(i)] - want), 0.5 + 1e-6) << "sample " << i;
    }
    // A channel outside the mask keeps its bytes, prefix included.
    int32_t prefix = 0;
    EXPECT_EQ(QdbCounts(q, 1, &prefix), ch[1]);
    EXPECT_EQ(prefix, 12345);
}

TEST(Conversions, DifferentiationOfAZdbRecordMatchesTheReferenceFilter) {
    const auto ref = FilterVectors();
    ASSERT_GT(ref.count("diff"), 50u);
    const QString dir = FreshDir("diff");
    Channels ch(2, std::vector<int32_t>(kFilterLength, 77));
    for (int i = 0; i < kFilterLength; ++i) ch[0][i] = Counts(i);
    TQDBHeader h = MakeHeader(1, 2, 0);
    h.StartTime.Fraction = 512;
    WriteZdb(dir + "d.zdb", h, ch);
    ASSERT_TRUE(IntegrateAll(dir + "d.zdb", dir + "d.qdb", kDifferentiate, TSensorTypes{}, nullptr));
    const QByteArray q = ReadFile(dir + "d.qdb");
    const TQDBHeader out = DecodeHeader(reinterpret_cast<const uint8_t*>(q.constData()));
    EXPECT_EQ(out.Processing, -1);
    EXPECT_EQ(out.StartTime.Fraction, 500);
    const std::vector<int32_t> got = QdbCounts(q, 0);
    auto [from, to] = ref.equal_range("diff");
    for (auto it = from; it != to; ++it) EXPECT_EQ(got[static_cast<size_t>(it->second.first)], it->second.second);
    // A constant channel: fs * x first, then 0.
    const std::vector<int32_t> flat = QdbCounts(q, 1);
    EXPECT_EQ(flat[0], 7700);
    EXPECT_EQ(std::count(flat.begin() + 1, flat.end(), 0), kFilterLength - 1);
}

// ---- mean removal, in place and not ----

TEST(Conversions, MeanRemovalInPlaceReplacesTheSourceOnlyWhenComplete) {
    const QString dir = FreshDir("mean");
    constexpr int kLength = 9 * 16384 + 1;  // ten blocks: more than 8 show a panel
    Channels ch(2, std::vector<int32_t>(kLength));
    int64_t sum = 0;
    for (int i = 0; i < kLength; ++i) ch[0][i] = 1000 + (i % 7), ch[1][i] = i, sum += ch[0][i];
    const double mean = static_cast<double>(sum) / kLength;
    WriteQdb(dir + "m.qdb", MakeHeader(1, 2, 0), ch, 99);
    const QByteArray before = ReadFile(dir + "m.qdb");
    {
        CancellingPanels panels(1);
        Messages m;
        EXPECT_FALSE(RemoveMean(dir + "m.qdb", dir + "m.qdb", 0x1));
        EXPECT_EQ(panels.captions.size(), 1);
        EXPECT_EQ(m.notes, QStringList({"Cancel copy"}));
        EXPECT_EQ(ReadFile(dir + "m.qdb"), before);
        EXPECT_EQ(FilesIn(dir), QStringList({"m.qdb"}));
    }
    ASSERT_TRUE(RemoveMean(dir + "m.qdb", dir + "m.qdb", 0x1));
    const QByteArray q = ReadFile(dir + "m.qdb");
    const std::vector<int32_t> got = QdbCounts(q, 0);
    for (int i : {0, 1, 6, 16383, 16384, kLength - 1})
        EXPECT_EQ(got[i], std::nearbyint(ch[0][i] - mean)) << i;
    int32_t prefix = 0;
    EXPECT_EQ(QdbCounts(q, 1, &prefix), ch[1]);
    EXPECT_EQ(prefix, 99);
    EXPECT_EQ(FilesIn(dir), QStringList({"m.qdb"}));
}

TEST(Conversions, SameFileIsTheSameInodeNotTheSameNameCase) {
    const QString dir = FreshDir("same");
    const Channels ch = {{10, 20, 30}};
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 1, 0), ch);
    WriteOld(dir + "REC.qdb");
    const QByteArray src = ReadFile(dir + "rec.qdb");
    // Two files whose names differ only in case are two files: the source stays.
    ASSERT_TRUE(RemoveMeanAll(dir + "rec.qdb", dir + "REC.qdb"));
    EXPECT_EQ(ReadFile(dir + "rec.qdb"), src);
    EXPECT_EQ(QdbCounts(ReadFile(dir + "REC.qdb"), 0), std::vector<int32_t>({-10, 0, 10}));
    // A second name of the same file is the same file: the run is in place.
    ASSERT_EQ(::link(QFile::encodeName(dir + "rec.qdb").constData(), QFile::encodeName(dir + "alias.qdb").constData()),
              0);
    EXPECT_TRUE(SameFile(dir + "rec.qdb", dir + "alias.qdb"));
    EXPECT_FALSE(SameFile(dir + "rec.qdb", dir + "REC.qdb"));
    EXPECT_FALSE(SameFile(dir + "rec.qdb", dir + "missing.qdb"));
    // One ZDB file as both ends: nothing to do, nothing touched.
    WriteZdb(dir + "z.zdb", MakeHeader(1, 1, 0), ch);
    const QByteArray z = ReadFile(dir + "z.zdb");
    EXPECT_FALSE(RemoveMeanAll(dir + "z.zdb", dir + "z.zdb"));
    EXPECT_EQ(ReadFile(dir + "z.zdb"), z);
}

// ---- names ----

TEST(Conversions, OutputNames) {
    const QString dir = FreshDir("names");
    TQDBHeader h = MakeHeader(1, 1, 1);
    h.StationNum = 12;
    struct Case {
        const char* file;
        const char* ext;
        const char* want;
    };
    const Case cases[] = {
        {"00120005.zdb", ".qdb", "00120005.qdb"},
        {"abc.zdb", ".qdb", "0012abc.qdb"},
        {"ab12cdef.zdb", ".qdb", "ab12cdef.qdb"},
        {"ABC.ZDB", "", "0012abc.zdb"},
        {"123456789.zdb", ".mseed", "0012123456789.mseed"},
        {"x.y.zdb", ".dat", "0012x.y.dat"},
    };
    for (const Case& c : cases) {
        WriteFile(dir + c.file, HeaderFile(h, 520));
        QString name;
        MakeOutputFileName(name, dir + "out", dir + c.file, QString(), c.ext, false);
        EXPECT_EQ(name, dir + "out/" + c.want) << c.file;
    }
    QString t;
    MakeTempFileName(t, "D:\\tmp", "12", "3");
    EXPECT_EQ(t, "D:\\tmp\\12-3.tmp");
    MakeTempFileName(t, "/data/x", "12", "3");
    EXPECT_EQ(t, "/data/x/12-3.tmp");
    MakeChannelFileName(t, "/d/a.b/rec.mseed", 1);
    EXPECT_EQ(t, "/d/a.b/rec_01.mseed");
    MakeChannelFileName(t, "/d/a.b/rec", 0);
    EXPECT_EQ(t, "/d/a.b/rec_00");
}

TEST(Conversions, NamesFromHeaderAndSettingsAreOnePathComponent) {
    const QString dir = FreshDir("names-safe");
    TQDBHeader h = MakeHeader(1, 1, 1);
    h.StationNum = 12;
    struct Case {
        const char code[4];
        const char* sub;  // "" : no subfolder
    };
    const Case cases[] = {{{'.', '.', 0, 0}, ""}, {{'.', 0, 0, 0}, ""}, {{'a', '/', 'b', 0}, "a_b/"},
                          {{'\\', ':', 1, 'x'}, "___x/"}, {{'P', '1', 0, 0}, "P1/"}};
    {
        SettingsScope s([](app::TGlbValues& v) { v.SubFolder = 2; });
        for (const Case& c : cases) {
            std::copy(c.code, c.code + 4, h.PointCode.begin());
            WriteFile(dir + "rec.zdb", HeaderFile(h, 520));
            QString name;
            MakeOutputFileName(name, dir + "out", dir + "rec.zdb", QString(), ".qdb", false);
            EXPECT_EQ(name, dir + "out/" + c.sub + "0012rec.qdb") << c.sub;
            MakeOutputFileName(name, dir + "out", dir + "rec.zdb", QString(), ".qdb", true);
            EXPECT_EQ(name, dir + "out/0012rec.qdb");
        }
    }
    {
        SettingsScope s([](app::TGlbValues& v) { v.SubFolder = 1; });
        QString name;
        MakeOutputFileName(name, dir + "out", dir + "rec.zdb", QString(), ".qdb", false);
        EXPECT_EQ(name, dir + "out/00012/0012rec.qdb");
    }
    {
        SettingsScope s([](app::TGlbValues& v) { v.Channels = {"Z", "../n", ".."}; });
        QString t;
        MakeChannelFileName(t, "/d/rec.mseed", 0);
        EXPECT_EQ(t, "/d/rec_Z.mseed");
        MakeChannelFileName(t, "/d/rec.mseed", 1);
        EXPECT_EQ(t, "/d/rec_.._n.mseed");
        MakeChannelFileName(t, "/d/rec.mseed", 2);
        EXPECT_EQ(t, "/d/rec_02.mseed");
    }
}

// ---- copy ----

TEST(Conversions, CopyWithProgressReplacesOnlyWithACompleteCopy) {
    const QString dir = FreshDir("copy");
    std::vector<uint8_t> big(10u << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    WriteFile(dir + "src.bin", big);
    WriteOld(dir + "dst.bin");
    {
        CancellingPanels panels(1);
        Messages m;
        QString error;
        EXPECT_FALSE(CopyFileWithProgress(dir + "src.bin", dir + "dst.bin", &error));
        EXPECT_EQ(error, "Cancel copy");
        ASSERT_EQ(panels.captions.size(), 1);
        EXPECT_EQ(panels.captions[0], "Copy " + dir + "src.bin в " + dir + "dst.bin");
        EXPECT_EQ(panels.maxima, std::vector<int64_t>({4194304}));
        EXPECT_EQ(QString::fromLatin1(ReadFile(dir + "dst.bin")), Old());
        EXPECT_EQ(FilesIn(dir), QStringList({"dst.bin", "src.bin"}));
    }
    ASSERT_TRUE(CopyFileWithProgress(dir + "src.bin", dir + "dst.bin"));
    EXPECT_EQ(ReadFile(dir + "dst.bin"), ReadFile(dir + "src.bin"));
    Messages m;
    QString error;
    EXPECT_FALSE(CopyFileWithProgress(dir + "none.bin", dir + "dst.bin", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(m.errors.size(), 1);
    EXPECT_EQ(ReadFile(dir + "dst.bin"), ReadFile(dir + "src.bin"));
    EXPECT_EQ(FilesIn(dir), QStringList({"dst.bin", "src.bin"}));
}

TEST(Conversions, TextTableIsSound) { EXPECT_TRUE(core::CheckTextTable(ConvertTexts()).empty()); }
