#include "app/record_commands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstring>

#include "../../records/convert_fixture.h"
#include "../../records/settings_scope.h"
#include "tests/support/modal_answer.h"
#include "tests/support/qt_app_env.h"

using namespace app;
using namespace rectest;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();

// Presses button on the next message box as soon as it is up; its text lands in seen.
void Answer(QMessageBox::StandardButton button, QStringList& seen) {
    testsupport::WhenModal<QMessageBox>([button, &seen](QMessageBox* box) {
        seen << box->text();
        box->button(button)->click();
    });
}

float GetF(const QByteArray& b, qsizetype at) {
    const int32_t v = Get32(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

struct Panel {
    TRecordCommandServices Make() {
        TRecordCommandServices s;
        s.rebuildList = [this] { ++rebuilt; };
        s.suspendMonitor = [this](bool on) { monitor << on; };
        return s;
    }
    int rebuilt = 0;
    QList<bool> monitor;
};

TEST(RecordCommands, SensorsAddWithYesToAllWritesEveryHeader) {
    const QString dir = FreshDir(QStringLiteral("gui-sensors"));
    WriteQdb(dir + "a.qdb", MakeHeader(1, 2, 3), Channels{{1, 2, 3}, {4, 5, 6}});
    WriteZdb(dir + "b.zdb", MakeHeader(1, 1, 3), Channels{{7, 8, 9}});
    Panel panel;
    TRecordCommandServices s = panel.Make();
    int asked = 0;
    s.sensorDialog = [&](int recorder, int channels, int, int32_t* types, float* scales, int* set, bool all) {
        ++asked;
        EXPECT_EQ(recorder, 17);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(set, nullptr);
        EXPECT_TRUE(all);
        types[0] = 1;
        types[1] = 2;
        scales[0] = 3.5f;
        scales[1] = 4.5f;
        return 10;
    };
    auto commands = MakeRecordCommands(nullptr, s);
    commands.at("mmPCFileSensorsAdd")({dir + "a.qdb", dir + "notes.txt", dir + "b.zdb"}, dir);
    EXPECT_EQ(asked, 1);
    const QByteArray a = ReadFile(dir + "a.qdb"), b = ReadFile(dir + "b.zdb");
    EXPECT_EQ(static_cast<uint8_t>(a[162]), 0x09);  // 1 on channel 0, 2 on channel 1
    EXPECT_EQ(GetF(a, 130), 3.5f);
    EXPECT_EQ(GetF(a, 134), 4.5f);
    EXPECT_EQ(static_cast<uint8_t>(b[162]), 0x09);
    EXPECT_EQ(GetF(b, 130), 3.5f);
    EXPECT_EQ(GetF(b, 134), 0.0f);  // beyond b's one channel
    EXPECT_EQ(QdbCounts(a, 1), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_GE(panel.rebuilt, 1);
    EXPECT_EQ(panel.monitor, (QList<bool>{true, false}));
}

TEST(RecordCommands, RemoveAsksBeforeWriting) {
    const QString dir = FreshDir(QStringLiteral("gui-remove"));
    records::TQDBHeader h = MakeHeader(1, 1, 2);
    h.Latitude = 0.5f;
    h.PointCode = {'P', '1', '\0', '\0'};
    h.SenWord = 0x0001;
    WriteQdb(dir + "a.qdb", h, Channels{{1, 2}});
    const QByteArray before = ReadFile(dir + "a.qdb");
    Panel panel;
    auto commands = MakeRecordCommands(nullptr, panel.Make());
    QStringList seen;
    Answer(QMessageBox::No, seen);
    commands.at("mmPCFileCoordsDel")({dir + "a.qdb"}, dir);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Remove the coordinates from the headers of the selected files (1)?")});
    EXPECT_EQ(ReadFile(dir + "a.qdb"), before);
    EXPECT_EQ(panel.rebuilt, 0);

    Answer(QMessageBox::Yes, seen);
    commands.at("mmPCFileCoordsDel")({dir + "a.qdb"}, dir);
    QByteArray after = ReadFile(dir + "a.qdb");
    EXPECT_EQ(after.mid(96, 16), QByteArray(16, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(after[162]), 0x01);  // the sensors stay

    Answer(QMessageBox::Yes, seen);
    commands.at("mmPCFileSensorsDel")({dir + "a.qdb"}, dir);
    after = ReadFile(dir + "a.qdb");
    EXPECT_EQ(static_cast<uint8_t>(after[162]), 0x00);
    EXPECT_EQ(after.mid(256), before.mid(256));
    EXPECT_EQ(panel.rebuilt, 2);
}

TEST(RecordCommands, DifferentiateOffersTheQdbNameBesideTheSource) {
    SettingsScope settings([](TGlbValues& v) { v.UseVelAksSensors = false; });
    const QString dir = FreshDir(QStringLiteral("gui-diff"));
    WriteZdb(dir + "b.zdb", MakeHeader(1, 1, 3), Channels{{5, 5, 8}});
    Panel panel;
    TRecordCommandServices s = panel.Make();
    QString offeredFolder, offeredName;
    s.chooseSaveName = [&](const QString& folder, const QString& proposed) {
        offeredFolder = folder;
        offeredName = proposed;
        return folder + proposed;
    };
    MakeRecordCommands(nullptr, s).at("mmPCFileDiff")({dir + "b.zdb"}, dir);
    EXPECT_EQ(offeredFolder, dir);
    EXPECT_EQ(offeredName, QStringLiteral("b.qdb"));
    EXPECT_EQ(QdbCounts(ReadFile(dir + "b.qdb"), 0), (std::vector<int32_t>{500, 0, 300}));
    EXPECT_EQ(panel.rebuilt, 1);
}

TEST(RecordCommands, FragmentationUsesTheSettingsLength) {
    SettingsScope settings([](TGlbValues& v) { v.FragmentLength = 10; });
    const QString dir = FreshDir(QStringLiteral("gui-fragment"));
    Channels ch(1, std::vector<int32_t>(150000));
    for (size_t i = 0; i < ch[0].size(); ++i) ch[0][i] = static_cast<int32_t>(i);
    WriteQdb(dir + "r.qdb", MakeHeader(1, 1, 150000), ch);
    Panel panel;
    TRecordCommandServices s = panel.Make();
    QList<bool> watchdog;
    s.longOperation = [&](bool on) { watchdog << on; };
    MakeRecordCommands(nullptr, s).at("mmPCFileZDBFragment")({dir + "r.qdb"}, dir);
    EXPECT_EQ(FilesIn(dir), (QStringList{"r.qdb", "r_000000.qdb", "r_000001.qdb", "r_000002.qdb"}));
    EXPECT_EQ(QdbCounts(ReadFile(dir + "r_000002.qdb"), 0).front(), 120000);
    EXPECT_EQ(watchdog, (QList<bool>{true, false}));
    EXPECT_EQ(panel.rebuilt, 1);
}

TEST(RecordCommands, CommonSensorFileIsTheExistingOneWhateverItsCase) {
    const QString data = FreshDir(QStringLiteral("gui-data"));
    SettingsScope settings([&](TGlbValues& v) { v.DataFolder = data; });
    WriteFile(data + "SENSOR.cfg", {'[', 'S', 'E', 'N', 'S', 'O', 'R', '_', 'N', 'U', 'M', ']', '\n', '4', '\n'});
    Panel panel;
    TRecordCommandServices s = panel.Make();
    int setSeen = -1, recorderSeen = -1;
    s.sensorDialog = [&](int recorder, int channels, int, int32_t* types, float*, int* set, bool) {
        recorderSeen = recorder;
        EXPECT_EQ(channels, 8);
        setSeen = set ? *set : -1;
        types[2] = 1;
        if (set)
            *set = 5;
        return 6;
    };
    auto commands = MakeRecordCommands(nullptr, s);
    commands.at("mmCreateCommonSensorFile")({}, QString());
    EXPECT_EQ(recorderSeen, 0);
    EXPECT_EQ(setSeen, 4);
    EXPECT_EQ(FilesIn(data), QStringList{"SENSOR.cfg"});
    EXPECT_TRUE(ReadFile(data + "SENSOR.cfg").contains("\r\n1\t1.0E+000\r\n"));
    EXPECT_TRUE(ReadFile(data + "SENSOR.cfg").endsWith("[SENSOR_NUM]\r\n5\r\n"));

    commands.at("mmCreateSensorFile")({QStringLiteral("12")}, QString());
    EXPECT_EQ(recorderSeen, 12);
    EXPECT_EQ(FilesIn(data), (QStringList{"SENSOR.cfg", "sensor00012.cfg"}));
}

TEST(RecordCommands, RepairGetsOnlyTheFilesWithoutHeader) {
    const QString dir = FreshDir(QStringLiteral("gui-repair"));
    WriteZdb(dir + "good.zdb", MakeHeader(1, 1, 4), Channels{{1, 2, 3, 4}});
    WriteZdb(dir + "cut.zdb", MakeHeader(1, 1, 4), Channels{{1, 2, 3, 4}}, 6);  // shorter than its header says
    WriteFile(dir + "notes.txt", {'x'});
    Panel panel;
    TRecordCommandServices s = panel.Make();
    QStringList handed;
    bool changed = false;
    s.repairDialog = [&](const QStringList& files) {
        handed = files;
        return changed;
    };
    auto commands = MakeRecordCommands(nullptr, s);
    commands.at("mmPCFileRepair")({dir + "good.zdb", dir + "cut.zdb", dir + "notes.txt"}, dir);
    EXPECT_EQ(handed, QStringList{dir + "cut.zdb"});
    EXPECT_EQ(panel.rebuilt, 0);
    changed = true;
    commands.at("mmPCFileRepair")({dir + "cut.zdb"}, dir);
    EXPECT_EQ(panel.rebuilt, 1);
}

TEST(RecordCommands, CoordinatesOnlyForTheFilesAnsweredYes) {
    const QString dir = FreshDir(QStringLiteral("gui-coords"));
    records::TQDBHeader h = MakeHeader(1, 1, 2);
    h.PointCode = {'P', '7', '\0', '\0'};
    WriteQdb(dir + "a.qdb", h, Channels{{1, 2}});
    WriteQdb(dir + "b.qdb", h, Channels{{3, 4}});
    const QByteArray b = ReadFile(dir + "b.qdb");
    Panel panel;
    TRecordCommandServices s = panel.Make();
    QStringList seen;
    s.coordsDialog = [&](const QString& recorder, const QString& point, bool all, TCoordEntry& e) {
        seen << recorder + "/" + point;
        EXPECT_TRUE(all);
        e.LatitudeDeg = 90;
        e.LongitudeDeg = 180;
        e.Altitude = -5;
        e.PointCode = QStringLiteral("Q1");
        return seen.size() == 1 ? 6 : 7;
    };
    MakeRecordCommands(nullptr, s).at("mmPCFileCoordsAdd")({dir + "a.qdb", dir + "b.qdb"}, dir);
    EXPECT_EQ(seen, (QStringList{"17/P7", "17/P7"}));
    const QByteArray a = ReadFile(dir + "a.qdb");
    EXPECT_FLOAT_EQ(GetF(a, 96), 1.5707963f);
    EXPECT_FLOAT_EQ(GetF(a, 100), 3.1415927f);
    EXPECT_EQ(a.mid(104, 4), QByteArray("Q1\0\0", 4));
    EXPECT_EQ(GetF(a, 108), -5.0f);
    EXPECT_EQ(ReadFile(dir + "b.qdb"), b);
}

// Cancel ends the round: what was answered before it is still written, nothing after it is asked.
TEST(RecordCommands, CoordinatesCancelKeepsTheEarlierAnswers) {
    const QString dir = FreshDir(QStringLiteral("gui-coords-cancel"));
    const records::TQDBHeader h = MakeHeader(1, 1, 2);
    for (const char* n : {"a.qdb", "b.qdb", "c.qdb"})
        WriteQdb(dir + n, h, Channels{{1, 2}});
    const QByteArray before = ReadFile(dir + "b.qdb");
    Panel panel;
    TRecordCommandServices s = panel.Make();
    int asked = 0;
    s.coordsDialog = [&](const QString&, const QString&, bool, TCoordEntry& e) {
        e.LatitudeDeg = 90;
        e.PointCode = QStringLiteral("Q1");
        return ++asked == 1 ? 1 : 2;  // OK, then Cancel
    };
    MakeRecordCommands(nullptr, s).at("mmPCFileCoordsAdd")({dir + "a.qdb", dir + "b.qdb", dir + "c.qdb"}, dir);
    EXPECT_EQ(asked, 2);
    const QByteArray a = ReadFile(dir + "a.qdb");
    EXPECT_FLOAT_EQ(GetF(a, 96), 1.5707963f);
    EXPECT_EQ(a.mid(104, 4), QByteArray("Q1\0\0", 4));
    EXPECT_EQ(ReadFile(dir + "b.qdb"), before);
    EXPECT_EQ(ReadFile(dir + "c.qdb"), before);
}

TEST(RecordCommands, ParameterFileWithoutGroupsStaysWhereItWasSaved) {
    const QString dir = FreshDir(QStringLiteral("gui-param"));
    SettingsScope settings([](TGlbValues&) {});
    Panel panel;
    TRecordCommandServices s = panel.Make();
    int opened = 0, folders = 0;
    s.paramFileDialog = [&](QString& saved) {
        ++opened;
        saved = dir + "SYSTEM.cfg";
        WriteFile(saved, {'p'});
        return true;
    };
    s.stationFolder = [&](int) {
        ++folders;
        return dir + "st";
    };
    MakeRecordCommands(nullptr, s).at("mmCreateConfigFile")({}, dir);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(folders, 0);
    EXPECT_EQ(FilesIn(dir), QStringList{"SYSTEM.cfg"});
}

TEST(RecordCommands, ConvertTurnsTheSelectedZdbFilesIntoQdb) {
    SettingsScope settings([](TGlbValues& v) { v.Overwrite = 0; });
    const QString dir = FreshDir(QStringLiteral("gui-convert"));
    const Channels ch{{3, -3}, {100, 200}};
    WriteZdb(dir + "00170001.zdb", MakeHeader(1, 2, 2), ch);
    WriteZdb(dir + "00170002.cdb", MakeHeader(1, 2, 2), ch);
    WriteZdb(dir + "00170003.zdb", MakeHeader(1, 2, 2), ch);  // not selected
    Panel panel;
    MakeRecordCommands(nullptr, panel.Make())
        .at("mmPCFileConvert")({dir + "00170001.zdb", dir + "00170002.cdb"}, dir);
    EXPECT_EQ(FilesIn(dir), (QStringList{"00170001.qdb", "00170002.qdb", "00170003.zdb"}));
    EXPECT_EQ(QdbCounts(ReadFile(dir + "00170002.qdb"), 1), ch[1]);
    EXPECT_EQ(panel.rebuilt, 1);
    EXPECT_EQ(panel.monitor, (QList<bool>{true, false}));
}

TEST(RecordCommands, MissingWindowIsSaidNotSkipped) {
    Panel panel;
    auto commands = MakeRecordCommands(nullptr, panel.Make());
    QStringList seen;
    Answer(QMessageBox::Ok, seen);
    commands.at("mmPCFileCSSConvert")({}, QStringLiteral("/tmp/"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("This command is not available in this build")});
    for (const char* name :
         {"mmPCFileConvert", "pmPCFileConvertTree", "mmPCFileInt", "mmPCFileDiff", "mmPCFileDelMean", "mmPCFileRepair",
          "mmPCFileAnalize", "mmPCFileAdvanced", "mmPCFileSensorsAdd", "mmPCFileSensorsDel", "mmPCFileCoordsAdd",
          "mmPCFileCoordsDel", "mmCreateConfigFile", "mmPCFileSeedFloatConvert", "mmPCFileSeedSTEIM1Convert",
          "mmPCFileDatConvert", "mmPCFileZDBFragment", "mmCreateCommonSensorFile", "mmCreateSensorFile"})
        EXPECT_EQ(commands.count(QString::fromLatin1(name)), 1u) << name;
}

}  // namespace
