#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/arr_classes.h"
#include "core/num_windows.h"

using namespace core;

namespace {

TWindowParams Coefficients(std::uint8_t code) {
  TWindowParams p{};
  WindowCoefficients(code, p);
  return p;
}

// The window of length L applied to L ones.
std::vector<double> Weights(std::uint8_t code, std::size_t L, const TWindowParams& p) {
  std::vector<double> w(L, 1.0);
  EXPECT_TRUE(num::ApplyWindow(w.data(), L, code, 0, L, p));
  return w;
}

void ExpectWeights(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " n=" << i;
}

}  // namespace

TEST(Windows, ValuesOfShortWindows) {
  struct Case {
    const char* what;
    std::uint8_t code;
    TWindowParams p;
    std::vector<double> want;
  };
  const std::vector<Case> cases{
      {"Hann 4", wcHann, Coefficients(wcHann), {0, 0.5, 1, 0.5}},
      {"Hamming 4", wcHamming, Coefficients(wcHamming), {0.08, 0.54, 1.0, 0.54}},
      {"Triangle 4", wcTriangle, {}, {0, 0.5, 1, 0.5}},
      // Odd length: symmetric about n = 2 with its peak of 1 there.
      {"Triangle 5", wcTriangle, {}, {0, 0.5, 1, 0.5, 0}},
      {"Tukey 8 p=0.5", wcTukey, {0.5, 0, 0, 0}, {0, 0.5, 1, 1, 1, 1, 1, 0.5}},
      {"Kaiser beta 0", wcKaizer, {0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
      {"Dirichlet", wcDirichlet, {}, {1, 1, 1}},
      {"Cosinus p=2 (sine squared)", wcCosinus, {2, 0, 0, 0}, {0, 0.5, 1, 0.5}},
  };
  for (const auto& c : cases) ExpectWeights(Weights(c.code, c.want.size(), c.p), c.want, 1e-12, c.what);
}

TEST(Windows, LengthZeroOrOneWeighsOneForEveryCode) {
  for (std::uint8_t code = 0; code < kWindowCodeCount; ++code) {
    TWindowParams p = Coefficients(code);
    if (code == wcCosinus) p = {2, 0, 0, 0};
    if (code == wcErrorFunction) p = {3, 0.5, 0, 0};
    if (code == wcGauss) p = {-3, 0, 0, 0};
    if (code == wcKaizer) p = {8, 0, 0, 0};
    std::vector<double> v{2.0, 2.0, 2.0};
    ASSERT_TRUE(num::ApplyWindow(v.data(), 3, code, 1, 1, p));
    EXPECT_EQ(v, (std::vector<double>{0, 2.0, 0})) << int(code);
    EXPECT_EQ(WindowWeight(code, 0, 0, p), 1.0);
  }
}

// Periodic windows that scipy.signal.windows also defines, written out in scipy's own
// parameterisation (sym=False) rather than copied from the implementation.
TEST(Windows, PeriodicWindowsMatchTheirClosedForms) {
  const std::size_t L = 64;
  const double twoPi = 2 * kPi;
  auto ref = [&](auto f) {
    std::vector<double> v(L);
    for (std::size_t n = 0; n < L; ++n) v[n] = f(static_cast<double>(n));
    return v;
  };
  // hann(L, sym=False)
  ExpectWeights(Weights(wcHann, L, Coefficients(wcHann)),
                ref([&](double n) { return 0.5 - 0.5 * std::cos(twoPi * n / L); }), 1e-15, "hann");
  // hamming(L, sym=False)
  ExpectWeights(Weights(wcHamming, L, Coefficients(wcHamming)),
                ref([&](double n) { return 0.54 - 0.46 * std::cos(twoPi * n / L); }), 1e-15, "hamming");
  // blackmanharris(L, sym=False) and nuttall(L, sym=False)
  auto cosSum = [&](double a0, double a1, double a2, double a3) {
    return ref([=](double n) {
      const double t = twoPi * n / L;
      return a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t);
    });
  };
  ExpectWeights(Weights(wcBlackman92, L, Coefficients(wcBlackman92)), cosSum(0.35875, 0.48829, 0.14128, 0.01168), 1e-15,
                "blackmanharris");
  ExpectWeights(Weights(wcNattol, L, Coefficients(wcNattol)), cosSum(0.3635819, 0.4891775, 0.1365995, 0.0106411), 1e-15,
                "nuttall");
  // bartlett(L, sym=False)
  ExpectWeights(Weights(wcTriangle, L, {}), ref([&](double n) { return 1.0 - std::fabs(2.0 * n / L - 1.0); }), 1e-15,
                "bartlett");
  // tukey(L, alpha, sym=False) with alpha = 1 - p
  const double alpha = 0.3;
  ExpectWeights(Weights(wcTukey, L, {1 - alpha, 0, 0, 0}), ref([&](double n) {
                  const double m = static_cast<double>(L);  // the symmetric window of L + 1 points
                  const double w = alpha * m / 2;
                  if (n < w) return 0.5 * (1 + std::cos(kPi * (-1 + 2 * n / (alpha * m))));
                  if (n > m - w) return 0.5 * (1 + std::cos(kPi * (-2 / alpha + 1 + 2 * n / (alpha * m))));
                  return 1.0;
                }),
                1e-12, "tukey");
  // gaussian(L, std, sym=False) with p = -H^2 / (2 std^2)
  const double sd = 10;
  ExpectWeights(Weights(wcGauss, L, {-(L / 2.0) * (L / 2.0) / (2 * sd * sd), 0, 0, 0}),
                ref([&](double n) { return std::exp(-0.5 * std::pow((n - L / 2.0) / sd, 2)); }), 1e-14, "gaussian");
  // kaiser(L, beta, sym=False); the ten-term series is close to I0 for a moderate beta.
  const double beta = 5;
  ExpectWeights(Weights(wcKaizer, L, {beta, 0, 0, 0}), ref([&](double n) {
                  const double g = 2 * n / L - 1;
                  return std::cyl_bessel_i(0.0, beta * std::sqrt(1 - g * g)) / std::cyl_bessel_i(0.0, beta);
                }),
                1e-6, "kaiser");
}

TEST(Windows, ErrorFunctionWindowIsZeroAtOneAndSymmetric) {
  const std::size_t L = 32;
  const TWindowParams p{3.0, 0.5, 0, 0};
  const auto w = Weights(wcErrorFunction, L, p);
  EXPECT_EQ(w[1], 0.0);
  EXPECT_LT(w[0], 0.0);
  // Closed form: (erf-difference of the scaled edges) / 2, less its value at n = 1.
  auto E = [&](double x) {
    return (std::erf((x + p[1]) * p[0] / std::sqrt(2.0)) - std::erf((x - p[1]) * p[0] / std::sqrt(2.0))) / 2.0;
  };
  for (std::size_t n = 0; n < L; ++n) {
    const double want = E(2.0 * n / L - 1) - E(2.0 / L - 1);
    EXPECT_NEAR(w[n], want, 1e-6) << n;
    if (n > 0) {
      EXPECT_NEAR(w[n], w[L - n], 1e-15) << n;
    }
  }
  // A stretch starting past the middle still gets the right weights (no mirror there).
  std::vector<double> part(8, 1.0);
  num::ApplyWindow(part.data(), part.size(), wcErrorFunction, -20, L, p);
  for (std::size_t i = 0; i < part.size(); ++i) EXPECT_NEAR(part[i], w[20 + i], 1e-15) << i;
}

TEST(Windows, StretchCutsAndZeroes) {
  std::vector<double> ones(8, 1.0);
  ASSERT_TRUE(num::ApplyWindow(ones.data(), 8, wcDirichlet, 2, 3, {}));
  EXPECT_EQ(ones, (std::vector<double>{0, 0, 1, 1, 1, 0, 0, 0}));

  // Start -2: elements 0..3 get w(2)..w(5) of a 6-point window, the rest become 0.
  const auto p = Coefficients(wcHann);
  std::vector<double> v(8, 1.0);
  ASSERT_TRUE(num::ApplyWindow(v.data(), 8, wcHann, -2, 6, p));
  const auto w6 = Weights(wcHann, 6, p);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], w6[i + 2], 1e-15);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(v[i], 0.0);

  // Entirely outside: everything is zeroed; complex kinds scale both parts.
  std::vector<TComplex_s> z(4, TComplex_s{2, 3});
  ASSERT_TRUE(num::ApplyWindow(z.data(), 4, wcHann, 0, 4, p));
  EXPECT_FLOAT_EQ(z[1].Re, 1.0f);
  EXPECT_FLOAT_EQ(z[1].Im, 1.5f);
  ASSERT_TRUE(num::ApplyWindow(z.data(), 4, wcHann, 10, 4, p));
  for (const auto& e : z) EXPECT_EQ(e.Re + e.Im, 0.0f);

  std::vector<double> keep{1, 2, 3};
  EXPECT_FALSE(num::ApplyWindow(keep.data(), 3, 20, 0, 3, {}));
  EXPECT_FALSE(num::ApplyWindow(keep.data(), 3, kWindowCodeCount, 0, 3, {}));
  EXPECT_EQ(keep, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(num::SelectWindow_d(16), nullptr);
  ASSERT_NE(num::SelectWindow_cd(wcHann), nullptr);
}

TEST(Windows, GainFigures) {
  const std::vector<double> ones(8, 1.0);
  auto f = num::WindowGain(ones.data(), 0, 8, 8);
  EXPECT_EQ(f.CoherentGain, 1.0);
  EXPECT_EQ(f.EquivalentNoiseBandwidth, 1.0);
  EXPECT_EQ(f.InverseENBW, 1.0);
  const auto hann = Weights(wcHann, 8, Coefficients(wcHann));
  f = num::WindowGain(hann.data(), 0, 8, 8);
  EXPECT_NEAR(f.CoherentGain, 0.5, 1e-15);
  EXPECT_NEAR(f.EquivalentNoiseBandwidth, 1.5, 1e-14);
  // Part of the stretch outside the array still divides by the nominal length.
  f = num::WindowGain(ones.data(), 4, 8, 8);
  EXPECT_EQ(f.CoherentGain, 0.5);
  // Nothing to measure: all figures 0, no NaN.
  const std::vector<double> zeros(4, 0.0);
  f = num::WindowGain(zeros.data(), 0, 4, 4);
  EXPECT_EQ(f.EquivalentNoiseBandwidth, 0.0);
  EXPECT_EQ(f.InverseENBW, 0.0);
  f = num::WindowGain(ones.data(), 0, 0, 8);
  EXPECT_EQ(f.CoherentGain, 0.0);

  TArr_c_d z(8);
  z.Fill(TComplex_d{0, 1});
  double enbw, inv, cg;
  z.WindowGain(0, 8, enbw, inv, cg);
  EXPECT_EQ(cg, 1.0);
  EXPECT_EQ(enbw, 1.0);
}

TEST(Windows, NamesAndCoefficientSets) {
  EXPECT_STREQ(WindowName(wcDirichlet), "Dirichlet");
  EXPECT_STREQ(WindowName(wcErrorFunction), "Error function");
  EXPECT_STREQ(WindowName(wcNattol), "Nattol");
  EXPECT_STREQ(WindowName(16), "");
  TWindowParams p{};
  EXPECT_TRUE(WindowCoefficients(wcPower2, p));
  EXPECT_EQ(p, (TWindowParams{2.5, 2.0, 4.0, 0.19}));
  EXPECT_FALSE(WindowCoefficients(wcKaizer, p));
  // The power windows peak at 1 in the middle and stay finite at the edges.
  const auto w = Weights(wcPower1, 16, Coefficients(wcPower1));
  EXPECT_NEAR(w[8], 1.0, 1e-15);
  EXPECT_NEAR(w[0], std::pow(0.13 / 1.13, 1.5), 1e-15);
}

// Reference vectors from scipy.signal.windows, generated once by
//   /usr/bin/python3 fixtures/make_windows.py > fixtures/windows.txt
// (one line per case: code, L, the four parameters, the tolerance, the L weights).
TEST(Windows, MatchScipyReferenceVectors) {
  const char* root = std::getenv("ZELVO_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/tests/core/numerics/fixtures/windows.txt");
  ASSERT_TRUE(in.is_open());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int code = 0;
    std::size_t L = 0;
    TWindowParams p{};
    double tol = 0;
    fields >> code >> L >> p[0] >> p[1] >> p[2] >> p[3] >> tol;
    std::vector<double> want(L);
    for (auto& v : want) fields >> v;
    ASSERT_FALSE(fields.fail()) << line.substr(0, 40);
    const std::string what = "code " + std::to_string(code) + " L " + std::to_string(L);
    ExpectWeights(Weights(static_cast<std::uint8_t>(code), L, p), want, tol, what.c_str());
    // The single kind rounds the same weights to float.
    std::vector<float> f(L, 1.0f);
    num::ApplyWindow(f.data(), L, static_cast<std::uint8_t>(code), 0, L, p);
    for (std::size_t i = 0; i < L; ++i) EXPECT_NEAR(f[i], want[i], tol + 1e-7) << what << " n=" << i;
    ++cases;
  }
  EXPECT_EQ(cases, 16);
}
