// The record-file selector's rules: grouping by start time, the local scan of a fixture
// folder and its copy into group folders, and the naming and completion rules of files
// fetched from a recorder.

#include "app/autoloader_rules.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"
#include "tests/records/record_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace app;
using records::TQDBHeader;

namespace {

// A header of recorder rec starting at 2024-03-15 hh:mm:ss lasting sec seconds at 100 Hz.
TQDBHeader Rec(int rec, int hh, int mm, int ss, int sec) {
    TQDBHeader h = rectest::MakeHeader(1, 1, sec * 100);
    h.StationNum = static_cast<uint16_t>(rec);
    h.StartTime = {24, 3, 15, static_cast<uint16_t>(hh), static_cast<uint16_t>(mm), static_cast<uint16_t>(ss), 0};
    return h;
}

TSelRow Row(const QString& rec, std::vector<TQDBHeader> headers) {
    TSelRow r;
    r.recorder = rec;
    int n = 0;
    for (const TQDBHeader& h : headers)
        r.files.push_back({QStringLiteral("F%1.ZDB").arg(++n), 0, -1, h});
    return r;
}

QString Dir(const QString& name) {
    const QString d = rectest::ScratchDir() + "/autoload_" + name + "/";
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    return d;
}

void WriteRecord(const QString& path, const TQDBHeader& h) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    rectest::WriteFile(path, rectest::HeaderFile(h, size_t(records::QDBFileSize(h.DataType, h.ChannelCount, h.Length))));
}

}  // namespace

TEST(AutoLoaderGrouping, ByStartTimeAndOverlap) {
    struct Case {
        const char* what;
        std::vector<TSelRow> rows;
        int tol, minCount;
        std::vector<size_t> groupSizes;
    } cases[] = {
        // B starts inside A; C starts before the widened end 10:06:00.
        {"chain", {Row("12", {Rec(12, 10, 0, 0, 300)}), Row("345", {Rec(345, 10, 4, 0, 120)}),
                   Row("7", {Rec(7, 10, 5, 30, 60)})}, 10, 1, {3}},
        // Without B, C starts after A's end and beyond the tolerance.
        {"gap", {Row("12", {Rec(12, 10, 0, 0, 300)}), Row("7", {Rec(7, 10, 5, 30, 60)})}, 10, 1, {1, 1}},
        // C joins A only through B, which comes last in list order: the rescan after widening finds C.
        {"order", {Row("12", {Rec(12, 10, 0, 0, 300)}), Row("2", {Rec(2, 10, 5, 30, 60)}),
                   Row("3", {Rec(3, 10, 4, 0, 120)})}, 10, 1, {3}},
        {"tolerance 0, same start", {Row("1", {Rec(1, 9, 0, 0, 1)}), Row("2", {Rec(2, 9, 0, 0, 1)}),
                                     Row("3", {Rec(3, 9, 0, 2, 1)})}, 0, 1, {2, 1}},
        {"tolerance 5 s", {Row("1", {Rec(1, 9, 0, 0, 1)}), Row("3", {Rec(3, 9, 0, 4, 1)})}, 5, 1, {2}},
        // Criterion 2 = 3 drops the group of two.
        {"too few", {Row("12", {Rec(12, 10, 0, 0, 300)}), Row("345", {Rec(345, 10, 4, 0, 120)}),
                     Row("7", {Rec(7, 12, 0, 0, 60)})}, 10, 3, {}},
    };
    for (const Case& c : cases) {
        const auto groups = GroupRecords(c.rows, c.tol, c.minCount);
        std::vector<size_t> sizes;
        for (const auto& g : groups)
            sizes.push_back(g.entries.size());
        EXPECT_EQ(sizes, c.groupSizes) << c.what;
    }
    // The chain group spans 10:00:00 to 10:06:30 and its lines name the recorders' files.
    const std::vector<TSelRow> rows = {Row("12", {Rec(12, 10, 0, 0, 300)}), Row("345", {Rec(345, 10, 4, 0, 120)}),
                                       Row("7", {Rec(7, 10, 5, 30, 60)})};
    const auto groups = GroupRecords(rows, 10, 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(GroupFolderName(groups[0].start), QStringLiteral("2024-03-15_10-00-00"));
    EXPECT_EQ(GroupFolderName(groups[0].end), QStringLiteral("2024-03-15_10-06-30"));
    const auto lines = SelectedLines(rows, groups, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, QStringLiteral("12://PCMCIA 1/DATA/F1.ZDB"));
    EXPECT_EQ(lines[2].text, QStringLiteral("7://PCMCIA 1/DATA/F1.ZDB"));
    EXPECT_EQ(LineColor(4), 0x008000u);
    EXPECT_EQ(LineColor(0), 0x800000u);
    EXPECT_EQ(LineColor(2), 0x000080u);
}

TEST(AutoLoaderGrouping, UnusableHeadersAreSkipped) {
    TQDBHeader noRate = Rec(1, 10, 0, 0, 60);
    noRate.DiscrFreq = 0;
    TQDBHeader badDate = Rec(2, 10, 0, 0, 60);
    badDate.StartTime.Month = 13;
    std::vector<TSelRow> rows = {Row("1", {noRate}), Row("2", {badDate}), Row("3", {Rec(3, 10, 0, 0, 60)})};
    rows[2].files.push_back({QStringLiteral("unread.ZDB"), 0, -1, std::nullopt});
    const auto groups = GroupRecords(rows, 10, 1);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].entries.size(), 1u);
    EXPECT_EQ(groups[0].entries[0].row, 2);
}

TEST(AutoLoaderLocal, ScanGroupAndCopyIntoGroupFolders) {
    const QString src = Dir("src");
    const QString out = Dir("out");
    const QString outside = Dir("outside");
    WriteRecord(src + "A.qdb", Rec(12, 10, 0, 0, 300));
    WriteRecord(src + "B.QDB", Rec(345, 10, 4, 0, 120));
    // A ZDB record whose fraction is 512/1024 s.
    TQDBHeader c = Rec(12, 10, 5, 30, 60);
    c.StartTime.Fraction = 512;
    WriteRecord(src + "C.zdb", c);
    WriteRecord(src + "sub/D.qdb", Rec(7, 10, 1, 0, 10));
    TQDBHeader bad = Rec(8, 10, 0, 0, 10);
    bad.StartTime.Day = 40;
    WriteRecord(src + "E.qdb", bad);
    rectest::WriteFile(src + "junk.qdb", std::vector<uint8_t>(100, 0x41));
    WriteRecord(outside + "F.qdb", Rec(9, 10, 0, 0, 10));
    ASSERT_TRUE(QFile::link(outside, src + "linked"));
    ASSERT_TRUE(QFile::link(src, src + "sub/loop"));

    auto count = [](const std::vector<TSelRow>& rows) {
        size_t n = 0;
        for (const auto& r : rows)
            n += r.files.size();
        return n;
    };
    EXPECT_EQ(count(ScanLocalFolder(src, {})), 2u);                     // QDB only
    EXPECT_EQ(count(ScanLocalFolder(src, {false, true, false})), 3u);   // with ZDB
    WriteRecord(src + "G.cdb", Rec(12, 10, 0, 1, 10));
    EXPECT_EQ(count(ScanLocalFolder(src, {false, true, false})), 4u);   // and CDB
    EXPECT_EQ(count(ScanLocalFolder(src, {false, true, true})), 3u);    // the companion program: never CDB
    QFile::remove(src + "G.cdb");
    const auto rows = ScanLocalFolder(src, {true, true, false});        // and sub-folders, no links
    ASSERT_EQ(count(rows), 4u);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].recorder, QStringLiteral("12"));
    EXPECT_EQ(rows[1].recorder, QStringLiteral("345"));
    EXPECT_EQ(rows[2].recorder, QStringLiteral("7"));
    ASSERT_EQ(rows[0].files.size(), 2u);
    EXPECT_EQ(rows[0].files[1].header->StartTime.Fraction, 500);  // 512/1024 s as milliseconds

    const auto groups = GroupRecords(rows, 10, 2);
    ASSERT_EQ(groups.size(), 1u);
    const auto lines = SelectedLines(rows, groups, false);
    ASSERT_EQ(lines.size(), 4u);  // A, C, B, and D which starts inside A
    int asked = 0;
    const auto rep = CopyLocalLines(lines, out, [&](const QString&) {
        ++asked;
        return TAnswer::No;
    });
    EXPECT_EQ(rep.copied, 4);
    EXPECT_EQ(asked, 0);
    const QString group = out + "2024-03-15_10-00-00/";
    QStringList names = QDir(group).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"A.qdb", "B.QDB", "C.zdb", "D.qdb"}));
    EXPECT_EQ(rectest::ReadFile(group + "C.zdb"), rectest::ReadFile(src + "C.zdb"));

    // A second run asks once; "No" keeps the target, "Yes to all" stops the asking.
    QFile::remove(group + "A.qdb");
    rectest::WriteFile(group + "B.QDB", {1, 2, 3});
    std::vector<TAnswer> answers = {TAnswer::No, TAnswer::YesToAll};
    const auto rep2 = CopyLocalLines(lines, out, [&](const QString&) {
        const TAnswer a = answers.at(static_cast<size_t>(asked));
        ++asked;
        return a;
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rep2.copied, 3);  // A (missing), C and D after "Yes to all"
    EXPECT_EQ(rep2.kept, 1);
    EXPECT_EQ(rectest::ReadFile(group + "B.QDB").size(), 3);

    // Copying into the scanned folder itself never copies a file onto itself.
    TRunAnswers ra;
    ra.overwrite = TAnswer::All;
    const QByteArray before = rectest::ReadFile(src + "A.qdb");
    EXPECT_EQ(CopyWithOverwriteQuestion(src + "A.qdb", src + "sub/../A.qdb", ra, {}, {}), TCopyResult::SameFile);
    EXPECT_EQ(CopyWithOverwriteQuestion(src + "A.qdb", src + "linked/../A.qdb", ra, {}, {}),
              TCopyResult::Copied);  // a different file, through the link's parent
    EXPECT_EQ(rectest::ReadFile(src + "A.qdb"), before);
}

TEST(AutoLoaderRecorder, LinesFoldersAndNames) {
    TLineParts p;
    ASSERT_TRUE(SplitSelectedLine(QStringLiteral("123://PCMCIA 1/DATA/FILE0001.ZDB"), p));
    EXPECT_EQ(p.recorder, QStringLiteral("123"));
    EXPECT_EQ(p.drive, QStringLiteral("PCMCIA 1"));
    EXPECT_EQ(p.fileName, QStringLiteral("FILE0001.ZDB"));
    ASSERT_TRUE(SplitSelectedLine(QStringLiteral("RAM 7://RAM/F.ZDB"), p));
    EXPECT_EQ(p.drive, QStringLiteral("RAM"));
    // A recorder text that would climb out of the current folder is cleaned to a name.
    ASSERT_TRUE(SplitSelectedLine(QStringLiteral("a/../b://RAM/F.ZDB"), p));
    EXPECT_FALSE(p.recorder.contains('/'));
    EXPECT_FALSE(SplitSelectedLine(QStringLiteral("..://RAM/F.ZDB"), p));
    EXPECT_FALSE(SplitSelectedLine(QStringLiteral("7://RAM/.."), p));
    EXPECT_FALSE(SplitSelectedLine(QStringLiteral("no line"), p));

    struct Case {
        QStringList listing;
        const char* wanted;
        const char* change;
    } cases[] = {
        {{"DATA", "A.ZDB"}, "DATA", "DATA"},   // at the root, wanting DATA
        {{"..", "A.ZDB"}, "DATA", ""},        // already inside
        {{"..", "A.ZDB"}, "", ".."},          // inside, wanting the root
        {{"DATA"}, "", ""},                   // at the root, wanting it
        {{"A.ZDB"}, "DATA", ""},              // a root without DATA: listed as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderChangeFor(c.listing, QString::fromUtf8(c.wanted)), QString::fromUtf8(c.change))
            << c.listing.join(',').toStdString() << " " << c.wanted;
    EXPECT_TRUE(IsRecorderRecordName(QStringLiteral("a.Zdb")));
    EXPECT_TRUE(IsRecorderRecordName(QStringLiteral("a.CDB")));
    EXPECT_FALSE(IsRecorderRecordName(QStringLiteral("a.qdb")));
}

TEST(AutoLoaderRecorder, StalePartFilesAreNeverUsed) {
    const QString cur = Dir("current");
    const QString temp = DownloadTempName(cur, QStringLiteral("12"), QStringLiteral("FILE0001.ZDB"));
    EXPECT_EQ(temp, cur + "12-FILE0001.ZDB.tmp");
    EXPECT_EQ(DownloadTempName(cur, QStringLiteral("../x"), QStringLiteral("F.ZDB")).left(cur.size()), cur);
    EXPECT_FALSE(DownloadTempName(cur, QStringLiteral("../x"), QStringLiteral("F.ZDB")).mid(cur.size()).contains('/'));

    // An interrupted download left a part file: it is no fetched file and cannot finish.
    rectest::WriteFile(PartName(temp), std::vector<uint8_t>(100, 7));
    EXPECT_FALSE(FetchedFileUsable(temp, 1000));
    EXPECT_FALSE(FinishDownload(temp, 1000));
    EXPECT_FALSE(QFileInfo::exists(PartName(temp)));
    EXPECT_FALSE(QFileInfo::exists(temp));
    // A complete one is renamed into place and then used again.
    rectest::WriteFile(PartName(temp), std::vector<uint8_t>(1000, 7));
    EXPECT_TRUE(FinishDownload(temp, 1000));
    EXPECT_TRUE(FetchedFileUsable(temp, 1000));
    EXPECT_FALSE(QFileInfo::exists(PartName(temp)));
    // A fetched file whose size is not the entry's is fetched anew.
    EXPECT_FALSE(FetchedFileUsable(temp, 999));
}
