// The overwrite rule as the automatic conversion after a download applies it, and the
// ZDB-to-QDB conversion beside the source.

#include <gtest/gtest.h>

#include "convert_fixture.h"
#include "core/progress_queue.h"
#include "records/auto_convert.h"
#include "records/convert_hooks.h"
#include "records/record_convert.h"
#include "settings/settings_overwrite.h"
#include "settings_scope.h"

using namespace records;
using namespace rectest;
using app::TGlbValues;

namespace {

class AutoConvert : public ::testing::Test {
protected:
    void SetUp() override {
        SetAutoConvertAnswer(app::oaNone);
        app::SetOverwriteQuestion([this](const QString& text) {
            asked << text;
            return reply;
        });
        dir = FreshDir("auto");
    }
    void TearDown() override {
        app::SetOverwriteQuestion({});
        SetMiniSeedHooks({});
        SetAutoConvertAnswer(app::oaNone);
    }
    // A ZDB record of recorder 17 named so that its outputs keep the name.
    QString Zdb(const QString& name) {
        WriteZdb(dir + name, MakeHeader(1, 2, 0), {{1, 2, 3}, {4, 5, 6}});
        return dir + name;
    }
    static bool Run(const QString& file, bool overwriteAll = false) {
        return DoAutoConvert(file, MakeAutoConvertItem(overwriteAll));
    }
    QString dir;
    QStringList asked;
    int reply = app::oaNo;
};

}  // namespace

TEST_F(AutoConvert, ToQdbConvertsAFreeTargetAndDeletesTheSource) {
    SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 1; });
    const QString src = Zdb("00170001.zdb");
    EXPECT_TRUE(Run(src));
    EXPECT_EQ(FilesIn(dir), QStringList({"00170001.qdb"}));
    EXPECT_EQ(QdbCounts(ReadFile(dir + "00170001.qdb"), 1), std::vector<int32_t>({4, 5, 6}));
    EXPECT_TRUE(asked.isEmpty());
    // A QDB file is left alone by this kind.
    EXPECT_TRUE(Run(dir + "00170001.qdb"));
    EXPECT_EQ(FilesIn(dir), QStringList({"00170001.qdb"}));
}

TEST_F(AutoConvert, RememberedNoNeitherAsksNorConverts) {
    SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 1; });
    SetAutoConvertAnswer(app::oaNo);
    const QString src = Zdb("00170002.zdb");
    EXPECT_TRUE(Run(src));
    EXPECT_EQ(FilesIn(dir), QStringList({"00170002.zdb"}));
    EXPECT_TRUE(asked.isEmpty());
    // A download whose user chose to overwrite all converts all the same, and leaves the
    // remembered answer as it was.
    EXPECT_TRUE(Run(src, true));
    EXPECT_EQ(FilesIn(dir), QStringList({"00170002.qdb"}));
    EXPECT_EQ(AutoConvertAnswer(), app::oaNo);
}

TEST_F(AutoConvert, NoToAllOnADatTargetSkipsTheRestOfTheRun) {
    SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 4; });
    const QString a = Zdb("00170003.zdb"), b = Zdb("00170004.zdb");
    WriteFile(dir + "00170003.dat", {'o', 'l', 'd'});
    reply = app::oaNoToAll;
    EXPECT_TRUE(Run(a));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(AutoConvertAnswer(), app::oaNoToAll);
    EXPECT_TRUE(Run(b));  // free target, but the run said No to all
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(FilesIn(dir), QStringList({"00170003.dat", "00170003.zdb", "00170004.zdb"}));
    EXPECT_EQ(ReadFile(dir + "00170003.dat"), QByteArray("old"));
    EXPECT_TRUE(Run(b, true));
    EXPECT_TRUE(FilesIn(dir).contains("00170004.dat"));
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(AutoConvert, OverwriteRuleTable) {
    struct Case {
        int rule;             // the settings' "Overwrite"
        int before, reply;    // remembered answer, the question's answer
        const char* target;   // "" : skipped
        int questions;
    };
    const Case cases[] = {
        {2, app::oaNone, app::oaNo, "00170005#002.dat", 0},  // rename past the taken numbers
        {1, app::oaNone, app::oaNo, "00170005.dat", 0},      // overwrite
        {0, app::oaYesToAll, app::oaNo, "00170005.dat", 0},  // already answered for all
        {0, app::oaNone, app::oaYes, "00170005.dat", 1},
        {0, app::oaNone, app::oaNo, "", 1},
        {0, app::oaNone, app::oaCancel, "", 1},
    };
    for (const Case& c : cases) {
        dir = FreshDir("auto-rule");
        SettingsScope s([&](TGlbValues& v) {
            v.ZDBAutoConvert = 4;
            v.Overwrite = c.rule;
        });
        const QString src = Zdb("00170005.zdb");
        WriteFile(dir + "00170005.dat", {'o', 'l', 'd'});
        WriteFile(dir + "00170005#001.dat", {'o', 'l', 'd'});
        SetAutoConvertAnswer(c.before);
        reply = c.reply;
        asked.clear();
        Run(src);
        EXPECT_EQ(asked.size(), c.questions) << c.rule << " " << c.reply;
        QStringList changed;
        for (const QString& f : FilesIn(dir))
            if (f.endsWith(".dat") && ReadFile(dir + f) != QByteArray("old")) changed << f;
        EXPECT_EQ(changed, *c.target ? QStringList({c.target}) : QStringList()) << c.rule << " " << c.reply;
    }
    // Without settings the rule counts as 0: ask (and the question names the file on a line of its own).
    int answer = app::oaNone;
    reply = app::oaNo;
    asked.clear();
    EXPECT_EQ(app::ResolveOverwrite(dir + "00170005.dat", answer), "");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "File \r\n" + dir + "00170005.dat\r\n exists. Overwrite?");
    // Renaming strips the final extension only.
    WriteFile(dir + "rec.zdb.zdb", {'x'});
    SettingsScope s([](TGlbValues& v) { v.Overwrite = 2; });
    EXPECT_EQ(app::ResolveOverwrite(dir + "rec.zdb.zdb", answer), dir + "rec.zdb#001.zdb");
}

TEST_F(AutoConvert, AFailedConversionKeepsTheSourceAndSaysWhy) {
    SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 1; });
    WriteFile(dir + "00170006.zdb", HeaderFile(MakeHeader(7, 1, 10), 600));  // no item size
    Messages m;
    EXPECT_TRUE(Run(dir + "00170006.zdb"));
    EXPECT_EQ(FilesIn(dir), QStringList({"00170006.zdb"}));
    ASSERT_EQ(m.errors.size(), 1);
    EXPECT_TRUE(m.errors[0].contains("data type 7")) << m.errors[0].toStdString();
}

TEST_F(AutoConvert, MiniSeedKindsGoThroughTheInstalledWriters) {
    const QString src = Zdb("00170007.zdb");
    {
        SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 2; });
        Messages m;
        EXPECT_TRUE(Run(src));
        ASSERT_EQ(m.errors.size(), 1);
        EXPECT_TRUE(m.errors[0].contains("miniSEED float")) << m.errors[0].toStdString();
    }
    QStringList calls;
    SetMiniSeedHooks({.OpenForReading = {},
                      .ConvertFloat = [&](const QString& a, const QString& b) { calls << "float " + a + " " + b; return true; },
                      .ConvertSteim1 = [&](const QString& a, const QString& b) { calls << "steim1 " + a + " " + b; return true; }});
    {
        SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 2; });
        EXPECT_TRUE(Run(src));
    }
    // STEIM1: the channel files that will be written are the ones the rule looks at.
    {
        SettingsScope s([](TGlbValues& v) {
            v.ZDBAutoConvert = 3;
            v.Overwrite = 2;
        });
        WriteFile(dir + "00170007_2.mseed", {'o'});
        EXPECT_TRUE(Run(src));
    }
    {
        SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 3; });
        reply = app::oaYes;
        EXPECT_TRUE(Run(src));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].contains(dir + "00170007_2.mseed"));
    }
    EXPECT_EQ(calls, QStringList({"float " + src + " " + dir + "00170007.mseed",
                                  "steim1 " + src + " " + dir + "00170007#001.mseed",
                                  "steim1 " + src + " " + dir + "00170007.mseed"}));
}

TEST_F(AutoConvert, QueuedDownloadsRunFromTheLoaderQueue) {
    SettingsScope s([](TGlbValues& v) { v.ZDBAutoConvert = 1; });
    core::TLoaderQueue queue;
    InstallAutoConvertQueue([&](const QString& f, core::TLoaderQueueItemPtr item) { queue.Add(f, std::move(item)); });
    SetAutoConvertAnswer(app::oaNoToAll);
    app::QueueAutoConvert(Zdb("00170008.zdb"), true);
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Tick(0, false), core::TLoaderQueue::TTick::Handled);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(FilesIn(dir), QStringList({"00170008.qdb"}));
    InstallAutoConvertQueue({});
}
