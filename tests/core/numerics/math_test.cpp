#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/math_routines.h"

using namespace core;

TEST(MathRoutines, MatchLengthSignAndPowersOfTwo) {
  const unsigned char a[] = {'a', 'b', 'c', 'd'}, b[] = {'a', 'b', 'x', 'd'};
  EXPECT_EQ(MatchLength(a, b, 4), 2u);
  EXPECT_EQ(MatchLength(a, b, 1), 1u);
  EXPECT_EQ(MatchLength(a, b, 0), 0u);

  EXPECT_EQ(Sign(0.0), 1);
  EXPECT_EQ(Sign(-0.0), 1);
  EXPECT_EQ(Sign(-1e-300), -1);

  struct Case {
    std::uint64_t n, p;
    int k;
  };
  for (const Case c : {Case{0, 2, 1}, Case{1, 2, 1}, Case{2, 2, 1}, Case{3, 4, 2}, Case{1024, 1024, 10},
                       Case{1025, 2048, 11}, Case{(1ull << 40) + 1, 1ull << 41, 41}}) {
    std::uint64_t p = 0;
    int k = 0;
    ASSERT_TRUE(NextPowerOfTwo(c.n, p, k)) << c.n;
    EXPECT_EQ(p, c.p) << c.n;
    EXPECT_EQ(k, c.k) << c.n;
  }
  std::uint64_t p = 7;
  int k = 7;
  EXPECT_FALSE(NextPowerOfTwo((1ull << 63) + 1, p, k));
  EXPECT_EQ(p, 7u);
  // 2^K in 64 bits, not in a 32-bit int.
  EXPECT_EQ(PowerOfTwo(40), 1ull << 40);
  EXPECT_EQ(PowerOfTwo(64), 0u);
  EXPECT_EQ(PowerOfTwo(-1), 0u);
}

TEST(MathRoutines, GridRounding) {
  struct Case {
    double v, step, floor, ceil;
  };
  for (const Case c :
       {Case{5, 2, 4, 6}, Case{4, 2, 4, 6}, Case{0, 2, -2, 2}, Case{-4, 2, -6, -4}, Case{-5, 2, -6, -4}}) {
    EXPECT_EQ(FloorToStep(c.v, c.step), c.floor) << c.v;
    EXPECT_EQ(CeilToStep(c.v, c.step), c.ceil) << c.v;
  }
}

TEST(MathRoutines, SplitDecimalKeepsMantissaInOneToTen) {
  struct Case {
    double x, m;
    int e;
  };
  for (const Case c : {Case{0, 0, 0}, Case{10, 1, 1}, Case{9.99, 9.99, 0}, Case{-0.002, -2, -3}, Case{0.05, 5, -2},
                       Case{0.5, 5, -1}, Case{-350, -3.5, 2}, Case{1000, 1, 3}, Case{1e-5, 1, -5}, Case{1e22, 1, 22},
                       Case{1e-300, 1, -300}, Case{5e-324, 4.94065645841247, -324}}) {
    double m = -99;
    int e = -99;
    SplitDecimal(c.x, m, e);
    EXPECT_NEAR(m, c.m, 1e-12 * std::fabs(c.m)) << c.x;
    EXPECT_EQ(e, c.e) << c.x;
    if (c.x != 0) {
      EXPECT_GE(std::fabs(m), 1.0) << c.x;
      EXPECT_LT(std::fabs(m), 10.0) << c.x;
    }
  }
  // Every exact power of ten that a double holds splits to mantissa 1.
  for (int e = -20; e <= 22; ++e) {
    double m;
    int ex;
    SplitDecimal(std::pow(10.0, e), m, ex);
    EXPECT_EQ(ex, e);
    EXPECT_NEAR(m, 1.0, 1e-15) << e;
  }
}

TEST(MathRoutines, BesselGaussAndSimpson) {
  EXPECT_EQ(BesselI0Series(10, 0), 1.0);
  EXPECT_NEAR(BesselI0Series(10, 2), 2.2795853, 1e-7);
  EXPECT_NEAR(BesselI0Series(25, 5), std::cyl_bessel_i(0.0, 5.0), 1e-10);
  EXPECT_EQ(SimpsonIntegral(1, 0, 2, [](double x) { return x * x; }), 8.0 / 3.0);
  for (double z : {0.3, 1.0, 2.5, -1.5}) {
    const double want = SqrtHalfPi * std::erf(z / std::sqrt(2.0));
    EXPECT_NEAR(SimpsonIntegral(50, 0, z, GaussKernel), want, 1e-9) << z;
    EXPECT_NEAR(GaussIntegral50(z), SimpsonIntegral(50, 0, z, GaussKernel), 1e-12 * std::fabs(want)) << z;
  }
  EXPECT_NEAR(SqrtHalfPi, 1.2533141373155, 1e-12);
  EXPECT_DOUBLE_EQ(OneMinute, 60 * OneSecond);
  EXPECT_DOUBLE_EQ(DaySecond * SecondsPerDay, 1.0);
}

TEST(MathRoutines, NoiseDrawsAreFiniteWithTheRequestedPower) {
  SeedRandom(12345);
  double sum = 0, sumsq = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double u = UniformOpenZeroClosedOne();
    ASSERT_GT(u, 0.0);
    ASSERT_LE(u, 1.0);
    const double r = ComplexNoise_d(4.0).Re;
    ASSERT_TRUE(std::isfinite(r));
    sum += r;
    sumsq += r * r;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.03);
  EXPECT_NEAR(sumsq / n, 4.0, 0.08);
  const double ph = RandomPhase();
  EXPECT_GE(ph, 0.0);
  EXPECT_LT(ph, 2 * kPi);
}

TEST(MathRoutines, ComplexArithmeticAndPhase) {
  const TComplex_d a{1, 2}, b{3, -1};
  const auto m = ComplexMul_d(a, b);
  EXPECT_EQ(m.Re, 5);
  EXPECT_EQ(m.Im, 5);
  const auto q = ComplexDiv_d(m, b);
  EXPECT_NEAR(q.Re, 1, 1e-15);
  EXPECT_NEAR(q.Im, 2, 1e-15);
  EXPECT_EQ(ComplexAbs_d(3, 4), 5);
  EXPECT_EQ(ComplexAbsSqr_s(3, 4), 25.0f);
  const auto s = ComplexSub_s(ComplexAdd_s({1, 1}, {2, 3}), ComplexScale_s(2, {1, 1}));
  EXPECT_EQ(s.Re, 1.0f);
  EXPECT_EQ(s.Im, 2.0f);

  struct Case {
    double re, im, phase;
  };
  for (const Case c : {Case{0, -1, -kPi / 2}, Case{0, 1, kPi / 2}, Case{-1, -0.0, kPi}, Case{-1, 0, kPi},
                       Case{-1, -1, -3 * kPi / 4}, Case{-1, 1, 3 * kPi / 4}, Case{0, 0, 0}, Case{1, 1, kPi / 4}}) {
    EXPECT_NEAR(ComplexPhase_d(c.re, c.im), c.phase, 1e-15) << c.re << "," << c.im;
    EXPECT_NEAR(ComplexPhase_s(static_cast<float>(c.re), static_cast<float>(c.im)), c.phase, 1e-6);
  }
}

TEST(MathRoutines, ByteSwapsAndInt24) {
  std::uint64_t v;
  const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, want[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  std::memcpy(&v, in, 8);
  Swap64(v);
  EXPECT_EQ(std::memcmp(&v, want, 8), 0);
  std::uint32_t w = 0x01020304;
  Swap32(w);
  EXPECT_EQ(w, 0x04030201u);
  std::int32_t si = 0x01020384;
  SwapInt32(si);
  EXPECT_EQ(static_cast<std::uint32_t>(si), 0x84030201u);
  std::uint16_t h = 0x1234;
  Swap16(h);
  EXPECT_EQ(h, 0x3412);
  std::uint8_t b3[3] = {1, 2, 3};
  Swap24(b3);
  EXPECT_EQ(b3[0], 3);
  EXPECT_EQ(b3[2], 1);

  EXPECT_EQ(Int24ToInt32(8388608), -8388608);
  EXPECT_EQ(Int24ToInt32(305419896), 3430008);
  EXPECT_EQ(Int24ToInt32(0x00FFFFFF), -1);
  EXPECT_EQ(Int24ToInt32(0x007FFFFF), 8388607);
}
