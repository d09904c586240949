#include "settings/sensor_file.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/fsize_limit.h"

using namespace app;

namespace {

QString FreshDir(const char* name) {
    const QString d = qEnvironmentVariable("ZELVO_TEST_TMP") + QStringLiteral("/sensor-") + QString::fromLatin1(name);
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    return d + QChar('/');
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ParseCase {
    const char* what;
    QStringList lines;
    std::array<int32_t, 8> types;
    std::array<float, 8> scales;
    int32_t set;
    int ignored;
};

// Each case worked by hand from the section repair and the line reading rules.
TEST(SensorFile, ReadsAndRepairsSections) {
    const std::array<float, 8> ones{1, 1, 1, 1, 1, 1, 1, 1};
    const ParseCase cases[] = {
        {"number section first",
         {"[SENSOR_NUM]", "3", "[CHANNELS]", "1\t2.5", "2\t0,5"},
         {1, 2, 0, 0, 0, 0, 0, 0},
         {2.5f, 0.5f, 1, 1, 1, 1, 1, 1},
         3,
         0},
        {"no headers at all", {"1\t10", "2\t20"}, {1, 2, 0, 0, 0, 0, 0, 0}, {10, 20, 1, 1, 1, 1, 1, 1}, 1, 0},
        {"channels only, first", {"[CHANNELS]", "1\t5"}, {1, 0, 0, 0, 0, 0, 0, 0}, {5, 1, 1, 1, 1, 1, 1, 1}, 1, 0},
        {"number header after channel lines",
         {"1\t5", "[SENSOR_NUM]", "7"},
         {1, 0, 0, 0, 0, 0, 0, 0},
         {5, 1, 1, 1, 1, 1, 1, 1},
         7,
         0},
        {"number header first, lines after its number",
         {"[SENSOR_NUM]", "4", "2\t3"},
         {2, 0, 0, 0, 0, 0, 0, 0},
         {3, 1, 1, 1, 1, 1, 1, 1},
         4,
         0},
        {"number header alone", {"[SENSOR_NUM]"}, {0, 0, 0, 0, 0, 0, 0, 0}, ones, 1, 0},
        {"blank lines, partial numbers, lower-case headers",
         {"[channels]", "", "  1\t2.5abc", "x", "   ", "2\t1e-1", "[sensor_num]", "", "9z"},
         {1, 0, 2, 0, 0, 0, 0, 0},
         {2.5f, 0, 0.1f, 1, 1, 1, 1, 1},
         9,
         0},
        {"number line without a number", {"[CHANNELS]", "[SENSOR_NUM]", "abc"}, {0, 0, 0, 0, 0, 0, 0, 0}, ones, 1, 0},
        {"ten channel lines",
         {"[CHANNELS]", "1\t1", "1\t2", "1\t3", "1\t4", "1\t5", "1\t6", "1\t7", "1\t8", "2\t9", "2\t10", "[SENSOR_NUM]",
          "5"},
         {1, 1, 1, 1, 1, 1, 1, 1},
         {1, 2, 3, 4, 5, 6, 7, 8},
         5,
         2},
        {"the default content", DefaultSensorFileLines(), {0, 0, 0, 0, 0, 0, 0, 0}, ones, 1, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TSensorFileRead r = ParseSensorFileLines(c.lines);
        EXPECT_EQ(r.Data.Types, c.types);
        EXPECT_EQ(r.Data.Scales, c.scales);
        EXPECT_EQ(r.Data.SetNumber, c.set);
        EXPECT_EQ(r.IgnoredLines.size(), c.ignored);
    }
}

TEST(SensorFile, ScaleTexts) {
    const std::pair<float, const char*> cases[] = {
        {1.0f, "1.0E+000"}, {1000.0f, "1000.00"},  {1000.5f, "1.0E+003"}, {0.0f, "0.00"},       {0.5f, "5.0E-001"},
        {1.5f, "1.50"},     {2500.0f, "2.5E+003"}, {-3.0f, "-3.0E+000"},  {1e-12f, "1.0E-012"}, {1.004f, "1.00"},
    };
    for (const auto& [scale, text] : cases) EXPECT_EQ(FormatSensorScale(scale), QString::fromLatin1(text)) << scale;
}

TEST(SensorFile, RecorderFromName) {
    const std::pair<const char*, int> cases[] = {
        {"SENSOR00012.cfg", 12},     {"SENSOR.cfg", 0},     {"/data/sensor.CFG", 0},    {"SENSORabc.cfg", -1},
        {"SENSOR00012.cfg.tmp", 12}, {"SENSOR.cfg.tmp", 0}, {"sensor65501.cfg", 65501}, {"SENSOR99999.cfg", -1},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(SensorFileRecorder(QString::fromLatin1(name)), number) << name;
    EXPECT_EQ(SensorFileName(0), QStringLiteral("sensor.cfg"));
    EXPECT_EQ(SensorFileName(12), QStringLiteral("sensor00012.cfg"));
}

TEST(SensorFile, RewritesInCanonicalForm) {
    const QString dir = FreshDir("canonical");
    const QString path = dir + QStringLiteral("SENSOR00012.cfg");
    Put(path, "\r\n[CHANNELS]\r\n1\t0,5\r\n\r\n2\t1000\r\n0\t1\r\n[SENSOR_NUM]\r\n\r\n42\r\n");
    int seenRecorder = -2, seenChannels = 0;
    TSensorFileData seen;
    const bool saved = EditSensorFile(path, [&](int recorder, int channels, TSensorFileData& d) {
        seenRecorder = recorder;
        seenChannels = channels;
        seen = d;
        d.Scales[7] = 2500.0f;
        return 6;
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(seenRecorder, 12);
    EXPECT_EQ(seenChannels, 8);
    EXPECT_EQ(seen.SetNumber, 42);
    EXPECT_EQ(seen.Types, (std::array<int32_t, 8>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Get(path),
              QByteArray("[CHANNELS]\r\n1\t5.0E-001\r\n2\t1000.00\r\n0\t1.0E+000\r\n0\t1.0E+000\r\n"
                         "0\t1.0E+000\r\n0\t1.0E+000\r\n0\t1.0E+000\r\n0\t2.5E+003\r\n[SENSOR_NUM]\r\n42\r\n"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left behind
}

TEST(SensorFile, OnlyYesWrites) {
    const QString dir = FreshDir("answers");
    const QString missing = dir + QStringLiteral("sensor.cfg");
    TSensorFileData seen;
    seen.SetNumber = 0;
    for (int answer : {2, 7, 9}) {
        EXPECT_FALSE(EditSensorFile(missing, [&](int, int, TSensorFileData& d) {
            seen = d;
            return answer;
        }));
        EXPECT_FALSE(QFile::exists(missing)) << answer;
    }
    EXPECT_EQ(seen.SetNumber, 1);  // the default content was offered
    EXPECT_EQ(seen.Scales[0], 1.0f);
    EXPECT_TRUE(EditSensorFile(missing, [](int, int, TSensorFileData&) { return 10; }));
    EXPECT_TRUE(Get(missing).startsWith("[CHANNELS]\r\n0\t1.0E+000\r\n"));

    const QString kept = dir + QStringLiteral("SENSOR00003.cfg");
    Put(kept, "[CHANNELS]\n1\t2,5\n");
    EXPECT_FALSE(EditSensorFile(kept, [](int, int, TSensorFileData& d) {
        d.Types.fill(2);
        return 2;
    }));
    EXPECT_EQ(Get(kept), QByteArray("[CHANNELS]\n1\t2,5\n"));
}

TEST(SensorFile, WriteFailureRaisesAndCreatesNothing) {
    const QString dir = FreshDir("fail");
    const QString path = dir + QStringLiteral("no-such-folder/sensor.cfg");
    EXPECT_THROW(WriteSensorFile(path, TSensorFileData{}), ESensorFileError);
    EXPECT_FALSE(QFile::exists(path));
    // A folder standing where the file should be cannot be read as one.
    QDir().mkpath(dir + QStringLiteral("sensor.cfg"));
    EXPECT_THROW(ReadSensorFile(dir + QStringLiteral("sensor.cfg")), ESensorFileError);
}

// The sensor file is written whole or not at all: with the disk unable to take its bytes
// (a 16-byte file-size limit; its one small write only reaches the buffer), the write
// raises and the old file stays as it was.
TEST(SensorFile, WriteFaultKeepsTheOldFile) {
    const QString dir = FreshDir("fsize");
    const QString path = dir + QStringLiteral("sensor.cfg");
    const QByteArray old("[CHANNELS]\r\n1\t2,5\r\n");
    Put(path, old);
    const std::string got = ztest::WithFileSizeLimit(16, [&]() -> std::string {
        try {
            WriteSensorFile(path, TSensorFileData{});
        } catch (const ESensorFileError& e) {
            return std::string(e.what()).find("sensor.cfg") == std::string::npos ? "no file name in " + std::string(e.what())
                                                                                  : std::string();
        }
        return "reported success";
    });
    EXPECT_EQ(got, "");
    EXPECT_EQ(Get(path), old);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"sensor.cfg"}));
}

TEST(SensorFile, FindsExistingNameInOtherCase) {
    const QString dir = FreshDir("case");
    Put(dir + QStringLiteral("SENSOR.cfg"), "[CHANNELS]\r\n2\t3\r\n");
    const QString found = FindFileIgnoringCase(dir, SensorFileName(0));
    EXPECT_EQ(found, dir + QStringLiteral("SENSOR.cfg"));
    ASSERT_TRUE(EditSensorFile(found, [](int, int, TSensorFileData& d) {
        EXPECT_EQ(d.Types[0], 2);
        return 6;
    }));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("SENSOR.cfg")});
    EXPECT_EQ(FindFileIgnoringCase(dir, QStringLiteral("sensor00007.cfg")), dir + QStringLiteral("sensor00007.cfg"));
}

}  // namespace
