// The channel converter: which output files the map and the dividers make, how the channels
// are shaped, and what the written QDB files hold when read back by the record reader.

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <numeric>

#include "convert_fixture.h"
#include "core/arr_classes.h"
#include "core/lang.h"
#include "platform/registry.h"
#include "records/channel_convert.h"
#include "records/qdb_time.h"
#include "records/zdb_file.h"
#include "settings_scope.h"

using namespace records;
using namespace rectest;

namespace {

std::vector<double> Values(const QString& path, int ch) {
    TQDBFile f(path, fmOpenRead);
    core::TArr_r_d a(static_cast<size_t>(f.Header().Length));
    f.ReadChannel(&a, ch, false, 0);
    const double* v = static_cast<const double*>(a.Data());
    return {v, v + a.GetCount()};
}

// One count of the channel in physical units.
double Factor(const TQDBHeader& h, int ch) {
    bool converted = false;
    return GetChannelAmpFactor(false, h, ch, converted);
}

Channels Ramp(int channels, int samples) {
    Channels c(static_cast<size_t>(channels));
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < samples; ++i) c[static_cast<size_t>(k)].push_back((k + 1) * 1000 + i * (k + 1));
    return c;
}

TChannelConvModel ModelOf(const QString& path) {
    TQDBHeader h;
    ReadFileHeader(path, h);
    TChannelConvModel m;
    m.SetSources({{path, h}});
    return m;
}

std::vector<std::vector<int32_t>> DestChannels(const TChannelConvModel& m) {
    std::vector<std::vector<int32_t>> out;
    for (const auto& [name, d] : m.Destinations())
        out.emplace_back(d.Channels.begin(), d.Channels.begin() + d.ChannelCount());
    return out;
}

class ChannelConv : public ::testing::Test {
protected:
    void SetUp() override { SettingsScope::ClearStore(); }
    void TearDown() override { SettingsScope::ClearStore(); }
};

}  // namespace

TEST_F(ChannelConv, DividersAndTheMapDecideTheOutputFiles) {
    const QString dir = FreshDir("cconv-split");
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 3, 0), Ramp(3, 4));
    WriteQdb(dir + "eight.qdb", MakeHeader(1, 8, 0), Ramp(8, 4));

    // One section over all eight slots: the slots whose input the record lacks are dropped.
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    m.ResizeSection(0, kConvSpan);
    ASSERT_EQ(m.Destinations().size(), 1u);
    EXPECT_EQ(m.Destinations()[0].first, dir + "rec_1_2_3.qdb");
    EXPECT_EQ(DestChannels(m), (std::vector<std::vector<int32_t>>{{1, 2, 3}}));
    EXPECT_EQ(m.SectionNumber(1), 0);

    // Widths of 3, 3 and 2 slots: three files; a width between slots snaps down.
    TChannelConvModel e = ModelOf(dir + "eight.qdb");
    EXPECT_EQ(e.Destinations().size(), 8u);  // one slot each at first
    e.ResizeSection(0, 3 * kConvSlot + 40);
    e.ResizeSection(1, 3 * kConvSlot);
    e.ResizeSection(2, 5 * kConvSlot);  // reaches beyond the eighth slot: cut back to 2
    EXPECT_EQ(e.SectionWidth(0), 3 * kConvSlot);
    EXPECT_EQ(e.SectionWidth(2), 2 * kConvSlot);
    EXPECT_EQ(DestChannels(e), (std::vector<std::vector<int32_t>>{{1, 2, 3}, {4, 5, 6}, {7, 8}}));
    EXPECT_EQ(e.TileCaption(5), 2);
    EXPECT_EQ(e.SectionNumber(2), 3);
    EXPECT_EQ(e.SectionNumber(3), 0);

    // Input 5 dropped on output 1: the permutation stays whole (input 1 now feeds output 5).
    e.Connect(5, 1);
    EXPECT_EQ(e.InputOf(1), 5);
    EXPECT_EQ(e.InputOf(5), 1);
    EXPECT_EQ(e.OutputOf(1), 5);
    EXPECT_EQ(e.OutputOf(5), 1);
    EXPECT_EQ(DestChannels(e), (std::vector<std::vector<int32_t>>{{5, 2, 3}, {4, 1, 6}, {7, 8}}));
    EXPECT_EQ(e.Destinations()[1].first, dir + "eight_4_1_6.qdb");
    e.ResetConnections();
    EXPECT_EQ(e.InputOf(1), 1);
}

TEST_F(ChannelConv, LaterChannelsOfAFileFollowTheFirstInMeanAndIntegration) {
    const QString dir = FreshDir("cconv-follow");
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 3, 0), Ramp(3, 4));
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    m.ResizeSection(0, 2 * kConvSlot);  // file 1: outputs 1 and 2, file 2: output 3
    m.SetDown(ctMid, 2, true);
    EXPECT_FALSE(m.Down(ctMid, 2));  // undone at once: the first channel's is up
    m.SetDown(ctInt, 1, true);
    EXPECT_TRUE(m.Down(ctInt, 2));
    EXPECT_EQ(m.Destinations()[0].second.IntegrateMask, 3u);
    m.SetDown(ctDiff, 1, true);  // releases integrate
    EXPECT_FALSE(m.Down(ctInt, 1));
    EXPECT_EQ(m.Destinations()[0].second.DifferentiateMask, 3u);
    EXPECT_EQ(m.Destinations()[0].second.IntegrateMask, 0u);
    // Output 3 is the first of its own file: it may differ.
    m.SetDown(ctMid, 3, true);
    EXPECT_TRUE(m.Down(ctMid, 3));
    EXPECT_EQ(m.Destinations()[1].second.MeanMask, 1u);
    // The sine and noise fields are read only when their option is down; "1,5" reads 1.5.
    m.SetField(cfSinAmp, 3, QStringLiteral("1,5"));
    EXPECT_EQ(m.Destinations()[1].second.SinAmplitude[0], 0.0);
    m.SetDown(ctSinAdd, 3, true);
    EXPECT_EQ(m.Destinations()[1].second.SinAmplitude[0], 1.5);
    m.SetField(cfSinAmp, 3, QStringLiteral("nan"));
    EXPECT_EQ(m.Destinations()[1].second.SinAmplitude[0], 0.0);
    EXPECT_EQ(m.SinCosCaption(3), "C");
    m.SetDown(ctSinCos, 3, true);
    EXPECT_EQ(m.SinCosCaption(3), "S");
}

TEST_F(ChannelConv, ChannelsAreCopiedWithTheirAttenuationsAndSensorTypes) {
    const QString dir = FreshDir("cconv-copy");
    TQDBHeader h = MakeHeader(1, 3, 0);
    h.ChannelAtt = {10, 20, 40, 0, 0, 0, 0, 0};
    h.SenScales = {1.5f, 2.5f, 3.5f, 0, 0, 0, 0, 0};
    h.SenWord = 0x0024;  // channel 0: 0, channel 1: 1 (velocity), channel 2: 2 (acceleration)
    SetHeaderIdText(h, 5, 7);
    h.ChannelMask = 0x0004;
    const Channels src = Ramp(3, 5);
    WriteQdb(dir + "rec.qdb", h, src);
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    m.ResizeSection(0, kConvSpan);
    m.Connect(3, 1);  // output 1 <- input 3, output 3 <- input 1
    ASSERT_EQ(RunChannelConversion(m, {}), 1);
    const QString out = dir + "rec_3_2_1.qdb";
    TQDBFile f(out, fmOpenRead);  // a valid record
    const TQDBHeader& o = f.Header();
    EXPECT_EQ(o.ChannelCount, 3);
    EXPECT_EQ(o.ChannelAtt[0], 40);
    EXPECT_EQ(o.ChannelAtt[2], 10);
    EXPECT_EQ(o.SenScales[0], 3.5f);
    EXPECT_EQ(o.SenWord, 0x0006);  // 2 on output 0, 1 on output 1, 0 on output 2
    EXPECT_EQ(o.ChannelMask, 0x0001);
    EXPECT_EQ(Values(out, 0), Values(dir + "rec.qdb", 2));
    EXPECT_EQ(Values(out, 1), Values(dir + "rec.qdb", 1));
    EXPECT_EQ(Values(out, 2), Values(dir + "rec.qdb", 0));
}

// 65537 samples: a block of 1, then one of 65536; the harmonics follow the sample index
// across the block boundary; a cosine of 0 Hz adds its amplitude, a sine of 0 Hz nothing.
TEST_F(ChannelConv, BlocksAndHarmonics) {
    const QString dir = FreshDir("cconv-sine");
    constexpr int n = 65537;
    TQDBHeader h = MakeHeader(1, 3, 0);
    Channels src(3, std::vector<int32_t>(n, 0));
    for (int i = 0; i < n; ++i) src[0][static_cast<size_t>(i)] = src[1][static_cast<size_t>(i)] = 100 + i % 50;
    WriteQdb(dir + "rec.qdb", h, src);
    TQDBHeader written;
    ReadFileHeader(dir + "rec.qdb", written);
    const double q = Factor(written, 0);
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    m.ResizeSection(0, kConvSpan);
    m.SetDown(ctSinAdd, 1, true);  // cosine of 0 Hz, 7 counts
    m.SetField(cfSinAmp, 1, QString::number(7 * q, 'g', 17));
    m.SetDown(ctSinAdd, 2, true);
    m.SetDown(ctSinCos, 2, true);  // sine of 0 Hz
    m.SetField(cfSinAmp, 2, QStringLiteral("1000"));
    m.SetDown(ctSinReplace, 3, true);  // 1 Hz at 100 Hz, replaces the zeros
    m.SetDown(ctSinCos, 3, true);
    m.SetField(cfSinAmp, 3, QString::number(20000 * q, 'g', 17));
    m.SetField(cfSinFreq, 3, QStringLiteral("1"));
    std::vector<std::tuple<int, int64_t, int64_t>> blocks;
    TChannelConvRunHooks hooks;
    hooks.onBlock = [&](int f, int64_t first, int64_t count) { blocks.emplace_back(f, first, count); };
    int64_t max = 0, steps = 0;
    hooks.progressStart = [&](int64_t m) { max = m; };
    hooks.progressStep = [&] { ++steps; };
    ASSERT_EQ(RunChannelConversion(m, hooks), 1);
    EXPECT_EQ(max, 6);
    EXPECT_EQ(steps, 6);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0], std::make_tuple(0, int64_t{0}, int64_t{1}));
    EXPECT_EQ(blocks[1], std::make_tuple(0, int64_t{1}, int64_t{65536}));

    const QByteArray out = ReadFile(dir + "rec_1_2_3.qdb");
    const std::vector<int32_t> c0 = QdbCounts(out, 0), c1 = QdbCounts(out, 1), c2 = QdbCounts(out, 2);
    for (int i : {0, 1, 2, 49, 65536}) {
        EXPECT_EQ(c0[static_cast<size_t>(i)], src[0][static_cast<size_t>(i)] + 7) << i;
        EXPECT_EQ(c1[static_cast<size_t>(i)], src[1][static_cast<size_t>(i)]) << i;
        EXPECT_NEAR(c2[static_cast<size_t>(i)], 20000 * std::sin(2 * M_PI * i / 100.0), 1.0) << i;
    }
    EXPECT_EQ(c2[25], 20000);  // a quarter period after the start
}

TEST_F(ChannelConv, NoiseReplaceGivesSeededNoiseWhateverTheSine) {
    const QString dir = FreshDir("cconv-noise");
    constexpr int n = 20000;
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 1, 0), Channels{std::vector<int32_t>(n, 500000)});
    TQDBHeader h;
    ReadFileHeader(dir + "rec.qdb", h);
    const double q = Factor(h, 0);
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    m.SetDown(ctSinAdd, 1, true);
    m.SetField(cfSinAmp, 1, QString::number(1e6 * q, 'g', 17));
    m.SetDown(ctNoiseReplace, 1, true);
    m.SetField(cfNoiseAmp, 1, QString::number(100 * q, 'g', 17));
    TChannelConvRunHooks hooks;
    hooks.noiseSeed = 41;
    ASSERT_EQ(RunChannelConversion(m, hooks), 1);
    const QByteArray first = ReadFile(dir + "rec_1.qdb");
    const std::vector<int32_t> c = QdbCounts(first, 0);
    const double mean = std::accumulate(c.begin(), c.end(), 0.0) / n;
    double var = 0;
    for (int32_t v : c) var += (v - mean) * (v - mean);
    EXPECT_NEAR(mean, 0.0, 5.0);
    EXPECT_NEAR(std::sqrt(var / n), 100.0, 5.0);
    // The same seed gives the same noise.
    ASSERT_EQ(RunChannelConversion(m, hooks), 1);
    EXPECT_EQ(ReadFile(dir + "rec_1.qdb"), first);
}

TEST_F(ChannelConv, ZdbSourceGivesAQdbWithItsStartInMilliseconds) {
    const QString dir = FreshDir("cconv-zdb");
    TQDBHeader h = MakeHeader(1, 2, 0);
    h.StartTime.Fraction = 512;  // 1/1024 s
    const Channels src = Ramp(2, 6);
    WriteZdb(dir + "rec.zdb", h, src);
    TChannelConvModel m = ModelOf(dir + "rec.zdb");
    m.ResizeSection(0, kConvSpan);
    ASSERT_EQ(RunChannelConversion(m, {}), 1);
    const QByteArray out = ReadFile(dir + "rec_1_2.qdb");
    const TQDBHeader o = DecodeHeader(reinterpret_cast<const uint8_t*>(out.constData()));
    EXPECT_EQ(o.StartTime.Fraction, 500);
    EXPECT_EQ(o.StartTime.Second, h.StartTime.Second);
    EXPECT_EQ(QdbCounts(out, 0), src[0]);
    EXPECT_EQ(QdbCounts(out, 1), src[1]);
}

TEST_F(ChannelConv, MeanAndIntegrationRunOnTheWrittenFile) {
    const QString dir = FreshDir("cconv-mean");
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 2, 0), Channels{{10, 20, 30, 40}, {10, 20, 30, 40}});
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    // File 1 (output 1) with the mean removed, file 2 (output 2) integrated.
    m.SetDown(ctMid, 1, true);
    m.SetDown(ctInt, 2, true);
    ASSERT_EQ(RunChannelConversion(m, {}), 2);
    EXPECT_EQ(QdbCounts(ReadFile(dir + "rec_1.qdb"), 0), (std::vector<int32_t>{-15, -5, 5, 15}));
    TQDBFile integrated(dir + "rec_2.qdb", fmOpenRead);
    EXPECT_EQ(integrated.Header().Processing, 1);
    EXPECT_NE(QdbCounts(ReadFile(dir + "rec_2.qdb"), 0), (std::vector<int32_t>{10, 20, 30, 40}));
}

TEST_F(ChannelConv, RefusesARecordWithoutRateAndLeavesNoOutput) {
    const QString dir = FreshDir("cconv-rate");
    TQDBHeader h = MakeHeader(1, 1, 0);
    h.DiscrFreq = 0;
    WriteQdb(dir + "rec.qdb", h, Channels{{1, 2, 3}});
    TChannelConvModel m = ModelOf(dir + "rec.qdb");
    EXPECT_THROW(RunChannelConversion(m, {}), EFilerError);
    EXPECT_EQ(FilesIn(dir), QStringList({"rec.qdb"}));
}

TEST_F(ChannelConv, SettingsPersistAndInvalidOnesFallBack) {
    const QString dir = FreshDir("cconv-reg");
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 8, 0), Ramp(8, 3));
    {
        TChannelConvModel m = ModelOf(dir + "rec.qdb");
        m.ResizeSection(0, 4 * kConvSlot);
        m.Connect(2, 7);
        m.SetDown(ctNoiseAdd, 6, true);
        m.SetField(cfNoiseAmp, 6, QStringLiteral("2,5"));
        platform::RegistryKey key(core::kKeyZelvo);
        m.Save(key);
        EXPECT_EQ(key.ReadInteger("Data", "cFileConvConnections7", 0), 2 * 65536 + 2);  // output of input 7, input of output 7
        EXPECT_EQ(key.ReadInteger("Data", "cFileConvNoiseAddBtns", 0), 0x20);
    }
    {
        platform::RegistryKey key(core::kKeyZelvo);
        TChannelConvModel m = ModelOf(dir + "rec.qdb");
        m.Load(key);
        EXPECT_EQ(m.InputOf(7), 2);
        EXPECT_EQ(m.SectionWidth(0), 4 * kConvSlot);
        EXPECT_TRUE(m.Down(ctNoiseAdd, 6));
        EXPECT_EQ(m.Field(cfNoiseAmp, 6), "2,5");
        // A map that is no permutation and a width between slots: the identity, one slot each.
        key.WriteInteger("Data", "cFileConvConnections3", 3 * 65536 + 7);
        key.WriteInteger("Data", "cFileConvFiles2", 100);
        m.Load(key);
        for (int o = 1; o <= 8; ++o) {
            EXPECT_EQ(m.InputOf(o), o);
            EXPECT_EQ(m.SectionWidth(o - 1), kConvSlot);
        }
        EXPECT_EQ(m.Destinations().size(), 8u);
    }
}
