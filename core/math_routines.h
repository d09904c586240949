// Scalar routines shared by the numeric arrays, the plot axes, the record readers and
// the transport: buffer comparison, powers of two, axis-grid rounding, the Kaiser and
// error-function window kernels, noise, complex arithmetic and byte-order swaps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace core {

static_assert(std::endian::native == std::endian::little,
              "the array buffers hold little-endian IEEE values in memory order");

// Complex elements of the complex arrays: real part first, no padding.
struct TComplex_s {
  float Re = 0.0f;
  float Im = 0.0f;
};
struct TComplex_d {
  double Re = 0.0;
  double Im = 0.0;
};
static_assert(sizeof(TComplex_s) == 8 && sizeof(TComplex_d) == 16);

inline constexpr double kPi = 3.14159265358979323846;

extern const double SqrtHalfPi;     // sqrt(pi / 2)
extern const double SecondsPerDay;  // 86400
extern const double DaySecond;      // one second as a fraction of a day
extern const double OneSecond;      // TDateTime of 0:00:01
extern const double OneMinute;      // TDateTime of 0:01:00

// Number of equal leading bytes of A and B, at most Count.
std::size_t MatchLength(const void* A, const void* B, std::size_t Count);

// +1 for X >= 0 (both zeros included), -1 otherwise.
int Sign(double X);

// Smallest P = 2^K with K >= 1 and P >= N. Returns false (P, K untouched) when no such
// P fits in 64 bits.
bool NextPowerOfTwo(std::uint64_t N, std::uint64_t& P, int& K);

// 2^K in 64 bits; 0 when K is outside 0..63.
std::uint64_t PowerOfTwo(int K);

// Grid rounding of the plot axes. Positive values round down (up) to a multiple of Step;
// zero and negative ones go one Step below (above) the truncated multiple.
double FloorToStep(double Value, double Step);
double CeilToStep(double Value, double Step);

// X = Mantissa * 10^Exponent with 1 <= |Mantissa| < 10; X = 0 gives (0, 0).
void SplitDecimal(double X, double& Mantissa, int& Exponent);

// 1 + sum_{k=1..Terms} ((X/2)^k / k!)^2.
double BesselI0Series(unsigned Terms, double X);

// exp(-X^2 / 2).
double GaussKernel(double X);

// Composite Simpson rule over [A, B] with 2N sub-intervals (N >= 1; N = 0 is taken as 1).
double SimpsonIntegral(unsigned N, double A, double B, const std::function<double(double)>& F);
// The integral of GaussKernel from 0 to Z with the window's 100 sub-intervals, without
// the per-sample cost of a std::function call.
double GaussIntegral50(double Z);

// Uniform draws from the calling thread's generator.
double UniformOpenZeroClosedOne();    // (0, 1]
double UniformClosedZeroOpenOne();    // [0, 1)
void SeedRandom(std::uint64_t Seed);  // reseeds the calling thread's generator

double RayleighAmplitude(double Power);
double RandomPhase();
TComplex_s ComplexNoise_s(float Power);
TComplex_d ComplexNoise_d(double Power);

// Complex arithmetic, one set per precision.
TComplex_s MakeComplex_s(float Re, float Im);
TComplex_d MakeComplex_d(double Re, double Im);
float ComplexAbsSqr_s(float Re, float Im);
double ComplexAbsSqr_d(double Re, double Im);
float ComplexAbs_s(float Re, float Im);
double ComplexAbs_d(double Re, double Im);
TComplex_s ComplexAdd_s(TComplex_s A, TComplex_s B);
TComplex_d ComplexAdd_d(TComplex_d A, TComplex_d B);
TComplex_s ComplexSub_s(TComplex_s A, TComplex_s B);
TComplex_d ComplexSub_d(TComplex_d A, TComplex_d B);
TComplex_s ComplexMul_s(TComplex_s A, TComplex_s B);
TComplex_d ComplexMul_d(TComplex_d A, TComplex_d B);
TComplex_s ComplexScale_s(float K, TComplex_s A);
TComplex_d ComplexScale_d(double K, TComplex_d A);
TComplex_s ComplexDiv_s(TComplex_s A, TComplex_s B);
TComplex_d ComplexDiv_d(TComplex_d A, TComplex_d B);
// Argument in (-pi, pi]; a negative real axis gives +pi whatever the sign of a zero Im.
float ComplexPhase_s(float Re, float Im);
double ComplexPhase_d(double Re, double Im);

// Byte order, in place.
void Swap16(std::uint16_t& V);
void Swap32(std::uint32_t& V);
void SwapInt32(std::int32_t& V);
void Swap64(std::uint64_t& V);
void Swap24(std::uint8_t* Bytes3);
// Sign extension of the low 24 bits; the top byte of V is ignored.
std::int32_t Int24ToInt32(std::int32_t V);

}  // namespace core
