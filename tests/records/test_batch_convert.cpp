// The batch converter: the lists it walks, the names it writes, the overwrite answers over a
// batch and the stop between files. (The miniSEED it writes is read back by libmseed in
// test_mseed.cpp.)

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include "convert_fixture.h"
#include "records/batch_convert.h"
#include "records/dat_export.h"
#include "records/record_convert.h"
#include "settings/settings_overwrite.h"
#include "settings_scope.h"

using namespace records;
using namespace rectest;
using app::TGlbValues;

namespace {

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        app::SetOverwriteQuestion([this](const QString& text) {
            asked << text;
            return replies.isEmpty() ? app::oaNo : replies.takeFirst();
        });
        dir = FreshDir("batch");
        settings = std::make_unique<SettingsScope>([](TGlbValues& v) { v.Overwrite = 0; });
    }
    void TearDown() override {
        settings.reset();
        app::SetOverwriteQuestion({});
    }
    // A record of recorder 17 whose converted name keeps its own: 0017000n.
    QString Source(int n) {
        const QString name = dir + QString::asprintf("0017%04d.qdb", n);
        WriteQdb(name, MakeHeader(1, 2, 0), {{1, 2, 3}, {4, 5, 6}});
        return name;
    }
    // Converters that write a marker and note what they were given.
    TBatchConverters Recording() {
        TBatchConverters c;
        auto write = [this](const QString& s, const QString& d) {
            calls << QFileInfo(s).fileName() + " -> " + QFileInfo(d).fileName();
            WriteFile(d, {'n', 'e', 'w'});
            return true;
        };
        c.miniSeedFloat = write;
        c.dat = write;
        c.miniSeedSteim1 = [this](const QString& s, const QString& d) {
            calls << QFileInfo(s).fileName() + " -> " + QFileInfo(d).fileName();
            return true;
        };
        return c;
    }
    QString dir;
    QStringList asked, calls;
    QList<int> replies;
    std::unique_ptr<SettingsScope> settings;
};

}  // namespace

TEST_F(Batch, ListsWalkTheTreeWithoutHiddenFilesOrLinks) {
    for (const char* f : {"a.qdb", "B.ZDB", "c.cdb", ".hidden.qdb", "notes.txt", "sub/d.qdb", "sub/deep/e.zdb",
                          "x.mseed", "sub/y.MSEED", "z.dat"}) {
        QDir().mkpath(QFileInfo(dir + f).path());
        WriteFile(dir + f, {'x'});
    }
    const QString outside = FreshDir("batch-outside");
    WriteFile(outside + "far.qdb", {'x'});
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + "link").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "a.qdb").constData(), QFile::encodeName(dir + "alias.qdb").constData()),
              0);
    auto names = [&](const QStringList& paths) {
        QStringList out;
        for (const QString& p : paths) out << p.mid(dir.size());
        return out;
    };
    EXPECT_EQ(names(TMSeedConvertModel(dir, bsQdb, bfDat).FillSources()), QStringList({"a.qdb", "sub/d.qdb"}));
    EXPECT_EQ(names(TMSeedConvertModel(dir, bsZdb, bfDat).FillSources()), QStringList({"B.ZDB", "sub/deep/e.zdb"}));
    EXPECT_EQ(names(TMSeedConvertModel(dir, bsCdb, bfDat).FillSources()), QStringList({"c.cdb"}));
    const QStringList all = {"a.qdb", "B.ZDB", "c.cdb", "sub/d.qdb", "sub/deep/e.zdb"};
    EXPECT_EQ(names(TMSeedConvertModel(dir, bsAll, bfDat).FillSources()), all);
    EXPECT_EQ(names(TMSeedConvertModel(dir, 7, bfDat).FillSources()), all);  // above 3: all kinds
    EXPECT_EQ(names(TMSeedConvertModel(dir, 0, bfMiniSeedFloat).FillOutputs()), QStringList({"sub/y.MSEED", "x.mseed"}));
    EXPECT_EQ(names(TMSeedConvertModel(dir, 0, bfDat).FillOutputs()), QStringList({"z.dat"}));
}

TEST_F(Batch, FormatAndNames) {
    TMSeedConvertModel m(dir, 0, bfMiniSeedFloat);
    m.SetMiniSeedFormat(1);
    EXPECT_EQ(m.Format(), bfMiniSeedSteim1);
    EXPECT_EQ(m.Caption(), "QDB and ZDB to MiniSEED converter");
    TMSeedConvertModel d(dir, 0, 5);
    d.SetMiniSeedFormat(1);  // a DAT call cannot switch to miniSEED
    EXPECT_EQ(d.Format(), bfDat);
    EXPECT_EQ(d.Caption(), "QDB and ZDB to DAT converter");
    // The converted name in the source's own folder: recorder number and the last four digits.
    QDir().mkpath(dir + "sub");
    WriteQdb(dir + "sub/12340005.qdb", MakeHeader(1, 1, 0), {{1}});
    EXPECT_EQ(m.OutputName(dir + "sub/12340005.qdb"), dir + "sub/00170005.mseed");
    EXPECT_EQ(d.OutputName(dir + "sub/12340005.qdb"), dir + "sub/00170005.dat");
}

TEST_F(Batch, AnswersOverTheBatch) {
    struct Case {
        const char* what;
        QList<int> replies;
        QStringList converted;  // the sources' numbers
        int questions;
    };
    // Sources 1, 2, 3; the outputs of 1 and 3 exist.
    const Case cases[] = {
        {"yes to all", {app::oaYesToAll}, {"1", "2", "3"}, 1},
        {"no skips one", {app::oaNo, app::oaYes}, {"2", "3"}, 2},
        {"no to all", {app::oaNoToAll}, {"2"}, 1},
        {"cancel", {app::oaCancel}, {}, 1},
        {"yes asks again", {app::oaYes, app::oaNo}, {"1", "2"}, 2},
    };
    for (const Case& c : cases) {
        dir = FreshDir("batch-answers");
        const QStringList sources = {Source(1), Source(2), Source(3)};
        WriteFile(dir + "00170001.dat", {'o', 'l', 'd'});
        WriteFile(dir + "00170003.dat", {'o', 'l', 'd'});
        replies = c.replies;
        asked.clear();
        calls.clear();
        QList<int> done;
        const TBatchResult r =
            TMSeedConvertModel(dir, bsQdb, bfDat).Convert(sources, {}, [&](int i) { done << i; }, Recording());
        QStringList converted;
        for (const QString& call : calls) converted << call.mid(7, 1);
        EXPECT_EQ(converted, c.converted) << c.what;
        EXPECT_EQ(asked.size(), c.questions) << c.what;
        EXPECT_EQ(r.Cancelled, c.replies.first() == app::oaCancel) << c.what;
        EXPECT_EQ(done.size(), r.Cancelled ? 0 : 3) << c.what;
    }
}

TEST_F(Batch, Steim1ChecksTheChannelFilesItWrites) {
    const QStringList sources = {Source(1), Source(2)};
    // Source 1: its channel files exist; source 2: only the plain name, which is never written.
    QString channelFile;
    MakeChannelFileName(channelFile, dir + "00170001.mseed", 1);
    WriteFile(channelFile, {'o'});
    WriteFile(dir + "00170002.mseed", {'o'});
    replies = {app::oaYes};
    TMSeedConvertModel m(dir, bsQdb, bfMiniSeedSteim1);
    m.Convert(sources, {}, {}, Recording());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(channelFile)) << asked[0].toStdString();
    EXPECT_EQ(calls, QStringList({"00170001.qdb -> 00170001.mseed", "00170002.qdb -> 00170002.mseed"}));
}

TEST_F(Batch, StopLetsTheCurrentFileFinish) {
    QStringList sources;
    for (int i = 1; i <= 10; ++i) sources << Source(i);
    bool stop = false;
    TBatchConverters c = Recording();
    auto write = c.dat;
    c.dat = [&](const QString& s, const QString& d) {
        stop = true;  // pressed while the first file converts
        return write(s, d);
    };
    QList<int> done;
    const TBatchResult r = TMSeedConvertModel(dir, bsQdb, bfDat).Convert(sources, [&] { return stop; },
                                                                         [&](int i) { done << i; }, c);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(r.Converted, 1);
    EXPECT_EQ(done, QList<int>({0}));
    EXPECT_EQ(calls, QStringList({"00170001.qdb -> 00170001.dat"}));
}

TEST_F(Batch, DatOfTheRealExport) {
    const QStringList sources = {Source(4)};
    const TBatchResult r = TMSeedConvertModel(dir, bsQdb, bfDat).Convert(sources, {}, {});
    EXPECT_EQ(r.Converted, 1);
    const QList<QByteArray> lines = ReadFile(dir + "00170004.dat").split('\n');
    ASSERT_GE(lines.size(), 43);  // 39 header lines, the title, three samples, the last end
    EXPECT_TRUE(lines[39].startsWith("Samples\t")) << lines[39].toStdString();
    EXPECT_TRUE(lines[42].startsWith("00000002\t")) << lines[42].toStdString();
}
