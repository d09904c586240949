#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "core/num_filters.h"

using namespace core;
using namespace core::num;

namespace {

template <class T>
double Gain(const std::vector<T>& B, const std::vector<T>& A, double w) {
  std::complex<double> nb = 0, na = 0;
  for (std::size_t k = 0; k < B.size(); ++k) {
    const auto zk = std::polar(1.0, -w * static_cast<double>(k));
    nb += static_cast<double>(B[k]) * zk;
    na += static_cast<double>(A[k]) * zk;
  }
  return std::abs(nb / na);
}

// Direct-form coefficients of high orders at low cut-offs are ill-conditioned: the gain
// at DC is a small difference of large sums. The tolerance and the range reflect that.
template <class T>
void CheckDesigns(double tol, int maxOrder, const std::vector<double>& freqs) {
  for (int type = 0; type < 2; ++type) {
    for (int order = 1; order <= maxOrder; ++order) {
      for (double w : freqs) {
        for (int kind : {iirLowPass, iirHighPass}) {
          std::vector<T> B, A;
          const bool ok =
              type == 0 ? DesignButterworth(order, {w}, kind, B, A) : DesignChebyshev(order, {w}, kind, 1.0, B, A);
          ASSERT_TRUE(ok);
          ASSERT_EQ(B.size(), static_cast<std::size_t>(order + 1));
          EXPECT_EQ(A[0], T(1));
          const double at = kind == iirLowPass ? 0.0 : kPi;
          EXPECT_NEAR(Gain(B, A, at), 1.0, tol) << "type " << type << " order " << order << " w " << w;
          if (type == 0) {
            EXPECT_NEAR(Gain(B, A, w), 1.0 / std::sqrt(2.0), tol * 10)
                << "Butterworth cut-off, order " << order << " kind " << kind << " w " << w;
          } else {
            // Type I Chebyshev: inside the pass band the gain stays within the ripple
            // of its DC (or Nyquist) value; this design scales that value to 1.
            const double pass = kind == iirLowPass ? w * 0.5 : (kPi + w) * 0.5;
            const double g = Gain(B, A, pass);
            EXPECT_GT(g, std::pow(10.0, -1.0 / 20) * (order % 2 ? 1.0 : 0.99) - tol * 10);
            EXPECT_LT(g, std::pow(10.0, 1.0 / 20) + tol * 10);
          }
        }
      }
    }
  }
}

}  // namespace

TEST(IIR, DesignsHaveUnitGainAndButterworthCutOff) {
  CheckDesigns<double>(1e-7, 8, {0.1 * kPi, 0.3 * kPi, 0.5 * kPi, 0.8 * kPi});
}
TEST(IIR, SingleDesignsHaveUnitGain) { CheckDesigns<float>(2e-3, 4, {0.3 * kPi, 0.5 * kPi, 0.7 * kPi}); }

TEST(IIR, FirstOrderButterworthIsTheTwoPointAverage) {
  std::vector<double> B, A;
  ASSERT_TRUE(DesignButterworth(1, {kPi / 2}, iirLowPass, B, A));
  EXPECT_NEAR(B[0], 0.5, 1e-15);
  EXPECT_NEAR(B[1], 0.5, 1e-15);
  EXPECT_NEAR(A[1], 0.0, 1e-15);

  // High-pass coefficients alternate in sign.
  ASSERT_TRUE(DesignButterworth(2, {0.4}, iirHighPass, B, A));
  EXPECT_GT(B[0], 0);
  EXPECT_LT(B[1], 0);
  EXPECT_GT(B[2], 0);

  // Band kinds with one frequency are the low- and high-pass designs.
  std::vector<double> B2, A2;
  ASSERT_TRUE(DesignChebyshev(3, {0.4}, iirBandPass, 1.0, B2, A2));
  ASSERT_TRUE(DesignChebyshev(3, {0.4}, iirLowPass, 1.0, B, A));
  EXPECT_EQ(B, B2);
  EXPECT_EQ(A, A2);
  ASSERT_TRUE(DesignButterworth(3, {0.4}, iirBandStop, B2, A2));
  ASSERT_TRUE(DesignButterworth(3, {0.4}, iirHighPass, B, A));
  EXPECT_EQ(B, B2);
}

TEST(IIR, RefusedDesignsLeaveCoefficientsAlone) {
  struct Case {
    const char* what;
    bool cheb;
    int order;
    std::vector<double> freq;
    int kind;
    double ripple;
  };
  const std::vector<Case> cases{
      {"order 0", false, 0, {0.5}, 0, 1},
      {"order -3", false, -3, {0.5}, 0, 1},
      {"order 1000", false, 1000, {0.5}, 0, 1},
      {"no frequency", false, 2, {}, 0, 1},
      {"three frequencies", false, 2, {0.1, 0.2, 0.3}, 0, 1},
      {"zero frequency", false, 2, {0.0}, 0, 1},
      {"Nyquist", false, 2, {kPi}, 1, 1},
      {"NaN frequency", false, 2, {NAN}, 0, 1},
      {"band-pass of two frequencies", false, 2, {0.2, 0.5}, 2, 1},
      {"band-stop of two frequencies", true, 2, {0.2, 0.5}, 3, 1},
      {"unknown kind", false, 2, {0.5}, 4, 1},
      {"ripple 0", true, 2, {0.5}, 0, 0},
      {"negative ripple", true, 2, {0.5}, 0, -1},
  };
  for (const auto& c : cases) {
    std::vector<double> B{7}, A{7};
    const bool ok = c.cheb ? DesignChebyshev(c.order, c.freq, c.kind, c.ripple, B, A)
                           : DesignButterworth(c.order, c.freq, c.kind, B, A);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(B, std::vector<double>{7}) << c.what;
    EXPECT_EQ(A, std::vector<double>{7}) << c.what;
  }
}

TEST(IIR, ApplyGivesTheImpulseResponse) {
  // Order 3 takes the unrolled filter, order 17 (18 coefficients) the general one.
  for (int order : {3, 17}) {
    std::vector<double> B, A;
    ASSERT_TRUE(DesignButterworth(order, {order == 3 ? 0.7 : kPi / 2}, iirLowPass, B, A));
    const std::size_t n = 40;
    std::vector<double> x(n, 0.0);
    x[0] = 1;
    IIRApply(B.data(), A.data(), x.data(), B.size(), n);
    // Reference: the difference equation y[n] = sum B[k] u[n-k] - sum_{k>=1} A[k] y[n-k].
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      double acc = 0;
      for (std::size_t k = 0; k < B.size(); ++k) {
        if (k <= i) acc += B[k] * (i == k ? 1.0 : 0.0);
        if (k >= 1 && k <= i) acc -= A[k] * y[i - k];
      }
      y[i] = acc;
    }
    EXPECT_EQ(x[0], B[0]);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], y[i], 1e-14) << i;

    // Complex samples: both parts filtered as the real data are.
    std::vector<TComplex_d> z(n);
    z[0] = {1, -2};
    IIRApply(B.data(), A.data(), z.data(), B.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(z[i].Re, y[i], 1e-14);
      EXPECT_NEAR(z[i].Im, -2 * y[i], 1e-14);
    }
  }
}

TEST(FIR, DesignOfOneBandWithoutWindow) {
  TFIRParams p;
  p.SampleRate = 100;
  p.HalfLength = 2;
  p.BandCount = 1;
  p.WindowCode = wcDirichlet;
  p.Bands[0] = {25, 0, 1};
  std::vector<double> taps;
  ASSERT_TRUE(DesignFIR(p, taps));
  const std::vector<double> want{0, 1 / kPi, 0.5, 1 / kPi, 0};
  ASSERT_EQ(taps.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(taps[i], want[i], 1e-15) << i;
  std::vector<float> ftaps;
  ASSERT_TRUE(DesignFIR(p, ftaps));
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(ftaps[i], want[i], 1e-7) << i;

  // Bands add: two halves of the band give the same taps; a band count beyond 100 is
  // clamped to the 100 bands the block holds.
  p.Bands[0] = {12.5, 0, 1};
  p.Bands[1] = {25, 12.5, 1};
  p.BandCount = 2;
  std::vector<double> two;
  ASSERT_TRUE(DesignFIR(p, two));
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(two[i], want[i], 1e-15) << i;
  p.BandCount = 100000;
  ASSERT_TRUE(DesignFIR(p, two));
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(two[i], want[i], 1e-15) << i;
  p.BandCount = -5;
  ASSERT_TRUE(DesignFIR(p, two));
  for (double t : two) EXPECT_EQ(t, 0.0);
}

TEST(FIR, RefusedDesignsLeaveTapsAlone) {
  struct Case {
    const char* what;
    double rate;
    std::int32_t half;
  };
  for (const Case c : {Case{"negative half length", 100, -1}, Case{"huge half length", 100, 1 << 30},
                       Case{"zero rate", 0, 8}, Case{"negative rate", -100, 8}, Case{"NaN rate", NAN, 8}}) {
    TFIRParams p;
    p.SampleRate = c.rate;
    p.HalfLength = c.half;
    p.BandCount = 1;
    p.Bands[0] = {10, 0, 1};
    std::vector<double> taps{42};
    EXPECT_FALSE(DesignFIR(p, taps)) << c.what;
    EXPECT_EQ(taps, std::vector<double>{42}) << c.what;
  }
}

TEST(FIR, ApplyIsTheCentredConvolution) {
  struct Case {
    std::vector<double> taps, in, want;
  };
  const std::vector<Case> cases{
      {{0, 1, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {{1, 0, 0}, {1, 2, 3, 4}, {0, 1, 2, 3}},
      {{0, 0, 1}, {1, 2, 3, 4}, {2, 3, 4, 0}},
      // Five taps over three samples: zeros beyond both ends.
      {{1, 1, 1, 1, 1}, {1, 2, 3}, {6, 6, 6}},
      {{1, 2, 3, 4, 5}, {1, 0, 0}, {3, 2, 1}},
      // Even tap count: C = T div 2.
      {{1, 2}, {1, 0, 0}, {1, 0, 0}},
      {{1, 2}, {0, 1, 0}, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    auto d = c.in;
    FIRApply(c.taps.data(), d.data(), d.size(), c.taps.size());
    EXPECT_EQ(d, c.want);
  }
  FIRApply(static_cast<const double*>(nullptr), static_cast<double*>(nullptr), 0, 0);
}

TEST(FIR, FFTConvolutionEqualsDirectConvolution) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (std::size_t T : {std::size_t{48}, std::size_t{129}, std::size_t{1025}, std::size_t{64}}) {
    for (std::size_t n : {T, T + 1, std::size_t{3000}, std::size_t{20000}}) {
      std::vector<double> taps(T), x(n);
      for (auto& t : taps) t = u(gen);
      for (auto& v : x) v = u(gen);
      auto direct = x, fast = x;
      FIRApplyDirect(taps.data(), direct.data(), n, T);
      FIRApplyFFT(taps.data(), fast.data(), n, T);
      double peak = 0, err = 0;
      for (std::size_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(direct[i]));
        err = std::max(err, std::fabs(direct[i] - fast[i]));
      }
      EXPECT_LE(err, 1e-9 * peak) << "T=" << T << " n=" << n;

      // Complex data with real taps; single precision within float rounding.
      std::vector<TComplex_d> zd(n), zf(n);
      for (std::size_t i = 0; i < n; ++i) zd[i] = zf[i] = {x[i], -x[(i * 7) % n]};
      FIRApplyDirect(taps.data(), zd.data(), n, T);
      FIRApply(taps.data(), zf.data(), n, T);
      for (std::size_t i = 0; i < n; i += 97) {
        EXPECT_NEAR(zf[i].Re, zd[i].Re, 1e-9 * peak);
        EXPECT_NEAR(zf[i].Im, zd[i].Im, 1e-9 * peak * 4);
      }
      std::vector<float> ft(taps.begin(), taps.end()), fx(x.begin(), x.end());
      auto fd = fx;
      FIRApplyDirect(ft.data(), fd.data(), n, T);
      FIRApply(ft.data(), fx.data(), n, T);
      for (std::size_t i = 0; i < n; i += 31) EXPECT_NEAR(fx[i], fd[i], 2e-5 * peak) << "T=" << T << " n=" << n;
    }
  }
}

TEST(Poly, RootsAndPrototypePoles) {
  const std::vector<TComplex_d> roots{{1, 0}, {-2, 0}};
  std::vector<TComplex_d> c(3);
  PolyFromRoots(roots.data(), c.data(), 2);
  // (1 - z^-1)(1 + 2 z^-1) = 1 + z^-1 - 2 z^-2
  EXPECT_EQ(c[0].Re, 1);
  EXPECT_EQ(c[1].Re, 1);
  EXPECT_EQ(c[2].Re, -2);
  std::vector<TComplex_d> p(4);
  ButterworthPoles(p.data(), 4);
  for (const auto& z : p) {
    EXPECT_NEAR(std::hypot(z.Re, z.Im), 1.0, 1e-15);
    EXPECT_LT(z.Re, 0);
  }
  std::vector<TComplex_s> cp(3);
  ChebyshevPoles(cp.data(), 3, 1.0);
  for (const auto& z : cp) EXPECT_LT(z.Re, 0);
}
