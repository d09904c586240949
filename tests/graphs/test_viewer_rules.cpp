// The record viewer's blocks, navigator positions and Y-axis units.

#include <gtest/gtest.h>

#include "graphs/axis_math.h"
#include "graphs/graph_styles.h"
#include "graphs/viewer_rules.h"
#include "settings/names_texts.h"

using namespace graphs;

TEST(Blocks, LongRecord) {
    // N = 100000, M = 8192: k = 13, 25 positions of 7692 samples stepping by 3846.
    const TBlockGeometry g = ComputeBlockGeometry(100000, 8192);
    EXPECT_EQ(g.blockLength, 7692);
    EXPECT_EQ(g.positionCount, 25);
    EXPECT_TRUE(g.MultiBlock());
    EXPECT_EQ(g.BlockStart(0), 0);
    EXPECT_EQ(g.BlockStart(1), 3846);
    EXPECT_EQ(g.BlockStart(23), 23 * 3846);
    // The last position ends at the record's last sample: its tail is shown.
    EXPECT_EQ(g.BlockStart(24) + g.blockLength, 100000);
    EXPECT_EQ(g.BlockStart(99), g.BlockStart(24));
}

TEST(Blocks, ShortRecordsHaveOnePosition) {
    for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{8191}, int64_t{8192}}) {
        const TBlockGeometry g = ComputeBlockGeometry(n, 8192);
        EXPECT_EQ(g.positionCount, 1) << n;
        EXPECT_EQ(g.blockLength, n);
        EXPECT_EQ(g.BlockStart(0), 0);
    }
    EXPECT_EQ(ComputeBlockGeometry(8193, 8192).positionCount, 3);
    // Points below 2 count as 2: never a block of no samples.
    EXPECT_EQ(ComputeBlockGeometry(10, 0).blockLength, 1);
    EXPECT_EQ(ComputeBlockGeometry(10, 0).positionCount, 11);
}

TEST(Blocks, TimeRange) {
    double lo, hi;
    BlockTimeRange(3846, 7692, 100, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 38.46);
    EXPECT_DOUBLE_EQ(hi, 115.38);
    BlockTimeRange(10, 5, 0, lo, hi);  // no rate: samples as seconds
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 15);
}

TEST(Navigator, RectanglesAndClicks) {
    // 25 positions on 260 pixels: f = 260 * 0.5 / 13 = 10.
    TNavigatorRect r = NavigatorRect(0, 25, 260);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 20);
    r = NavigatorRect(24, 25, 260);
    EXPECT_EQ(r.left, 240);
    EXPECT_EQ(r.right, 260);
    r = NavigatorRect(0, 1, 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1);
    // Step 20: x = 10 + 20 * t / 2 asks for position t.
    EXPECT_EQ(NavigatorTarget(10, 25, 260), 0);
    EXPECT_EQ(NavigatorTarget(50, 25, 260), 4);
    EXPECT_EQ(NavigatorTarget(-30, 25, 260), 0);
    EXPECT_EQ(NavigatorTarget(5000, 25, 260), 24);
    EXPECT_EQ(NavigatorTarget(100, 25, 0), 0);
    EXPECT_EQ(NavigatorSample(130, 260, 100000), 50000);
    EXPECT_EQ(NavigatorRow(5, 0, 10, 0, 1, 11), 5);
    EXPECT_EQ(NavigatorRow(5, 3, 3, 0, 1, 11), 0);  // no span
}

TEST(Units, FixedMultiplierRule) {
    const QString micro = app::GlbText(app::txtMicroVolt), milli = app::GlbText(app::txtMilliVolt),
                  base = app::GlbText(app::txtVolt);
    TYLabelEnv env;
    // Index 0: |v| = 1000 stays in micro-units; 1000.5 becomes milli-units x 0.001.
    EXPECT_EQ(FormatYLabel(gsReal, kLabelCursor, 1000, env), QStringLiteral("1000 ") + micro);
    const QString t = FormatYLabel(gsReal, kLabelCursor, 1000.5, env);
    EXPECT_TRUE(t.endsWith(QLatin1Char(' ') + milli)) << t.toStdString();
    EXPECT_NEAR(t.section(QLatin1Char(' '), 0, 0).toDouble(), 1.0005, 1e-3);
    EXPECT_EQ(FormatYLabel(gsReal, kLabelCursor, -2.5e6, env), QStringLiteral("-2.5 ") + base);
    env.fixedMult = 2;
    EXPECT_EQ(FormatYLabel(gsReal, kLabelCursor, 1000, env), QStringLiteral("1 ") + milli);
    env.fixedMult = 3;
    EXPECT_EQ(FormatYLabel(gsAbs, kLabelCursor, 1000, env), QStringLiteral("0.001 ") + base);
    env.fixedMult = 1;
    EXPECT_EQ(FormatYLabel(gsImag, kLabelCursor, 2e7, env), QStringLiteral("20000000 ") + micro);
    // Scale labels carry the unscaled number alone.
    EXPECT_EQ(FormatYLabel(gsReal, kLabelScale, 2500, env), QStringLiteral("2500"));
    // Velocity sensor, no integration: micrometres per second.
    env = {true, 1, 0, 0};
    EXPECT_EQ(FormatYLabel(gsReal, kLabelCursor, 12, env), QStringLiteral("12 ") + app::GlbText(app::txtMicrometrePerSec));
    EXPECT_EQ(FormatYLabel(gsAbsSqr, kLabelCursor, 12, env),
              QStringLiteral("12 SQR(%1)").arg(app::GlbText(app::txtMicrometrePerSec)));
    EXPECT_EQ(FormatYLabel(gsAbsDB, kLabelCursor, -3, env), QStringLiteral("-3 dB"));
    EXPECT_EQ(FormatYLabel(gsFaze, kLabelCursor, 90, env), QStringLiteral("90 ") + QChar(0xB0));
}

TEST(Units, PowerRule) {
    struct Case {
        double v;
        int mult;
        double scaled;
        app::TGlbText unit;
    } cases[] = {
        {2e13, 0, 20, app::txtWatt},       {2e10, 0, 20, app::txtMilliWatt}, {2e7, 0, 20, app::txtMicroWatt},
        {2e4, 0, 20, app::txtNanoWatt},    {20, 0, 20, app::txtPicoWatt},    {2e7, 1, 20, app::txtMicroWatt},
        {2e10, 2, 20, app::txtMilliWatt},  {2e13, 3, 20, app::txtWatt},
    };
    for (const Case& c : cases) {
        double v = c.v;
        QString unit;
        FormatPowerValue(c.v, c.mult, v, unit);
        EXPECT_NEAR(v, c.scaled, 1e-9) << c.v;
        EXPECT_EQ(unit, app::GlbText(c.unit)) << c.v;
    }
}
