// Representations, range functions and the range of a representation switch.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphs/graph_styles.h"

using namespace graphs;

namespace {
void Fill(core::TArray& a, std::initializer_list<double> v) {
    a.SetCount(v.size());
    size_t i = 0;
    for (double x : v) a.SetRe(i++, x);
}
TStyleSwitchEnv NoData() { return {}; }
}  // namespace

TEST(StyleSwitch, Table) {
    struct Case {
        int from, to;
        double ref, lo, hi, elo, ehi;
    } cases[] = {
        {gsAbs, gsAbsDB, 0, 0, 1000, -60, 60},        // square, then 10 lg(1e6) = 60
        {gsAbsDB, gsAbs, 0, -60, 60, -1000, 1000},    // 10^(60/20) = 1000, squared, root
        {gsAbsDB, gsAbsSqr, 20, -60, 40, -1e6, 1e6},  // reference in dB: 10^((40 + 20)/20)
        {gsReal, gsAbsSqr, 0, -3, 2, -9, 9},          // squares (9, 4), then FixRange
        {gsAbsSqr, gsReal, 0, 0, 100, -10, 10},       // root
        {gsReal, gsImag, 0, -3, 2, -3, 2},            // unchanged
        {gsAbs, gsReal, 0, 5, 5, -5, 5},              // FixRange
        {gsAbsSqr, gsAbsDB, 0, 0, 0.5, -120, 0},      // top not above 0 gives 0
        {gsReal, gsFaze, 0, -3, 2, -180, 180},
    };
    for (const Case& c : cases) {
        double lo = c.lo, hi = c.hi;
        SwitchStyleRange(c.from, c.to, c.ref, lo, hi, NoData());
        EXPECT_NEAR(lo, c.elo, 1e-6 * std::fabs(c.elo) + 1e-9) << c.from << "->" << c.to;
        EXPECT_NEAR(hi, c.ehi, 1e-6 * std::fabs(c.ehi) + 1e-9) << c.from << "->" << c.to;
    }
}

TEST(StyleSwitch, RatioAndData) {
    core::TArr_r_d a;
    Fill(a, {1, -2, 3});
    TStyleSwitchEnv env;
    env.ratio = [&](double& r) { return ReImRatioRange(&a, r); };
    env.dataRange = [&](int style, double& lo, double& hi) { return StyleRange(&a, style, 0, 3, 0, lo, hi); };
    double lo = -3, hi = 3;
    // A real array's imaginary parts are 0: the ratio fails and the range is (0, 1000).
    SwitchStyleRange(gsReal, gsRe_Im, 0, lo, hi, env);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1000);
    // From the phase, the range comes from the data in the new representation.
    lo = -180;
    hi = 180;
    SwitchStyleRange(gsFaze, gsAbs, 0, lo, hi, env);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
}

TEST(Ranges, StatsAndEmptyRanges) {
    core::TArr_r_d a;
    Fill(a, {1, -2, 3, std::numeric_limits<double>::quiet_NaN(), 0.5});
    TRangeStats s = RangeStats(&a, 4, 0);  // swapped
    EXPECT_EQ(s.minRe, -2);
    EXPECT_EQ(s.maxRe, 3);
    EXPECT_EQ(s.minAbs, 1);  // |1|, |-2|, |3|
    EXPECT_EQ(s.maxAbs, 3);
    s = RangeStats(nullptr, 0, 1);
    EXPECT_EQ(s.minRe, -1);
    EXPECT_EQ(s.maxAbs, 1);
    // An empty range leaves the caller's range as it was.
    double lo = 7, hi = 8;
    EXPECT_FALSE(StyleRange(&a, gsReal, 3, 4, 0, lo, hi));  // only the NaN
    EXPECT_FALSE(StyleRange(&a, gsReal, 2, 2, 0, lo, hi));
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 8);
    ASSERT_TRUE(StyleRange(&a, gsAbsDB, 0, 3, 0, lo, hi));
    EXPECT_NEAR(lo, 20 * std::log10(1.0), 1e-12);
    EXPECT_NEAR(hi, 20 * std::log10(3.0), 1e-12);
    InitialStyleRange(&a, gsReal, 0, lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 3);
    InitialStyleRange(&a, gsAbsDB, 0, lo, hi);
    EXPECT_NEAR(hi - lo, 120, 1e-9);
}

TEST(Styles, ValuesLabelsCompatibility) {
    core::TArr_r_d a;
    Fill(a, {0, -2});
    EXPECT_EQ(StyleValue(a, gsAbsDB, 0, 0), -800);  // the floor 1e-40
    EXPECT_EQ(StyleValue(a, gsAbs, 1, 0), 2);
    EXPECT_EQ(StyleValue(a, gsAbsSqr, 1, 0), 4);
    EXPECT_EQ(StyleValue(a, 9, 1, 0), 0);
    EXPECT_EQ(StyleLabel(gsAbsSqr), QString::fromUtf8("Z\u2022Z:"));
    EXPECT_TRUE(StyleLabel(9).isEmpty());
    EXPECT_TRUE(StylesCompatible(gsReal, gsAbs));
    EXPECT_FALSE(StylesCompatible(gsAbsSqr, gsAbs));
    EXPECT_FALSE(StylesCompatible(gsAbsDB, gsReal));
    EXPECT_TRUE(StylesCompatible(gsAbsDB, gsAbsDB));
}
