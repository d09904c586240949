#include "core/num_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/arr_routines.h"

namespace core {

namespace {

const char* const kNames[kWindowCodeCount] = {
    "Dirichlet",   "Triangle",    "Hamming",     "Cosinus", "Tukey",   "Gauss",  "Error function", "Blackman-67",
    "Blackman-61", "Blackman-92", "Blackman-74", "Power 1", "Power 2", "Kaizer", "Hann",           "Nattol"};

double CosineSum(std::size_t n, std::size_t L, const TWindowParams& P) {
  const double t = 2.0 * kPi * static_cast<double>(n) / static_cast<double>(L);
  return P[0] - P[1] * std::cos(t) + P[2] * std::cos(2.0 * t) - P[3] * std::cos(3.0 * t);
}

// Error-function window: difference of two Gaussian integrals, shifted so that w(1) = 0.
struct ErfWindow {
  double p1, p2, ref;
  ErfWindow(std::size_t L, const TWindowParams& P) : p1(P[0]), p2(P[1]), ref(E(2.0 / static_cast<double>(L) - 1.0)) {}
  double E(double x) const {
    return (GaussIntegral50((x + p2) * p1) - GaussIntegral50((x - p2) * p1)) / 2.0 / SqrtHalfPi;
  }
  double operator()(std::size_t n, std::size_t L) const {
    return E(2.0 * static_cast<double>(n) / static_cast<double>(L) - 1.0) - ref;
  }
};

}  // namespace

const char* WindowName(std::uint8_t Code) { return Code < kWindowCodeCount ? kNames[Code] : ""; }

bool WindowCoefficients(std::uint8_t Code, TWindowParams& Params) {
  switch (Code) {
    case wcHamming:
      Params = {0.54, 0.46, 0, 0};
      return true;
    case wcBlackman67:
      Params = {0.42323, 0.49755, 0.07922, 0};
      return true;
    case wcBlackman61:
      Params = {0.44959, 0.49364, 0.05677, 0};
      return true;
    case wcBlackman92:
      Params = {0.35875, 0.48829, 0.14128, 0.01168};
      return true;
    case wcBlackman74:
      Params = {0.40217, 0.49703, 0.09392, 0.00183};
      return true;
    case wcPower1:
      Params = {2.0, 2.0, 1.5, 0.13};
      return true;
    case wcPower2:
      Params = {2.5, 2.0, 4.0, 0.19};
      return true;
    case wcHann:
      Params = {0.5, 0.5, 0, 0};
      return true;
    case wcNattol:
      Params = {0.3635819, 0.4891775, 0.1365995, 0.0106411};
      return true;
    default:
      return false;
  }
}

double WindowWeight(std::uint8_t Code, std::size_t n, std::size_t L, const TWindowParams& P) {
  // A window of one sample (or none) has nothing to taper; its half length is 0 and
  // every formula would divide by it.
  if (L <= 1) return 1.0;
  const double dn = static_cast<double>(n);
  const double dL = static_cast<double>(L);
  const double H = static_cast<double>(L / 2);
  switch (Code) {
    case wcDirichlet:
      return 1.0;
    case wcTriangle:
      // Symmetric about H with its peak of 1 there, for odd lengths too.
      return 1.0 - std::fabs(dn - H) / H;
    case wcCosinus:
      return std::pow(std::sin(kPi * dn / dL), P[0]);
    case wcTukey: {
      const double d = std::fabs(dn - H) / H;
      if (d <= P[0]) return 1.0;
      return (1.0 + std::cos(kPi * (d - P[0]) / (1.0 - P[0]))) / 2.0;
    }
    case wcGauss: {
      const double x = (dn - H) / H;
      return std::exp(P[0] * x * x);
    }
    case wcErrorFunction:
      return ErfWindow(L, P)(n, L);
    case wcPower1:
    case wcPower2: {
      const double x = std::fabs(dn / H - 1.0);
      const double u = std::pow(x, P[0]);
      const double v = std::pow(1.0 - u, P[1]);
      return std::pow((v + P[3]) / (1.0 + P[3]), P[2]);
    }
    case wcKaizer: {
      const double g = (dn - dL / 2.0) / (dL / 2.0);
      return BesselI0Series(10, P[0] * std::sqrt(std::max(0.0, 1.0 - g * g))) / BesselI0Series(10, P[0]);
    }
    case wcHamming:
    case wcBlackman67:
    case wcBlackman61:
    case wcBlackman92:
    case wcBlackman74:
    case wcHann:
    case wcNattol:
      return CosineSum(n, L, P);
    default:
      return 1.0;
  }
}

namespace num {

namespace {

// Weights of samples n0 .. n1-1 of a window of length L.
void FillWeights(std::uint8_t Code, std::size_t n0, std::size_t n1, std::size_t L, const TWindowParams& P,
                 std::vector<double>& w) {
  w.resize(n1 - n0);
  if (Code == wcErrorFunction && L > 1) {
    // Each weight costs two 100-interval integrals; the window is symmetric about L/2,
    // so the second half reuses the first where that was computed.
    const ErfWindow erf(L, P);
    for (std::size_t n = n0; n < n1; ++n) {
      const std::size_t mirror = L - n;
      if (n > L / 2 && mirror >= n0 && mirror < n)
        w[n - n0] = w[mirror - n0];
      else
        w[n - n0] = erf(n, L);
    }
    return;
  }
  for (std::size_t n = n0; n < n1; ++n) w[n - n0] = WindowWeight(Code, n, L, P);
}

template <class E>
void Scale(E& e, double w) {
  using T = Scalar<E>;
  const T k = static_cast<T>(w);
  if constexpr (kIsComplex<E>) {
    e.Re *= k;
    e.Im *= k;
  } else {
    e *= k;
  }
}

// The part [lo, hi) of the stretch that lies inside [0, Count).
void InsideRange(std::int64_t Start, std::size_t Length, std::size_t Count, std::size_t& lo, std::size_t& hi) {
  constexpr std::int64_t big = std::int64_t{1} << 62;
  const std::int64_t len = Length > static_cast<std::size_t>(big) ? big : static_cast<std::int64_t>(Length);
  const std::int64_t s = std::clamp(Start, -big, big);
  const std::int64_t e = s + len;
  const std::int64_t c = static_cast<std::int64_t>(std::min<std::size_t>(Count, static_cast<std::size_t>(big)));
  const std::int64_t l = std::clamp<std::int64_t>(s, 0, c);
  const std::int64_t h = std::clamp<std::int64_t>(e, 0, c);
  lo = static_cast<std::size_t>(l);
  hi = static_cast<std::size_t>(std::max(l, h));
}

template <class E>
void ApplyImpl(E* Data, std::size_t Count, std::uint8_t Code, std::int64_t Start, std::size_t Length,
               const TWindowParams& P) {
  std::size_t lo, hi;
  InsideRange(Start, Length, Count, lo, hi);
  if (hi > lo && Code != wcDirichlet) {
    const std::size_t n0 = static_cast<std::size_t>(static_cast<std::int64_t>(lo) - Start);
    std::vector<double> w;
    FillWeights(Code, n0, n0 + (hi - lo), Length, P, w);
    for (std::size_t i = lo; i < hi; ++i) Scale(Data[i], w[i - lo]);
  }
  Zero(Data, lo);
  Zero(Data + hi, Count - hi);
}

template <class E, std::size_t Code>
void Routine(E* Data, std::int64_t Start, std::size_t Length, const TWindowParams& P, std::size_t Count) {
  ApplyImpl(Data, Count, static_cast<std::uint8_t>(Code), Start, Length, P);
}

template <class E, std::size_t... I>
constexpr auto MakeTable(std::index_sequence<I...>) {
  using R = void (*)(E*, std::int64_t, std::size_t, const TWindowParams&, std::size_t);
  return std::array<R, sizeof...(I)>{&Routine<E, I>...};
}

template <class E>
auto Select(std::uint8_t Code) {
  static constexpr auto table = MakeTable<E>(std::make_index_sequence<kWindowCodeCount>{});
  return Code < kWindowCodeCount ? table[Code] : nullptr;
}

template <class E>
bool Apply(E* Data, std::size_t Count, std::uint8_t Code, std::int64_t Start, std::size_t Length,
           const TWindowParams& P) {
  if (Code >= kWindowCodeCount) return false;
  ApplyImpl(Data, Count, Code, Start, Length, P);
  return true;
}

template <class E>
TWindowFigures Gain(const E* Data, std::int64_t Start, std::size_t Length, std::size_t Count) {
  TWindowFigures f;
  std::size_t lo, hi;
  InsideRange(Start, Length, Count, lo, hi);
  double s1 = 0, s2 = 0;
  for (std::size_t i = lo; i < hi; ++i) {
    s1 += absval(Data[i]);
    s2 += abssqr(Data[i]);
  }
  if (Length == 0 || s1 == 0.0) return f;
  f.CoherentGain = s1 / static_cast<double>(Length);
  f.EquivalentNoiseBandwidth = s2 / (s1 * f.CoherentGain);
  f.InverseENBW = 1.0 / f.EquivalentNoiseBandwidth;
  return f;
}

}  // namespace

TWindowRoutine_s SelectWindow_s(std::uint8_t Code) { return Select<float>(Code); }
TWindowRoutine_d SelectWindow_d(std::uint8_t Code) { return Select<double>(Code); }
TWindowRoutine_cs SelectWindow_cs(std::uint8_t Code) { return Select<TComplex_s>(Code); }
TWindowRoutine_cd SelectWindow_cd(std::uint8_t Code) { return Select<TComplex_d>(Code); }

bool ApplyWindow(float* D, std::size_t C, std::uint8_t Code, std::int64_t S, std::size_t L, const TWindowParams& P) {
  return Apply(D, C, Code, S, L, P);
}
bool ApplyWindow(double* D, std::size_t C, std::uint8_t Code, std::int64_t S, std::size_t L, const TWindowParams& P) {
  return Apply(D, C, Code, S, L, P);
}
bool ApplyWindow(TComplex_s* D, std::size_t C, std::uint8_t Code, std::int64_t S, std::size_t L,
                 const TWindowParams& P) {
  return Apply(D, C, Code, S, L, P);
}
bool ApplyWindow(TComplex_d* D, std::size_t C, std::uint8_t Code, std::int64_t S, std::size_t L,
                 const TWindowParams& P) {
  return Apply(D, C, Code, S, L, P);
}

TWindowFigures WindowGain(const float* D, std::int64_t S, std::size_t L, std::size_t C) { return Gain(D, S, L, C); }
TWindowFigures WindowGain(const double* D, std::int64_t S, std::size_t L, std::size_t C) { return Gain(D, S, L, C); }
TWindowFigures WindowGain(const TComplex_s* D, std::int64_t S, std::size_t L, std::size_t C) {
  return Gain(D, S, L, C);
}
TWindowFigures WindowGain(const TComplex_d* D, std::int64_t S, std::size_t L, std::size_t C) {
  return Gain(D, S, L, C);
}

}  // namespace num
}  // namespace core
