#include "link/cache/answer_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

using namespace zlink;

namespace {

class Cache : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qEnvironmentVariable("ZELVO_TEST_TMP") + "/cacheroot/";
        QDir(root_).removeRecursively();
        QDir().mkpath(root_);
        Install(true);
    }
    void TearDown() override { SetRSSCacheProvider({}); }
    void Install(bool on) {
        TRSSCacheProvider p;
        p.useCache = [on] { return on; };
        p.cacheFolder = [this] { return root_; };
        p.numberText = [](int n) { return n == 65500 ? QString("SCD") : n == 65501 ? QString("SD") : QString::number(n); };
        p.entryName = [](const char* r) {
            QString n = QString::fromLatin1(r, 8).trimmed(), e = QString::fromLatin1(r + 8, 3).trimmed();
            return e.isEmpty() ? n : n + "." + e;
        };
        SetRSSCacheProvider(p);
    }
    static TRSSDirEntryBytes Entry(const char* name11, char fill) {
        TRSSDirEntryBytes e;
        e.fill(fill);
        std::memcpy(e.data(), name11, 11);
        e[11] = 0x20;
        return e;
    }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString root_;
};

}  // namespace

TEST_F(Cache, FileNames) {
    EXPECT_EQ(GetRSSCacheDir(1234), root_ + "RSSCache/1234/");
    EXPECT_EQ(GetRSSCacheDir(65500), root_ + "RSSCache/SCD/");
    EXPECT_EQ(RSSDriveFileName(1234), root_ + "RSSCache/1234/1234_Drive.rss");
    EXPECT_EQ(RSSFileListFileName(1234, 1, false), root_ + "RSSCache/1234/1234_PCMCIA_1_Root_.rss");
    EXPECT_EQ(RSSFileListFileName(1234, 0, true), root_ + "RSSCache/1234/1234_RAM_Data_.rss");
    EXPECT_EQ(RSSFileListFileName(7, 10, true), root_ + "RSSCache/7/7_10_Data_.rss");
    EXPECT_EQ(ForceRSSCacheDir(65501), root_ + "RSSCache/SD/");
    EXPECT_TRUE(QFileInfo(root_ + "RSSCache/SD").isDir());
}

TEST_F(Cache, DriveListRoundTripWithRamPresent) {
    // Word 0 means present: a recorder with RAM and card 1 present, the rest absent.
    TRSSDriveWords words;
    words.fill(1);
    words[0] = 0;
    words[1] = 0;
    ASSERT_TRUE(WriteRSSDriveList(42, words));
    const QByteArray file = Bytes(RSSDriveFileName(42));
    ASSERT_EQ(file.size(), 352);
    const TRSSDriveRecord r2 = DecodeDriveRecord(file.constData() + 2 * 32);
    EXPECT_EQ(r2.word, 1u);
    EXPECT_GT(r2.time, 40000.0);  // days since 1899
    EXPECT_EQ(r2.total, 0u);

    TRSSDriveWords back;
    back.fill(0xEEEE);
    ASSERT_TRUE(ReadRSSDriveList(42, back));
    EXPECT_EQ(back, words);

    // The present RAM gets its sizes cached, and stays listed as present.
    uint64_t total = 5, free = 6;
    ASSERT_TRUE(GetRSSDriveSizes(42, 0, total, free));
    EXPECT_EQ(total, 5u);  // nothing stored yet: untouched
    bool known = true;
    ASSERT_TRUE(GetRSSDriveSizes(42, 0, total, free, &known));
    EXPECT_FALSE(known);
    ASSERT_TRUE(UpdateRSSDriveRecord(42, 0, 1, 1ull << 33, 1ull << 32));
    ASSERT_TRUE(GetRSSDriveSizes(42, 0, total, free, &known));
    EXPECT_TRUE(known);
    EXPECT_EQ(total, 1ull << 33);
    EXPECT_EQ(free, 1ull << 32);
    ASSERT_TRUE(ReadRSSDriveList(42, back));
    EXPECT_EQ(back[0], 0u);
    uint64_t t1 = 9, f1 = 9;
    ASSERT_TRUE(GetRSSDriveSizes(42, 1, t1, f1));
    EXPECT_EQ(t1, 9u);

    EXPECT_FALSE(UpdateRSSDriveRecord(42, 11, 1, 1, 1));
    EXPECT_FALSE(UpdateRSSDriveRecord(43, 0, 1, 1, 1));  // no drive file
}

TEST_F(Cache, FileListRoundTripAndBadSizes) {
    const TRSSFileList list = {{"", Entry("A       ZDB", 'a')}, {"", Entry("..         ", 'b')},
                               {"", Entry("DATA       ", 'c')}};
    ASSERT_TRUE(WriteRSSFileList(9, 2, true, list));
    const QString path = RSSFileListFileName(9, 2, true);
    EXPECT_EQ(QFileInfo(path).size(), 96);
    std::unique_ptr<TRSSFileList> back;
    ASSERT_TRUE(ReadRSSFileList(9, 2, true, back));
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0].first, "A.ZDB");
    EXPECT_EQ((*back)[1].first, "..");
    EXPECT_EQ((*back)[2].first, "DATA");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ((*back)[i].second, list[i].second);
    EXPECT_FALSE(ReadRSSFileList(9, 2, true, back));  // a list is already there

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'x'));
    f.close();
    std::unique_ptr<TRSSFileList> none;
    EXPECT_FALSE(ReadRSSFileList(9, 2, true, none));
    EXPECT_FALSE(none);
}

TEST_F(Cache, ClearingLeavesEmptyFilesAndNoDriveList) {
    TRSSDriveWords words{};
    ASSERT_TRUE(WriteRSSDriveList(5, words));  // all eleven present: a real answer of zeros
    TRSSDriveWords back;
    EXPECT_TRUE(ReadRSSDriveList(5, back));
    ASSERT_TRUE(ClearRSSCache(5));
    for (unsigned d = 0; d <= 10; ++d)
        for (bool data : {false, true}) {
            const QFileInfo fi(RSSFileListFileName(5, d, data));
            EXPECT_TRUE(fi.exists()) << d;
            EXPECT_EQ(fi.size(), 0) << d;
            std::unique_ptr<TRSSFileList> l;
            EXPECT_FALSE(ReadRSSFileList(5, d, data, l));
        }
    EXPECT_EQ(QFileInfo(RSSDriveFileName(5)).size(), 352);
    EXPECT_FALSE(ReadRSSDriveList(5, back));
    uint64_t t = 0, f = 0;
    EXPECT_FALSE(GetRSSDriveSizes(5, 0, t, f));
}

TEST_F(Cache, OffOrWithoutSettingsDoesNothing) {
    TRSSDriveWords words{};
    Install(false);
    EXPECT_FALSE(WriteRSSDriveList(3, words));
    EXPECT_FALSE(QFileInfo::exists(RSSDriveFileName(3)));
    Install(true);
    ASSERT_TRUE(WriteRSSDriveList(3, words));
    Install(false);
    EXPECT_FALSE(ReadRSSDriveList(3, words));
    SetRSSCacheProvider({});
    EXPECT_EQ(GetRSSCacheDir(3), "");
    EXPECT_FALSE(ClearRSSCache(3));

    // A cache folder that cannot be created fails the writers.
    Install(true);
    QFile blocker(root_ + "RSSCache");
    ASSERT_TRUE(QDir(root_ + "RSSCache").removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(WriteRSSDriveList(3, words));
    EXPECT_EQ(ForceRSSCacheDir(3), "");
}

TEST_F(Cache, RecordLayoutIsLittleEndian) {
    TRSSDriveRecord r;
    r.time = 1.5;
    r.word = 0x0102;
    r.state = 3;
    r.total = 0x1122334455667788ull;
    r.free = 0x99;
    char b[32];
    EncodeDriveRecord(r, b);
    const unsigned char expectTime[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(std::memcmp(b, expectTime, 8), 0);
    EXPECT_EQ(static_cast<unsigned char>(b[8]), 0x02);
    EXPECT_EQ(static_cast<unsigned char>(b[9]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(b[12]), 3);
    EXPECT_EQ(static_cast<unsigned char>(b[16]), 0x88);
    EXPECT_EQ(static_cast<unsigned char>(b[23]), 0x11);
    const TRSSDriveRecord d = DecodeDriveRecord(b);
    EXPECT_EQ(d.time, 1.5);
    EXPECT_EQ(d.total, r.total);
    EXPECT_EQ(d.free, r.free);
}
