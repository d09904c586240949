// The header check and repair: what each file is found to lack, the combinations offered,
// and what a repair writes and cuts (files checked byte by byte).

#include <gtest/gtest.h>

#include <QFile>

#include <set>

#include "convert_fixture.h"
#include "records/header_repair.h"
#include "records/zdb_file.h"

using namespace records;
using namespace rectest;

namespace {

// The sizes written out by hand: QDB header, per channel a prefix and its items; ZDB
// preamble and rows.
int64_t ItemSize(int t) { return t == 1 || t == 2 ? 4 : 2; }
int64_t QdbSize(int t, int64_t c, int64_t n) { return 256 + c * (4 + n * ItemSize(t)); }
int64_t ZdbSize(int t, int64_t c, int64_t n) { return 512 + c * n * ItemSize(t); }

Channels Counts(int channels, int samples) {
    Channels c(static_cast<size_t>(channels));
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < samples; ++i) c[static_cast<size_t>(k)].push_back(k * 100 + i);
    return c;
}

void SetU16(const QString& path, qint64 at, uint16_t v) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    f.write(b, 2);
}

int IndexOf(const TRepairRow& r, int t, int c) {
    for (size_t i = 0; i < r.Candidates.size(); ++i)
        if (r.Candidates[i].DataType == t && r.Candidates[i].Channels == c)
            return static_cast<int>(i);
    return -1;
}

// Selects the row until the candidate (t, c) is chosen.
void Choose(TFileRepairModel& m, int row, int t, int c) {
    for (size_t k = 0; k < m.Rows()[static_cast<size_t>(row)].Candidates.size() + 1; ++k) {
        const TRepairRow& r = m.Rows()[static_cast<size_t>(row)];
        if (r.Candidates[static_cast<size_t>(r.Chosen)].DataType == t &&
            r.Candidates[static_cast<size_t>(r.Chosen)].Channels == c)
            return;
        m.Select(row);
    }
    FAIL() << "no candidate " << t << ", " << c;
}

TRepairUi Answering(bool cut, QStringList* asked = nullptr, QStringList* messages = nullptr) {
    TRepairUi ui;
    ui.confirmCut = [=](const QString& text) {
        if (asked)
            *asked << text;
        return cut;
    };
    ui.message = [=](const QString& text) {
        if (messages)
            *messages << text;
    };
    return ui;
}

}  // namespace

TEST(HeaderRepair, QdbWithOneChannelTooManyOffersBothFourByteTypes) {
    const QString dir = FreshDir("repair-qdb");
    const QString f = dir + "rec.qdb";
    WriteQdb(f, MakeHeader(1, 8, 0), Counts(8, 10));
    const QByteArray before = ReadFile(f);
    SetU16(f, 64, 9);
    TFileRepairModel m({f});
    const TRepairRow& r = m.Rows()[0];
    EXPECT_EQ(r.Result, "Wrong channel count (9)");
    EXPECT_EQ(r.Kind, rkChannels);
    EXPECT_EQ(r.Values, "1, 9, 10");
    EXPECT_EQ(r.Size, QdbSize(1, 8, 10));
    // Every candidate accounts for each byte; (1, 8, 10) and (2, 8, 10) are among them.
    for (const TRepairCandidate& c : r.Candidates) {
        EXPECT_EQ(QdbSize(c.DataType, c.Channels, c.Length), r.Size) << c.Text().toStdString();
        EXPECT_FALSE(c.Cut);
    }
    ASSERT_GE(IndexOf(r, 1, 8), 0);
    ASSERT_GE(IndexOf(r, 2, 8), 0);
    EXPECT_EQ(r.Candidates[static_cast<size_t>(IndexOf(r, 2, 8))].Text(), "2, 8, 10");
    EXPECT_TRUE(r.CandidateList().contains("1, 8, 10\r\n"));
    // Selecting the row cycles through the candidates and comes back.
    const int n = static_cast<int>(r.Candidates.size());
    const int start = r.Chosen;
    for (int i = 0; i < n; ++i) m.Select(0);
    EXPECT_EQ(m.Rows()[0].Chosen, start);
    EXPECT_EQ(m.Rows()[0].PackedChoice(), static_cast<uint32_t>(n << 16 | start));

    Choose(m, 0, 1, 8);
    EXPECT_TRUE(m.Repair({0}, Answering(false)));
    EXPECT_EQ(ReadFile(f), before);  // only the channel count changed back
    EXPECT_EQ(m.Rows()[0].Result, "");
    TQDBFile ok(f, fmOpenRead);
    EXPECT_EQ(ok.Header().ChannelCount, 8);
}

// 100 bytes beyond the rows of a 3-channel record of 4-byte items: every one of the 32
// combinations fits a whole number of samples; those that leave bytes over are marked, the
// true type and channel count among them (100 bytes hold 8 more rows of 12 and 4 bytes).
TEST(HeaderRepair, ZdbWithBytesOverOffersAllCombinationsAndCutsOnlyAfterYes) {
    const QString dir = FreshDir("repair-zdb");
    const QString f = dir + "rec.zdb";
    WriteZdb(f, MakeHeader(1, 3, 0), Counts(3, 50));
    QByteArray bytes = ReadFile(f);
    bytes.append(100, '\x55');
    WriteFile(f, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const int64_t size = ZdbSize(1, 3, 50) + 100;

    TFileRepairModel m({f});
    const TRepairRow& r = m.Rows()[0];
    EXPECT_EQ(r.Result, "Wrong record length (50)");
    ASSERT_EQ(r.Candidates.size(), 32u);
    for (const TRepairCandidate& c : r.Candidates) {
        const int64_t row = c.Channels * ItemSize(c.DataType);
        EXPECT_EQ(c.Length, (size - 512) / row);
        EXPECT_EQ(c.Cut, (size - 512) % row != 0) << c.Text().toStdString();
        EXPECT_EQ(c.Text().endsWith(" (<-)"), c.Cut);
    }
    EXPECT_EQ(r.Candidates[static_cast<size_t>(r.Chosen)].Text(), "1, 3, 58 (<-)");  // the header's type and count

    // The cut is asked for first; No leaves the file as it was.
    QStringList asked;
    EXPECT_FALSE(m.Repair({0}, Answering(false, &asked)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(f + ": 4 bytes")) << asked[0].toStdString();
    EXPECT_EQ(ReadFile(f), bytes);

    EXPECT_TRUE(m.Repair({0}, Answering(true)));
    const QByteArray after = ReadFile(f);
    EXPECT_EQ(after.size(), ZdbSize(1, 3, 58));
    EXPECT_EQ(after.mid(256), bytes.mid(256, after.size() - 256));  // the rows stay, the tail goes
    EXPECT_EQ(Get32(after, 66), 58);
    EXPECT_EQ(m.Rows()[0].Result, "");
}

TEST(HeaderRepair, ResultsOfTheChecks) {
    const QString dir = FreshDir("repair-checks");
    WriteQdb(dir + "good.qdb", MakeHeader(1, 2, 0), Counts(2, 5));
    WriteQdb(dir + "odd.qdb", MakeHeader(1, 1, 0), Counts(1, 10));
    {
        QFile f(dir + "odd.qdb");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("abc");  // an odd size no combination fits
    }
    WriteQdb(dir + "type.qdb", MakeHeader(1, 2, 0), Counts(2, 5));
    SetU16(dir + "type.qdb", 70, 7);
    TQDBHeader bad = MakeHeader(1, 1, 5);
    SetId(bad, "nothing here");
    WriteFile(dir + "station.zdb", HeaderFile(bad, 600));
    WriteFile(dir + "small.cdb", HeaderFile(MakeHeader(1, 1, 5), 512));
    WriteFile(dir + "notes.txt", {'x'});
    const QStringList files = {dir + "good.qdb", dir + "odd.qdb", dir + "type.qdb", dir + "station.zdb",
                               dir + "small.cdb", dir + "notes.txt", dir + "gone.qdb"};
    const QByteArray odd = ReadFile(dir + "odd.qdb");
    TFileRepairModel m(files);
    QStringList results;
    for (const TRepairRow& r : m.Rows()) results << r.Result;
    EXPECT_EQ(results, QStringList({"", "Wrong record length (10)", "Wrong data type (7)", "Wrong station name",
                                    "File too small", "Wrong file extension", "File is absent"}));
    EXPECT_TRUE(m.Rows()[1].Candidates.empty());
    EXPECT_FALSE(m.Rows()[0].Repairable());
    // Repair all: nothing to do for a file that fits nothing or passes every check.
    std::vector<int> all(files.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    QStringList asked;
    m.Select(2);
    EXPECT_TRUE(m.Repair(all, Answering(true, &asked)));  // type.qdb only
    EXPECT_TRUE(asked.isEmpty());                         // nothing to cut
    EXPECT_EQ(ReadFile(dir + "odd.qdb"), odd);
    EXPECT_EQ(m.Rows()[2].Result, "");
}

TEST(HeaderRepair, RepairAllAsksOnceAndSkipsAFileThatChanged) {
    const QString dir = FreshDir("repair-all");
    QStringList files;
    for (const char* n : {"a.zdb", "b.zdb"}) {
        WriteZdb(dir + n, MakeHeader(1, 2, 0), Counts(2, 20));
        QFile f(dir + n);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("xyz");
        files << dir + n;
    }
    TFileRepairModel m(files);
    // b grows after the check: its size no longer says what the cut would remove.
    {
        QFile f(dir + "b.zdb");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
    }
    const QByteArray b = ReadFile(dir + "b.zdb");
    QStringList asked, messages;
    EXPECT_TRUE(m.Repair({0, 1}, Answering(true, &asked, &messages)));
    EXPECT_EQ(asked.size(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("b.zdb")) << messages[0].toStdString();
    EXPECT_EQ(ReadFile(dir + "a.zdb").size(), ZdbSize(1, 2, 20));
    EXPECT_EQ(ReadFile(dir + "b.zdb"), b);
}

// Sizes are 64-bit and lengths stay within what a header holds: a 16 GiB ZDB file offers
// only the combinations whose sample count fits 31 bits.
TEST(HeaderRepair, CandidatesOfHugeFiles) {
    const int64_t size = (int64_t{1} << 34) + 512;
    const std::vector<TRepairCandidate> c = RepairCandidates(TRecordLayout::Zdb, size);
    ASSERT_FALSE(c.empty());
    std::set<std::pair<int, int>> seen;
    for (const TRepairCandidate& k : c) {
        EXPECT_GE(k.Length, 1);
        EXPECT_LE(k.Length, 2147483647);
        const int64_t left = size - ZdbSize(k.DataType, k.Channels, k.Length);
        EXPECT_TRUE(left >= 0 && left < k.Channels * ItemSize(k.DataType)) << k.Text().toStdString();
        seen.insert({k.DataType, k.Channels});
    }
    EXPECT_TRUE(seen.count({1, 8}));   // 2^34 / 32 = 2^29 samples
    EXPECT_FALSE(seen.count({0, 1}));  // 2^33 samples do not fit
    EXPECT_TRUE(RepairCandidates(TRecordLayout::Qdb, 256).empty());
}
