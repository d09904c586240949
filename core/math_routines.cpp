#include "core/math_routines.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace core {

const double SqrtHalfPi = std::sqrt(kPi / 2.0);
const double SecondsPerDay = 86400.0;
const double DaySecond = 1.0 / 86400.0;
const double OneSecond = 1.0 / 86400.0;
const double OneMinute = 60.0 / 86400.0;

std::size_t MatchLength(const void* A, const void* B, std::size_t Count) {
  auto* a = static_cast<const unsigned char*>(A);
  auto* b = static_cast<const unsigned char*>(B);
  std::size_t i = 0;
  while (i < Count && a[i] == b[i]) ++i;
  return i;
}

int Sign(double X) { return X >= 0.0 ? 1 : -1; }

std::uint64_t PowerOfTwo(int K) {
  if (K < 0 || K > 63) return 0;
  return std::uint64_t{1} << K;
}

bool NextPowerOfTwo(std::uint64_t N, std::uint64_t& P, int& K) {
  if (N <= 2) {
    P = 2;
    K = 1;
    return true;
  }
  if (N > (std::uint64_t{1} << 63)) return false;
  const std::uint64_t p = std::bit_ceil(N);
  P = p;
  K = std::countr_zero(p);
  return true;
}

double FloorToStep(double Value, double Step) {
  const double r = Step * std::trunc(Value / Step);
  return r > 0.0 ? r : r - Step;
}

double CeilToStep(double Value, double Step) {
  const double r = Step * std::trunc(Value / Step);
  return r < 0.0 ? r : r + Step;
}

void SplitDecimal(double X, double& Mantissa, int& Exponent) {
  if (X == 0.0 || !std::isfinite(X)) {
    Mantissa = X == 0.0 ? 0.0 : X;
    Exponent = 0;
    return;
  }
  // log10 of an exact power of ten can land just below the integer, so the exponent is
  // corrected from the mantissa rather than trusted.
  int e = static_cast<int>(std::floor(std::log10(std::fabs(X))));
  // X / 10^ex with one rounding while 10^|ex| is exact in a double (|ex| <= 22); beyond
  // that in two steps so that the power itself neither overflows nor underflows.
  auto scale = [X](int ex) {
    if (ex >= 0 && ex <= 22) return X / std::pow(10.0, ex);
    if (ex < 0 && ex >= -22) return X * std::pow(10.0, -ex);
    if (ex > 0) return X / std::pow(10.0, ex / 2) / std::pow(10.0, ex - ex / 2);
    return X * std::pow(10.0, -ex / 2) * std::pow(10.0, -ex + ex / 2);
  };
  double m = scale(e);
  if (std::fabs(m) >= 10.0) {
    ++e;
    m = scale(e);
  } else if (std::fabs(m) < 1.0) {
    --e;
    m = scale(e);
  }
  // The double nearest a power of ten below 1 (1e-11, say) lies a hair under it; its
  // mantissa would come out as 9.999999999999998. Within a few units in the last place
  // of 10 it is taken as the power itself, which is what the axis labels show.
  if (10.0 - std::fabs(m) <= 4 * 10.0 * std::numeric_limits<double>::epsilon()) {
    m = m < 0 ? -1.0 : 1.0;
    ++e;
  }
  Mantissa = m;
  Exponent = e;
}

double BesselI0Series(unsigned Terms, double X) {
  double sum = 1.0;
  double term = 1.0;
  const double half = X / 2.0;
  for (unsigned k = 1; k <= Terms; ++k) {
    term *= half / static_cast<double>(k);
    sum += term * term;
  }
  return sum;
}

double GaussKernel(double X) { return std::exp(-X * X / 2.0); }

double SimpsonIntegral(unsigned N, double A, double B, const std::function<double(double)>& F) {
  if (N == 0) N = 1;
  const unsigned intervals = 2 * N;
  const double h = (B - A) / intervals;
  double sum = F(A) + F(B);
  for (unsigned i = 1; i < intervals; ++i) sum += (i % 2 ? 4.0 : 2.0) * F(A + h * i);
  return h / 3.0 * sum;
}

double GaussIntegral50(double Z) {
  // The same Simpson sum, with exp(-(h i)^2 / 2) stepped by ratios instead of computed
  // afresh: g[i+1] = g[i] r[i], r[i+1] = r[i] q with r[0] = exp(-h^2 / 2), q = exp(-h^2).
  // Three exponentials per integral instead of 101, at a cost of about 1e-12 relative.
  constexpr unsigned intervals = 100;
  const double h = Z / intervals;
  const double q = std::exp(-h * h);
  double r = std::exp(-h * h / 2.0);
  double g = 1.0;
  double sum = 1.0 + GaussKernel(Z);
  for (unsigned i = 1; i < intervals; ++i) {
    g *= r;
    r *= q;
    sum += (i % 2 ? 4.0 : 2.0) * g;
  }
  return h / 3.0 * sum;
}

namespace {
std::mt19937_64& Generator() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  return gen;
}
}  // namespace

void SeedRandom(std::uint64_t Seed) { Generator().seed(Seed); }

double UniformOpenZeroClosedOne() { return static_cast<double>((Generator()() >> 11) + 1) * 0x1.0p-53; }

double UniformClosedZeroOpenOne() { return static_cast<double>(Generator()() >> 11) * 0x1.0p-53; }

double RayleighAmplitude(double Power) {
  // U is never 0, so ln(1/U) is finite.
  return std::sqrt(2.0 * Power * std::log(1.0 / UniformOpenZeroClosedOne()));
}

double RandomPhase() { return 2.0 * kPi * UniformClosedZeroOpenOne(); }

TComplex_s ComplexNoise_s(float Power) {
  const double a = RayleighAmplitude(Power);
  const double phi = RandomPhase();
  return {static_cast<float>(a * std::sin(phi)), static_cast<float>(a * std::cos(phi))};
}

TComplex_d ComplexNoise_d(double Power) {
  const double a = RayleighAmplitude(Power);
  const double phi = RandomPhase();
  return {a * std::sin(phi), a * std::cos(phi)};
}

TComplex_s MakeComplex_s(float Re, float Im) { return {Re, Im}; }
TComplex_d MakeComplex_d(double Re, double Im) { return {Re, Im}; }
float ComplexAbsSqr_s(float Re, float Im) { return Re * Re + Im * Im; }
double ComplexAbsSqr_d(double Re, double Im) { return Re * Re + Im * Im; }
float ComplexAbs_s(float Re, float Im) { return std::sqrt(Re * Re + Im * Im); }
double ComplexAbs_d(double Re, double Im) { return std::sqrt(Re * Re + Im * Im); }
TComplex_s ComplexAdd_s(TComplex_s A, TComplex_s B) { return {A.Re + B.Re, A.Im + B.Im}; }
TComplex_d ComplexAdd_d(TComplex_d A, TComplex_d B) { return {A.Re + B.Re, A.Im + B.Im}; }
TComplex_s ComplexSub_s(TComplex_s A, TComplex_s B) { return {A.Re - B.Re, A.Im - B.Im}; }
TComplex_d ComplexSub_d(TComplex_d A, TComplex_d B) { return {A.Re - B.Re, A.Im - B.Im}; }
TComplex_s ComplexMul_s(TComplex_s A, TComplex_s B) { return {A.Re * B.Re - A.Im * B.Im, A.Re * B.Im + A.Im * B.Re}; }
TComplex_d ComplexMul_d(TComplex_d A, TComplex_d B) { return {A.Re * B.Re - A.Im * B.Im, A.Re * B.Im + A.Im * B.Re}; }
TComplex_s ComplexScale_s(float K, TComplex_s A) { return {K * A.Re, K * A.Im}; }
TComplex_d ComplexScale_d(double K, TComplex_d A) { return {K * A.Re, K * A.Im}; }
TComplex_s ComplexDiv_s(TComplex_s A, TComplex_s B) {
  return ComplexScale_s(1.0f / ComplexAbsSqr_s(B.Re, B.Im), ComplexMul_s(A, {B.Re, -B.Im}));
}
TComplex_d ComplexDiv_d(TComplex_d A, TComplex_d B) {
  return ComplexScale_d(1.0 / ComplexAbsSqr_d(B.Re, B.Im), ComplexMul_d(A, {B.Re, -B.Im}));
}

namespace {
template <class T>
T Phase(T Re, T Im) {
  const T pi = static_cast<T>(kPi);
  T a;
  if (Im == 0) {
    a = 0;
  } else if (Re == 0) {
    a = Im > 0 ? pi / 2 : -pi / 2;
  } else {
    a = std::atan(Im / Re);
  }
  if (Re < 0) {
    // A zero Im of either sign (-0.0 >= 0 holds) lies on the negative real axis: +pi,
    // so the result stays in (-pi, pi], unlike atan2's -pi for -0.0.
    if (Im >= 0)
      a += pi;
    else
      a -= pi;
  }
  return a;
}
}  // namespace

float ComplexPhase_s(float Re, float Im) { return Phase<float>(Re, Im); }
double ComplexPhase_d(double Re, double Im) { return Phase<double>(Re, Im); }

void Swap16(std::uint16_t& V) { V = static_cast<std::uint16_t>((V >> 8) | (V << 8)); }

void Swap32(std::uint32_t& V) {
  V = ((V & 0x000000FFu) << 24) | ((V & 0x0000FF00u) << 8) | ((V & 0x00FF0000u) >> 8) | ((V & 0xFF000000u) >> 24);
}

void SwapInt32(std::int32_t& V) {
  std::uint32_t u = static_cast<std::uint32_t>(V);
  Swap32(u);
  V = static_cast<std::int32_t>(u);
}

void Swap64(std::uint64_t& V) {
  std::uint32_t lo = static_cast<std::uint32_t>(V);
  std::uint32_t hi = static_cast<std::uint32_t>(V >> 32);
  Swap32(lo);
  Swap32(hi);
  V = (static_cast<std::uint64_t>(lo) << 32) | hi;
}

void Swap24(std::uint8_t* Bytes3) {
  const std::uint8_t t = Bytes3[0];
  Bytes3[0] = Bytes3[2];
  Bytes3[2] = t;
}

std::int32_t Int24ToInt32(std::int32_t V) {
  std::uint32_t u = static_cast<std::uint32_t>(V) & 0x00FFFFFFu;
  if (u & 0x00800000u) u |= 0xFF000000u;
  return static_cast<std::int32_t>(u);
}

}  // namespace core
