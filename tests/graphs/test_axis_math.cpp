// Axis arithmetic: ticks, label texts, conversions, pan and zoom, the span cap.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphs/axis_math.h"

using namespace graphs;

TEST(Ticks, ThousandOnThreeHundredPixels) {
    // Exponents 0 and 3 differ by more than 2: step 10, first -10, last 1010, 102 steps
    // over 4 labels: the step becomes 250.
    TTicks t;
    ASSERT_TRUE(ComputeTicks(0, 1000, 300, 75, t));
    EXPECT_DOUBLE_EQ(t.step, 250);
    EXPECT_EQ(t.Majors(), (std::vector<double>{-250, 0, 250, 500, 750, 1000, 1250}));
}

TEST(Ticks, PeriodModeLabels) {
    TAxisModel x(TAxisKind::X, 0, 8, QStringLiteral("sec"));
    x.SetMode(false, true, QStringLiteral("Hz"));
    TTicks t;
    ASSERT_TRUE(ComputeTicks(x.VisibleMin(), x.VisibleMax(), 300, 75, t));
    EXPECT_EQ(t.Majors(), (std::vector<double>{-2, 0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(x.FormatValue(kLabelScale, 0), QStringLiteral("INF"));
    EXPECT_EQ(x.FormatValue(kLabelScale, 2), QStringLiteral("0.5"));
    EXPECT_EQ(x.FormatValue(kLabelCursor, 2), QStringLiteral("0.5 Hz"));
}

TEST(Ticks, DegenerateAndNarrowAxes) {
    TTicks t;
    EXPECT_FALSE(ComputeTicks(5, 5, 300, 75, t));
    EXPECT_FALSE(ComputeTicks(0, std::numeric_limits<double>::infinity(), 300, 75, t));
    EXPECT_FALSE(ComputeTicks(std::nan(""), 1, 300, 75, t));
    // Narrower than one label still paints: at least one label per axis.
    ASSERT_TRUE(ComputeTicks(0, 1000, 10, 75, t));
    EXPECT_GT(t.step, 0);
    EXPECT_LE(t.Majors().size(), 3u);
}

TEST(Labels, Numbers) {
    struct Case {
        int kind;
        double v;
        const char* text;
    } cases[] = {
        {kLabelCursor, 0.012345, "0.0123"},   // precision (1 + trunc(lg 0.012345)) + 3 = 3
        {kLabelScale, 250, "250"},            // precision 3 + 1
        {kLabelScale, 0.0001, "0.0001"},      // precision 1 + (-4) + 1 < 1: at least 1
        {kLabelCursor, 0, "0"},
        {kLabelTable, 1.5, "            1.5"},  // %15.10g
    };
    for (const Case& c : cases) EXPECT_EQ(FormatAxisNumber(c.kind, c.v), QString::fromLatin1(c.text)) << c.v;
    TAxisModel y(TAxisKind::Y, 0, 1, QStringLiteral("s"));
    EXPECT_EQ(y.FormatValue(kLabelCursor, 0.012345), QStringLiteral("0.0123 s"));
    TAxisModel plain(TAxisKind::Y, 0, 1, QString());
    EXPECT_EQ(plain.FormatValue(kLabelCursor, 2), QStringLiteral("2 "));  // the blank stays
    plain.SetLabelFormatter([](int kind, double v) { return QStringLiteral("k%1:%2").arg(kind).arg(v); });
    EXPECT_EQ(plain.FormatValue(kLabelCursor, 2), QStringLiteral("k1:2"));
}

TEST(FixRangeTest, Table) {
    struct Case {
        double lo, hi, elo, ehi;
    } cases[] = {{5, 5, -5, 5}, {0, 0, -1, 1}, {2, 7, 2, 7}, {7, 2, -7, 7}, {-3, -3, -3, 3}};
    for (const Case& c : cases) {
        double lo = c.lo, hi = c.hi;
        FixRange(lo, hi);
        EXPECT_EQ(lo, c.elo) << c.lo << "," << c.hi;
        EXPECT_EQ(hi, c.ehi) << c.lo << "," << c.hi;
    }
    double lo = std::nan(""), hi = 3;
    FixRange(lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
}

TEST(Conversion, PixelsAndValues) {
    TAxisModel x(TAxisKind::X, 0, 100, QString());
    EXPECT_DOUBLE_EQ(x.PixelToValue(50, 200, 200), 25);
    EXPECT_EQ(x.ValueToPixel(25, 200, 200), 50);
    EXPECT_EQ(x.PixelToValue(50, 0, 200), 0);  // no box linked
    EXPECT_EQ(x.ValueToPixel(25, 0, 200), 0);
    x.SetMode(true, false, QString());
    EXPECT_DOUBLE_EQ(x.PixelToValue(50, 200, 200), 75);
    EXPECT_EQ(x.ValueToPixel(25, 200, 200), 150);
    EXPECT_EQ(x.ScalePixel(0, 200), 200);
    TAxisModel y(TAxisKind::Y, -10, 10, QString());
    EXPECT_DOUBLE_EQ(y.PixelToValue(0, 100, 100), 10);
    EXPECT_DOUBLE_EQ(y.PixelToValue(100, 100, 100), -10);
    EXPECT_EQ(y.ValueToPixel(0, 100, 100), 50);
    EXPECT_EQ(y.ScalePixel(-10, 100), 100);
    // Far outside: clamped, never undefined.
    EXPECT_LT(y.ValueToPixel(1e300, 100, 100), 0);
    EXPECT_EQ(y.ValueToPixel(std::nan(""), 100, 100), 0);
}

TEST(PanZoom, Cases) {
    // Move right on an X axis already at its full maximum: nothing changes.
    TAxisModel x(TAxisKind::X, 0, 100, QString());
    x.SetVisibleRange(50, 100);
    EXPECT_FALSE(x.PanZoom(10, 1, 300));
    EXPECT_EQ(x.VisibleMin(), 50);
    EXPECT_EQ(x.VisibleMax(), 100);
    // Move left by 25 percent from the full minimum: nothing either.
    x.SetVisibleRange(0, 40);
    EXPECT_FALSE(x.PanZoom(-25, 1, 300));
    // A move that would cross the minimum stops at it with the width kept.
    x.SetVisibleRange(5, 45);
    EXPECT_TRUE(x.PanZoom(-25, 1, 300));
    EXPECT_EQ(x.VisibleMin(), 0);
    EXPECT_EQ(x.VisibleMax(), 40);

    // The same move on a Y axis shifts by a tenth of the width.
    TAxisModel y(TAxisKind::Y, 0, 100, QString());
    EXPECT_TRUE(y.PanZoom(10, 1, 0));
    EXPECT_DOUBLE_EQ(y.VisibleMin(), 10);
    EXPECT_DOUBLE_EQ(y.VisibleMax(), 110);
    // Zoom in by 99 percent would leave less than one percent: ignored.
    EXPECT_FALSE(y.PanZoom(-99, 0, 0));
    // Zoom in by 50 percent halves the width about the centre.
    EXPECT_TRUE(y.PanZoom(-50, 0, 0));
    EXPECT_DOUBLE_EQ(y.VisibleMin(), 35);
    EXPECT_DOUBLE_EQ(y.VisibleMax(), 85);

    // X zoom out by 10 percent keeps the value under the cursor (pixel 200 of 300).
    TAxisModel z(TAxisKind::X, 0, 1000, QString());
    z.SetVisibleRange(300, 600);
    z.SetCursorPos(200);
    const double under = z.PixelToValue(200, 300, 300);
    EXPECT_TRUE(z.PanZoom(10, 0, 300));
    EXPECT_NEAR(z.PixelToValue(200, 300, 300), under, 1e-9);
    EXPECT_NEAR(z.VisibleMax() - z.VisibleMin(), 330, 1e-9);
    // An end that would leave the full range stays.
    z.SetVisibleRange(0, 1000);
    z.SetCursorPos(150);
    EXPECT_FALSE(z.PanZoom(10, 0, 300));
}

TEST(SpanCap, TwoToTheTwentySixSamples) {
    const int64_t n = int64_t{1} << 26;
    TAxisModel x(TAxisKind::X, 0, 1, QString());
    // n evenly spaced samples over the range (0, n): the box's visible count is the width.
    x.SetVisibleCount([](double lo, double hi) { return static_cast<int64_t>(hi - lo); });
    x.SetRange(0, static_cast<double>(n));
    EXPECT_TRUE(x.Zoomed());
    EXPECT_EQ(x.VisibleMin(), 0);
    EXPECT_EQ(x.VisibleMax(), static_cast<double>(n / 2));
    // Within the cap the full range shows unzoomed.
    x.SetRange(0, static_cast<double>(n / 4));
    EXPECT_FALSE(x.Zoomed());
}

TEST(Ranges, DegenerateSettersWiden) {
    TAxisModel x(TAxisKind::X, 3, 3, QString());
    EXPECT_EQ(x.FullMin(), -3);
    EXPECT_EQ(x.FullMax(), 3);
    x.SetVisibleRange(7, 7);
    EXPECT_EQ(x.VisibleMin(), -7);
    EXPECT_EQ(x.VisibleMax(), 7);
}
