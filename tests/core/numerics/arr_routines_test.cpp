#include "core/arr_routines.h"

#include <gtest/gtest.h>

#include <vector>

using namespace core;
using namespace core::num;

TEST(ArrRoutines, ExtremesReportTheFirstOccurrence) {
  const std::vector<double> a{3, 7, 7, 1};
  std::size_t i = 99;
  EXPECT_EQ(Extreme(a.data(), a.size(), TExtreme::MaxRe, i), 7);
  EXPECT_EQ(i, 1u);
  const std::vector<float> b{2, 1, 1};
  EXPECT_EQ(Extreme(b.data(), b.size(), TExtreme::MinRe, i), 1);
  EXPECT_EQ(i, 1u);
  const std::vector<double> c{-5, 4};
  EXPECT_EQ(Extreme(c.data(), c.size(), TExtreme::MaxAbs), 5);
  const std::vector<TComplex_d> z{{1, 5}, {-3, 4}, {0, -6}};
  EXPECT_EQ(Extreme(z.data(), z.size(), TExtreme::MinIm, i), -6);
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(Extreme(z.data(), z.size(), TExtreme::MaxAbs, i), 6);
  EXPECT_EQ(Extreme(z.data(), z.size(), TExtreme::MinAbs, i), 5);
  EXPECT_EQ(i, 1u);
  // An empty buffer is never read: a null pointer with Count 0 gives 0 at index 0.
  EXPECT_EQ(Extreme(static_cast<const double*>(nullptr), 0, TExtreme::MaxRe, i), 0);
  EXPECT_EQ(i, 0u);
}

TEST(ArrRoutines, QuantiseRoundsTiesToEvenAndClips) {
  struct Case {
    double in, out;
  };
  // Step 0.5, Bits 3: limit 0.5 x 4 = 2.
  for (const Case c : {Case{1.3, 1.5}, Case{0.25, 0}, Case{0.75, 1.0}, Case{-0.25, 0}, Case{2.6, 2.0}, Case{-7, -2},
                       Case{1.25, 1.0}}) {
    double d = c.in;
    Quantise(&d, 1, 3, 0.5);
    EXPECT_EQ(d, c.out) << c.in;
    float f = static_cast<float>(c.in);
    Quantise(&f, 1, 3, 0.5);
    EXPECT_EQ(f, static_cast<float>(c.out)) << c.in;
  }
  TComplex_s z{1.3f, -7.0f};
  Quantise(&z, 1, 3, 0.5);
  EXPECT_EQ(z.Re, 1.5f);
  EXPECT_EQ(z.Im, -2.0f);
  // No grid: the data stay.
  double d = 1.3;
  Quantise(&d, 1, 3, 0.0);
  EXPECT_EQ(d, 1.3);
}

TEST(ArrRoutines, SumsOverEmptyRanges) {
  const std::vector<double> a{1, 2, 3};
  EXPECT_EQ(Sum(a.data(), 2, 2), 0);
  EXPECT_EQ(Sum(a.data(), 3, 1), 0);
  EXPECT_EQ(Sum(a.data(), 0, 3), 6);
  EXPECT_EQ(MeanSquare(a.data(), 1, 1), 0);
  EXPECT_EQ(SumSquares(a.data(), 0, 3), 14);
  const std::vector<TComplex_d> z{{3, 4}, {0, 2}};
  EXPECT_EQ(ProductAbs(z.data(), 1, 1), 1);
  EXPECT_EQ(ProductAbs(z.data(), 0, 2), 10);
  EXPECT_EQ(SumSquares(z.data(), 0, 2), 29);
}

TEST(ArrRoutines, ShiftAndRotate) {
  using V = std::vector<double>;
  struct Case {
    bool rotate;
    std::int64_t n;
    V want;
  };
  for (const Case& c :
       {Case{false, 2, {0, 0, 1, 2, 3}}, Case{false, -2, {3, 4, 5, 0, 0}}, Case{false, 5, {0, 0, 0, 0, 0}},
        Case{false, -7, {0, 0, 0, 0, 0}}, Case{false, INT64_MIN, {0, 0, 0, 0, 0}}, Case{false, 0, {1, 2, 3, 4, 5}},
        Case{true, 2, {4, 5, 1, 2, 3}}, Case{true, -2, {3, 4, 5, 1, 2}}, Case{true, 7, {4, 5, 1, 2, 3}},
        Case{true, 4, {2, 3, 4, 5, 1}}, Case{true, 5, {1, 2, 3, 4, 5}}, Case{true, INT64_MIN, {4, 5, 1, 2, 3}}}) {
    V v{1, 2, 3, 4, 5};
    if (c.rotate)
      Rotate(v.size(), c.n, v.data());
    else
      Shift(v.size(), c.n, v.data());
    EXPECT_EQ(v, c.want) << (c.rotate ? "rotate " : "shift ") << c.n;
  }
  std::vector<TComplex_s> z{{1, 1}, {2, 2}, {3, 3}};
  Shift(z.size(), 1, z.data());
  EXPECT_EQ(z[0].Re, 0.0f);
  EXPECT_EQ(z[0].Im, 0.0f);
  EXPECT_EQ(z[2].Im, 2.0f);
  Rotate(0, 3, static_cast<double*>(nullptr));
}

TEST(ArrRoutines, CompareGECountsOnes) {
  const std::vector<double> a{1, 2, 3}, b{2, 2, 2};
  std::vector<double> m(3, 9);
  EXPECT_EQ(CompareGE(3, a.data(), b.data(), m.data()), 2u);
  EXPECT_EQ(m, (std::vector<double>{0, 1, 1}));
  const std::vector<TComplex_s> za{{1, 5}, {3, 0}}, zb{{2, 2}, {2, 2}};
  std::vector<TComplex_s> zm(2);
  std::size_t cr = 0, ci = 0;
  CompareGE(2, za.data(), zb.data(), zm.data(), cr, ci);
  EXPECT_EQ(cr, 1u);
  EXPECT_EQ(ci, 1u);
  EXPECT_EQ(zm[0].Im, 1.0f);
  EXPECT_EQ(zm[1].Re, 1.0f);
}

TEST(ArrRoutines, StatisticsOfShortBuffersAreDefined) {
  double m = -1, d = -1;
  MeanDeviation(static_cast<const double*>(nullptr), 0, m, d);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(d, 0);
  const float one = 4;
  MeanDeviation(&one, 1, m, d);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(d, 0);  // no division by Count - 1 = 0
  const std::vector<double> v{2, 4, 4, 4, 5, 5, 7, 9};
  MeanDeviation(v.data(), v.size(), m, d);
  EXPECT_EQ(m, 5);
  EXPECT_NEAR(d, std::sqrt(32.0 / 7.0), 1e-15);
  const std::vector<TComplex_d> z{{1, 0}, {3, 0}};
  const auto st = Statistics(z.data(), z.size());
  EXPECT_EQ(st.MeanRe, 2);
  EXPECT_EQ(st.MeanAbs, 2);
  EXPECT_NEAR(st.DevRe, std::sqrt(2.0), 1e-15);
  EXPECT_EQ(st.DevIm, 0);
  const auto e = Statistics(static_cast<const TComplex_d*>(nullptr), 0);
  EXPECT_EQ(e.MeanAbs, 0);
}

TEST(ArrRoutines, HistogramCountsTheMaximumAndDividesByCount) {
  struct Case {
    std::vector<double> values;
    std::size_t bins;
    bool autoRange;
    double min, max;  // given range (without AutoRange)
    std::vector<double> want;
    double wantMin, wantMax;
  };
  const std::vector<Case> cases{
      // Equal values widen the range to 0..2; all three land in bin 1.
      {{1, 1, 1}, 2, true, 0, 0, {0, 1}, 0, 2},
      // The largest value sits on the closed upper edge of the last bin.
      {{0, 1, 2, 3}, 3, true, 0, 0, {0.25, 0.25, 0.5}, 0, 3},
      // Ten edges accumulated by adding 0.1 end below 1.0; the maximum 1.0 still counts.
      {{0.0, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95, 1.0},
       10,
       true,
       0,
       0,
       {1. / 11, 1. / 11, 1. / 11, 1. / 11, 1. / 11, 1. / 11, 1. / 11, 1. / 11, 1. / 11, 2. / 11},
       0,
       1},
      // A given range ignores values outside it, but still divides by Count.
      {{-5, 0.5, 1.5, 9}, 2, false, 0, 2, {0.25, 0.25}, 0, 2},
      // One value: Count 1, no division by zero.
      {{7}, 4, true, 0, 0, {0, 0, 1, 0}, 6, 8},
      // No values.
      {{}, 3, true, 0, 0, {0, 0, 0}, -1, 1},
  };
  for (const auto& c : cases) {
    std::vector<double> bins(c.bins, -1);
    double lo = c.min, hi = c.max;
    Histogram(c.values.data(), c.values.size(), bins.data(), c.bins, lo, hi, c.autoRange);
    ASSERT_EQ(bins.size(), c.want.size());
    for (std::size_t b = 0; b < c.bins; ++b) EXPECT_NEAR(bins[b], c.want[b], 1e-15) << "bin " << b;
    EXPECT_EQ(lo, c.wantMin);
    EXPECT_EQ(hi, c.wantMax);

    // The single kind bins alike (it no longer divides by Count - 1).
    std::vector<float> fv(c.values.begin(), c.values.end()), fb(c.bins);
    lo = c.min, hi = c.max;
    Histogram(fv.data(), fv.size(), fb.data(), c.bins, lo, hi, c.autoRange);
    for (std::size_t b = 0; b < c.bins; ++b) EXPECT_NEAR(fb[b], c.want[b], 1e-7) << "single bin " << b;
  }
}

TEST(ArrRoutines, PartsAndPolar) {
  std::vector<TComplex_d> z{{3, 4}, {-1, 0}};
  std::vector<double> re(2), ab(2);
  GetReTo(z.data(), 2, re.data());
  GetAbsTo(z.data(), 2, ab.data());
  EXPECT_EQ(re[0], 3);
  EXPECT_EQ(ab[0], 5);
  ToPolar(2, z.data());
  EXPECT_EQ(z[0].Re, 5);
  EXPECT_NEAR(z[1].Im, kPi, 1e-15);
  FromPolar(2, z.data());
  EXPECT_NEAR(z[0].Re, 3, 1e-14);
  EXPECT_NEAR(z[0].Im, 4, 1e-14);
  EXPECT_NEAR(z[1].Re, -1, 1e-15);

  std::vector<double> noise(10000, 0.0);
  SeedRandom(7);
  AddNoise(noise.data(), noise.size(), 2.0);
  double m, d;
  MeanDeviation(noise.data(), noise.size(), m, d);
  EXPECT_NEAR(d, 2.0, 0.1);
}
