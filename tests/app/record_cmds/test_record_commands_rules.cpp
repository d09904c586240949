#include "app/record_commands_rules.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../../records/convert_fixture.h"
#include "../../records/settings_scope.h"
#include "settings/settings_overwrite.h"

using namespace app;
using namespace rectest;

namespace {

float GetF(const QByteArray& b, qsizetype at) {
    const int32_t v = Get32(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
int Get16(const QByteArray& b, qsizetype at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}

TEST(RecordCommandRules, ProposedNames) {
    const std::tuple<const char*, TRecordOp, const char*> cases[] = {
        {"/d/a.qdb", TRecordOp::Integrate, "a_int.qdb"},           {"/d/a.QDB", TRecordOp::Differentiate, "a_diff.QDB"},
        {"/d/b.zdb", TRecordOp::Differentiate, "b.qdb"},           {"/d/c.cdb", TRecordOp::RemoveMean, "c.qdb"},
        {"/d/d.qdb", TRecordOp::RemoveMean, "d_mean.qdb"},         {"/d/e.mseed", TRecordOp::Integrate, "e.qdb"},
        {"/d.x/a.zdb.qdb", TRecordOp::Integrate, "a.zdb_int.qdb"},
    };
    for (const auto& [name, op, want] : cases)
        EXPECT_EQ(ProposedOutputName(QString::fromLatin1(name), op), QString::fromLatin1(want)) << name;
}

TEST(RecordCommandRules, SensorsWrittenIntoHeaderKeepTheSamples) {
    const QString dir = FreshDir(QStringLiteral("cmd-sensors"));
    const Channels ch{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    records::TQDBHeader h = MakeHeader(1, 3, 3);
    h.SenType = 2;
    h.SenScale = 7.0f;
    WriteQdb(dir + "s.qdb", h, ch);
    const QByteArray before = ReadFile(dir + "s.qdb");

    records::TQDBHeader read;
    ASSERT_GT(records::ReadFileHeader(dir + "s.qdb", read), 0);
    EXPECT_EQ(HeaderSensorTypes(read), (records::TSensorTypes{2, 2, 2, 2, 2, 2, 2, 2}));  // the common type
    SetHeaderSensors(read, {1, 2, 3, 0, 0, 0, 0, 2}, {2, 3, 4, 5, 6, 7, 8, 9});
    WriteRecordHeader(dir + "s.qdb", read);

    const QByteArray after = ReadFile(dir + "s.qdb");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Get16(after, 90), 0);
    EXPECT_EQ(GetF(after, 92), 0.0f);
    EXPECT_EQ(Get16(after, 162), 0x8009);  // 1, 2, (3 counts 0), ..., 2 on channel 7
    const float scales[8] = {2, 3, 4, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetF(after, 130 + 4 * i), scales[i]) << i;
    EXPECT_EQ(after.mid(256), before.mid(256));
    EXPECT_EQ(after.left(90), before.left(90));

    ClearHeaderSensors(read);
    WriteRecordHeader(dir + "s.qdb", read);
    const QByteArray cleared = ReadFile(dir + "s.qdb");
    EXPECT_EQ(Get16(cleared, 162), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetF(cleared, 130 + 4 * i), 0.0f);
}

TEST(RecordCommandRules, CoordinatesWrittenIntoZdbHeader) {
    const QString dir = FreshDir(QStringLiteral("cmd-coords"));
    const Channels ch{{10, -20, 30, -40}};
    WriteZdb(dir + "c.zdb", MakeHeader(1, 1, 4), ch);
    const QByteArray before = ReadFile(dir + "c.zdb");
    records::TQDBHeader h;
    ASSERT_GT(records::ReadFileHeader(dir + "c.zdb", h), 0);
    SetHeaderCoords(h, 45.0, -90.0, 123.5, QStringLiteral("AB12X"));
    WriteRecordHeader(dir + "c.zdb", h);
    const QByteArray after = ReadFile(dir + "c.zdb");
    EXPECT_FLOAT_EQ(GetF(after, 96), 0.78539816f);   // pi/4
    EXPECT_FLOAT_EQ(GetF(after, 100), -1.5707963f);  // -pi/2
    EXPECT_EQ(after.mid(104, 4), QByteArray("AB12"));
    EXPECT_EQ(GetF(after, 108), 123.5f);
    EXPECT_EQ(after.mid(256), before.mid(256));
    EXPECT_EQ(HeaderPointCode(h), QStringLiteral("AB12"));

    ClearHeaderCoords(h);
    WriteRecordHeader(dir + "c.zdb", h);
    const QByteArray cleared = ReadFile(dir + "c.zdb");
    EXPECT_EQ(cleared.mid(96, 16), QByteArray(16, '\0'));
}

TEST(RecordCommandRules, ConvertsTheFolderSubtree) {
    SettingsScope settings([](TGlbValues& v) { v.Overwrite = 0; });
    const QString root = FreshDir(QStringLiteral("cmd-tree"));
    QDir().mkpath(root + "sub/deep");
    const Channels ch{{1, 2, 3}, {-4, -5, -6}};
    WriteZdb(root + "00170001.zdb", MakeHeader(1, 2, 3), ch);
    WriteZdb(root + "sub/00170002.ZDB", MakeHeader(1, 2, 3), ch);
    WriteZdb(root + "sub/deep/00170003.zdb", MakeHeader(1, 2, 3), ch);
    WriteZdb(root + "sub/deep/00170004.cdb", MakeHeader(1, 2, 3), ch);  // the tree converts ZDB only
    WriteQdb(root + "keep.qdb", MakeHeader(1, 2, 3), ch);

    EXPECT_EQ(SubtreeFolders(root), (QStringList{root, root + "sub/", root + "sub/deep/"}));
    int answer = oaYes;
    const TConvertTally t = ConvertSubtree(root, answer);
    EXPECT_EQ(t.Converted, 3);
    EXPECT_FALSE(t.Cancelled);
    EXPECT_EQ(FilesIn(root), (QStringList{"00170001.qdb", "keep.qdb"}));
    EXPECT_EQ(FilesIn(root + "sub"), QStringList{"00170002.qdb"});
    EXPECT_EQ(FilesIn(root + "sub/deep"), (QStringList{"00170003.qdb", "00170004.cdb"}));
    const QByteArray q = ReadFile(root + "sub/deep/00170003.qdb");
    EXPECT_EQ(QdbCounts(q, 0), ch[0]);
    EXPECT_EQ(QdbCounts(q, 1), ch[1]);
}

TEST(RecordCommandRules, CancelStopsTheSelection) {
    SettingsScope settings([](TGlbValues& v) { v.Overwrite = 0; });
    const QString dir = FreshDir(QStringLiteral("cmd-cancel"));
    const Channels ch{{1, 2}};
    WriteZdb(dir + "00170001.zdb", MakeHeader(1, 1, 2), ch);
    WriteZdb(dir + "00170002.zdb", MakeHeader(1, 1, 2), ch);
    WriteZdb(dir + "00170003.zdb", MakeHeader(1, 1, 2), ch);
    WriteFile(dir + "00170002.qdb", {'o', 'l', 'd'});
    SetOverwriteQuestion([](const QString&) { return int{oaCancel}; });
    int answer = oaYes;
    const TConvertTally t = ConvertFiles(dir, {"00170001.zdb", "notes.txt", "00170002.zdb", "00170003.zdb"}, answer);
    SetOverwriteQuestion({});
    EXPECT_EQ(t.Converted, 1);
    EXPECT_TRUE(t.Cancelled);
    EXPECT_EQ(FilesIn(dir), (QStringList{"00170001.qdb", "00170002.qdb", "00170002.zdb", "00170003.zdb"}));
    EXPECT_EQ(ReadFile(dir + "00170002.qdb"), QByteArray("old"));
}

TEST(RecordCommandRules, ParameterFileGoesToEveryRecorderWithoutOverwriting) {
    const QString dir = FreshDir(QStringLiteral("cmd-param"));
    WriteFile(dir + "new.cfg", {'n', 'e', 'w'});
    QDir().mkpath(dir + "st12");
    WriteFile(dir + "st12/SYSTEM00012.cfg", {'o', 'l', 'd'});
    const QStringList made =
        DistributeParamFile(dir + "new.cfg", {7, 12}, [&](int r) { return dir + "st" + QString::number(r); });
    EXPECT_EQ(made, QStringList{dir + "st7/SYSTEM00007.cfg"});
    EXPECT_EQ(ReadFile(dir + "st7/SYSTEM00007.cfg"), QByteArray("new"));
    EXPECT_EQ(ReadFile(dir + "st12/SYSTEM00012.cfg"), QByteArray("old"));
}

}  // namespace

namespace {

TEST(RecordCommandRules, DifferentiateAndRemoveMeanIntoNewQdbFiles) {
    SettingsScope settings([](TGlbValues& v) { v.UseVelAksSensors = false; });
    const QString dir = FreshDir(QStringLiteral("cmd-process"));
    WriteZdb(dir + "b.zdb", MakeHeader(1, 1, 4), Channels{{0, 10, 30, 60}});
    const QByteArray source = ReadFile(dir + "b.zdb");
    const auto none = IntDiffSensors(MakeHeader(1, 1, 4), false, {});
    ASSERT_TRUE(none.has_value());
    const QString diff = dir + ProposedOutputName(dir + "b.zdb", TRecordOp::Differentiate);
    ASSERT_TRUE(RunRecordOp(dir + "b.zdb", diff, TRecordOp::Differentiate, *none));
    // (x[i] - x[i-1]) x 100 Hz, from 0 before the first sample.
    EXPECT_EQ(QdbCounts(ReadFile(diff), 0), (std::vector<int32_t>{0, 1000, 2000, 3000}));
    EXPECT_EQ(ReadFile(dir + "b.zdb"), source);

    WriteQdb(dir + "a.qdb", MakeHeader(1, 2, 4), Channels{{1, 2, 3, 6}, {10, 10, 10, 10}});
    const QString mean = dir + ProposedOutputName(dir + "a.qdb", TRecordOp::RemoveMean);
    ASSERT_TRUE(RunRecordOp(dir + "a.qdb", mean, TRecordOp::RemoveMean, *none));
    EXPECT_EQ(mean, dir + "a_mean.qdb");
    const QByteArray m = ReadFile(mean);
    EXPECT_EQ(QdbCounts(m, 0), (std::vector<int32_t>{-2, -1, 0, 3}));
    EXPECT_EQ(QdbCounts(m, 1), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(FilesIn(dir), (QStringList{"a.qdb", "a_mean.qdb", "b.qdb", "b.zdb"}));
}

TEST(RecordCommandRules, SensorTypesForIntegration) {
    records::TQDBHeader h = MakeHeader(1, 3, 4);
    h.SenScales = {5, 6, 7, 8, 0, 0, 0, 0};
    int asked = 0;
    TSensorAsk ask = [&](int recorder, int channels, int processing, records::TSensorTypes& t,
                         records::TSensorScales& s) {
        ++asked;
        EXPECT_EQ(recorder, 17);
        EXPECT_EQ(channels, 3);
        EXPECT_EQ(processing, 0);
        EXPECT_EQ(s, (records::TSensorScales{5, 6, 7, 0, 0, 0, 0, 0}));
        t = {1, 1, 2, 0, 0, 0, 0, 0};
        s[0] = 9;
        return 6;
    };
    // No velocity or acceleration channel: the dialog decides.
    auto s = IntDiffSensors(h, true, ask);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s->Types, (records::TSensorTypes{1, 1, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s->Scales[0], 9.0f);
    // Its Cancel ends the command.
    EXPECT_FALSE(IntDiffSensors(h, true, [](int, int, int, records::TSensorTypes&, records::TSensorScales&) {
                     return 2;
                 }).has_value());
    // Types in the header: used as they are, scales 0, no question.
    h.SenWord = 0x0006;  // channel 0 acceleration, channel 1 velocity
    s = IntDiffSensors(h, true, ask);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s->Types, (records::TSensorTypes{2, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s->Scales, records::TSensorScales{});
    // Sensors not in use: all 0.
    s = IntDiffSensors(h, false, ask);
    EXPECT_EQ(s->Types, records::TSensorTypes{});
}

}  // namespace

namespace {

TEST(RecordCommandRules, SensorFileSubItems) {
    const std::vector<std::pair<QString, int>> pages{{"SSR 12", 12}, {"SSR 12", 12},       {"Common", 0},
                                                     {"SCD", 65500}, {"SSR 65499", 65499}, {"SSR 7", 7}};
    const auto items = NewSensorFileItems({QStringLiteral("SSR 7")}, pages);
    EXPECT_EQ(items, (std::vector<std::pair<QString, int>>{{"SSR 12", 12}, {"SSR 65499", 65499}}));
}

}  // namespace
