#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/arr_classes.h"
#include "core/num_fft.h"

using namespace core;

namespace {

// Reference transform, summed in long double with exact-angle twiddles.
template <class C>
std::vector<TComplex_d> NaiveDFT(const std::vector<C>& x, int dir) {
  const std::size_t n = x.size();
  std::vector<TComplex_d> out(n);
  std::vector<long double> c(n), s(n);
  for (std::size_t m = 0; m < n; ++m) {
    const long double a =
        dir * 2.0L * 3.14159265358979323846264338327950288L * static_cast<long double>(m) / static_cast<long double>(n);
    c[m] = std::cos(a);
    s[m] = std::sin(a);
  }
  for (std::size_t k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t m = (j * k) % n;
      re += x[j].Re * c[m] - x[j].Im * s[m];
      im += x[j].Re * s[m] + x[j].Im * c[m];
    }
    out[k] = {static_cast<double>(re), static_cast<double>(im)};
  }
  return out;
}

template <class C>
std::vector<C> RandomSignal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<C> x(n);
  for (auto& z : x) z = {static_cast<decltype(z.Re)>(u(gen)), static_cast<decltype(z.Re)>(u(gen))};
  return x;
}

template <class C>
double MaxError(const std::vector<C>& got, const std::vector<TComplex_d>& want) {
  double e = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    e = std::max({e, std::fabs(got[i].Re - want[i].Re), std::fabs(got[i].Im - want[i].Im)});
  return e;
}

template <class C>
void CheckAgainstNaive(double eps) {
  for (int K = 1; K <= 12; ++K) {
    const std::size_t n = std::size_t{1} << K;
    for (int dir : {-1, +1}) {
      auto x = RandomSignal<C>(n, static_cast<unsigned>(K * 7 + dir + 3));
      const auto want = NaiveDFT(x, dir);
      num::FFT(x.data(), n, K, dir);
      // Error of a random-input FFT grows like sqrt(N log N) eps; bound it by N eps log N.
      const double tol = eps * static_cast<double>(K) * std::sqrt(static_cast<double>(n)) * 4.0;
      EXPECT_LE(MaxError(x, want), tol) << "N=" << n << " dir=" << dir;
    }
  }
}

}  // namespace

TEST(FFT, MatchesNaiveDFTDouble) { CheckAgainstNaive<TComplex_d>(2.3e-16); }
TEST(FFT, MatchesNaiveDFTSingle) { CheckAgainstNaive<TComplex_s>(1.2e-7); }

TEST(FFT, ForwardThenInverseIsNTimesInput) {
  for (int K : {1, 2, 3, 5, 10, 13, 16}) {
    const std::size_t n = std::size_t{1} << K;
    const auto x0 = RandomSignal<TComplex_d>(n, 99);
    auto x = x0;
    num::FFT(x.data(), n, K, -1);
    num::FFT(x.data(), n, K, +1);
    double e = 0;
    for (std::size_t i = 0; i < n; ++i)
      e = std::max({e, std::fabs(x[i].Re - n * x0[i].Re), std::fabs(x[i].Im - n * x0[i].Im)});
    EXPECT_LE(e, 1e-14 * n * K) << "N=" << n;

    auto xs = RandomSignal<TComplex_s>(n, 5);
    const auto xs0 = xs;
    num::FFT(xs.data(), n, K, -1);
    num::FFT(xs.data(), n, K, +1);
    double es = 0;
    for (std::size_t i = 0; i < n; ++i) es = std::max<double>(es, std::fabs(xs[i].Re / n - xs0[i].Re));
    EXPECT_LE(es, 1e-6 * K) << "N=" << n;
  }
}

TEST(FFT, LengthsThatAreNotTwoToTheKLeaveDataUnchanged) {
  struct Case {
    std::size_t n;
    int K;
    int dir;
  };
  for (const Case c : {Case{6, 3, -1}, Case{8, 2, -1}, Case{1, 0, -1}, Case{8, -1, -1}, Case{8, 64, -1},
                       Case{8, 67, -1}, Case{8, 3, 0}}) {
    auto x = RandomSignal<TComplex_d>(8, 1);
    const auto before = x;
    num::FFT(x.data(), c.n, c.K, c.dir);
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(x[i].Re, before[i].Re) << c.n << " " << c.K;
      EXPECT_EQ(x[i].Im, before[i].Im);
    }
  }
}

TEST(FFT, ToneLandsInItsBinAndDirectionMirrorsIt) {
  std::vector<TComplex_d> x(8);
  for (int n = 0; n < 8; ++n) x[n] = {std::cos(2 * kPi * n / 8), std::sin(2 * kPi * n / 8)};
  auto fwd = x, inv = x;
  num::FFT(fwd.data(), 8, 3, -1);
  num::FFT(inv.data(), 8, 3, +1);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(fwd[k].Re, k == 1 ? 8.0 : 0.0, 1e-12) << k;
    EXPECT_NEAR(inv[k].Re, k == 7 ? 8.0 : 0.0, 1e-12) << k;
    EXPECT_NEAR(fwd[k].Im, 0.0, 1e-12);
  }
}

TEST(Spectrum, PaddingAndHalfBinsOfRealArrays) {
  struct Case {
    std::size_t count, bins;
  };
  for (const Case c : {Case{1, 1}, Case{5, 4}, Case{1024, 512}, Case{1025, 1024}}) {
    TArr_r_d a(c.count);
    for (std::size_t i = 0; i < c.count; ++i) a.SetRe(i, 1.0 + static_cast<double>(i % 3));
    TArrayPtr spectrum, amp;
    a.Spectrum(spectrum, -1);
    a.AmplitudeSpectrum(amp, -1);
    ASSERT_EQ(spectrum->GetCount(), c.bins);
    EXPECT_EQ(spectrum->Kind(), TElementKind::ComplexDouble);
    ASSERT_EQ(amp->GetCount(), c.bins);
    EXPECT_EQ(amp->Kind(), TElementKind::RealDouble);
    double sum = 0;
    for (std::size_t i = 0; i < c.count; ++i) sum += a.GetRe(i);
    EXPECT_NEAR(spectrum->GetRe(0), sum, 1e-9);
    EXPECT_NEAR(amp->GetRe(0), std::fabs(sum), 1e-9);
  }
  // One value x pads to (x, 0): its single kept bin is x.
  TArr_r_s one(1);
  one.SetRe(0, 3.5);
  TArrayPtr s;
  one.Spectrum(s, -1);
  ASSERT_EQ(s->GetCount(), 1u);
  EXPECT_EQ(s->Kind(), TElementKind::ComplexSingle);
  EXPECT_EQ(s->GetRe(0), 3.5);
}

TEST(Spectrum, ComplexArraysKeepAllBinsAndWrongDestinationsAreReplaced) {
  TArr_c_s a(8);
  a.Fill(TComplex_d{1, 0});
  // A destination of the wrong precision is recreated, never written with the other
  // kind's element size.
  TArrayPtr dest = std::make_unique<TArr_c_d>(2);
  a.Spectrum(dest, -1);
  ASSERT_EQ(dest->Kind(), TElementKind::ComplexSingle);
  ASSERT_EQ(dest->GetCount(), 8u);
  EXPECT_EQ(dest->GetRe(0), 8.0);
  for (std::size_t k = 1; k < 8; ++k) EXPECT_NEAR(dest->GetAbs(k), 0.0, 1e-6);

  TArrayPtr amp = std::make_unique<TArr_r_d>(1);
  a.AmplitudeSpectrum(amp, -1);
  ASSERT_EQ(amp->Kind(), TElementKind::RealSingle);
  ASSERT_EQ(amp->GetCount(), 8u);
  EXPECT_EQ(amp->GetRe(0), 8.0);

  // An empty array still pads to two points.
  TArr_c_d empty;
  TArrayPtr e;
  empty.Spectrum(e, -1);
  ASSERT_EQ(e->GetCount(), 2u);
  EXPECT_EQ(e->GetAbs(0), 0.0);
}

// Lengths beyond the in-cache block take the depth-first passes; check sampled bins
// against direct sums there.
TEST(FFT, LargeLengthsMatchDirectSumsAtSampledBins) {
  for (int K : {13, 15, 17}) {
    const std::size_t n = std::size_t{1} << K;
    const auto x0 = RandomSignal<TComplex_d>(n, static_cast<unsigned>(K));
    auto x = x0;
    num::FFT(x.data(), n, K, -1);
    std::mt19937 gen(K);
    for (int t = 0; t < 12; ++t) {
      const std::size_t k = gen() % n;
      long double re = 0, im = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const long double a = -2.0L * 3.14159265358979323846264338327950288L * static_cast<long double>((j * k) % n) /
                              static_cast<long double>(n);
        re += x0[j].Re * std::cos(a) - x0[j].Im * std::sin(a);
        im += x0[j].Re * std::sin(a) + x0[j].Im * std::cos(a);
      }
      EXPECT_NEAR(x[k].Re, static_cast<double>(re), 1e-11) << "N=" << n << " k=" << k;
      EXPECT_NEAR(x[k].Im, static_cast<double>(im), 1e-11) << "N=" << n << " k=" << k;
    }
  }
}

// Real arrays take a half-length transform; their bins must be those of the complex
// transform of the same values.
TEST(Spectrum, RealBinsEqualThoseOfTheComplexTransform) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{1000},
                        std::size_t{4096}, std::size_t{5000}}) {
    TArr_r_d r(n);
    TArr_r_s rs(n);
    TArr_c_d c(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = u(gen);
      r.SetRe(i, v);
      rs.SetRe(i, v);
      c.SetRe(i, v);
    }
    for (int dir : {-1, +1}) {
      TArrayPtr rb, rsb, cb, amp;
      r.Spectrum(rb, dir);
      rs.Spectrum(rsb, dir);
      c.Spectrum(cb, dir);
      r.AmplitudeSpectrum(amp, dir);
      ASSERT_EQ(rb->GetCount() * 2, cb->GetCount());
      ASSERT_EQ(rsb->GetCount(), rb->GetCount());
      const double tol = 1e-13 * std::sqrt(static_cast<double>(n) + 1);
      for (std::size_t k = 0; k < rb->GetCount(); ++k) {
        EXPECT_NEAR(rb->GetRe(k), cb->GetRe(k), tol) << "n=" << n << " k=" << k << " dir=" << dir;
        EXPECT_NEAR(rb->GetIm(k), cb->GetIm(k), tol) << "n=" << n << " k=" << k << " dir=" << dir;
        EXPECT_NEAR(rsb->GetRe(k), cb->GetRe(k), 2e-6 * std::sqrt(static_cast<double>(n) + 1));
        EXPECT_NEAR(rsb->GetIm(k), cb->GetIm(k), 2e-6 * std::sqrt(static_cast<double>(n) + 1));
        EXPECT_NEAR(amp->GetRe(k), cb->GetAbs(k), tol);
      }
    }
  }
}
