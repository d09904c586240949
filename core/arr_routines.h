// Raw-buffer routines behind the numeric array classes: element-wise operations,
// extremes, sums, masks, real/complex parts, noise, shift and rotation, statistics and
// histograms. One template per family, instantiated for the four element kinds
// float, double, TComplex_s and TComplex_d. Every routine accepts Count = 0 (or an
// empty range) and then reads no element.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/math_routines.h"

namespace core {

using TArraySingle = std::vector<float>;
using TArrayDouble = std::vector<double>;
using TArrayComplex_s = std::vector<TComplex_s>;
using TArrayComplex_d = std::vector<TComplex_d>;
using TArrayInt = std::vector<std::int32_t>;
using TArrayByte = std::vector<std::uint8_t>;

namespace num {

template <class E>
inline constexpr bool kIsComplex = std::is_same_v<E, TComplex_s> || std::is_same_v<E, TComplex_d>;

// The real scalar of an element kind: float for the single kinds, double for the others.
template <class E>
struct ScalarOf {
  using type = E;
};
template <>
struct ScalarOf<TComplex_s> {
  using type = float;
};
template <>
struct ScalarOf<TComplex_d> {
  using type = double;
};
template <class E>
using Scalar = typename ScalarOf<E>::type;

template <class T>
struct ComplexOf;
template <>
struct ComplexOf<float> {
  using type = TComplex_s;
};
template <>
struct ComplexOf<double> {
  using type = TComplex_d;
};

// Element arithmetic in the element's own precision.
inline float add(float a, float b) { return a + b; }
inline double add(double a, double b) { return a + b; }
template <class C, class = std::enable_if_t<kIsComplex<C>>>
inline C add(C a, C b) {
  return {a.Re + b.Re, a.Im + b.Im};
}
inline float sub(float a, float b) { return a - b; }
inline double sub(double a, double b) { return a - b; }
template <class C, class = std::enable_if_t<kIsComplex<C>>>
inline C sub(C a, C b) {
  return {a.Re - b.Re, a.Im - b.Im};
}
inline float mul(float a, float b) { return a * b; }
inline double mul(double a, double b) { return a * b; }
template <class C, class = std::enable_if_t<kIsComplex<C>>>
inline C mul(C a, C b) {
  return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}
inline float div(float a, float b) { return a / b; }
inline double div(double a, double b) { return a / b; }
template <class C, class = std::enable_if_t<kIsComplex<C>>>
inline C div(C a, C b) {
  using T = Scalar<C>;
  const T k = T(1) / (b.Re * b.Re + b.Im * b.Im);
  const C m = mul(a, C{b.Re, -b.Im});
  return {k * m.Re, k * m.Im};
}
inline float absval(float a) { return std::fabs(a); }
inline double absval(double a) { return std::fabs(a); }
inline float absval(TComplex_s a) { return std::sqrt(a.Re * a.Re + a.Im * a.Im); }
inline double absval(TComplex_d a) { return std::sqrt(a.Re * a.Re + a.Im * a.Im); }
inline float abssqr(float a) { return a * a; }
inline double abssqr(double a) { return a * a; }
inline float abssqr(TComplex_s a) { return a.Re * a.Re + a.Im * a.Im; }
inline double abssqr(TComplex_d a) { return a.Re * a.Re + a.Im * a.Im; }

// ---- element-wise (Dest[i] := Dest[i] op Src[i]) ----
template <class E>
void Add(const E* Src, E* Dest, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = add(Dest[i], Src[i]);
}
template <class E>
void Sub(const E* Src, E* Dest, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = sub(Dest[i], Src[i]);
}
template <class E>
void Mul(const E* Src, E* Dest, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = mul(Dest[i], Src[i]);
}
template <class E>
void Divide(const E* Src, E* Dest, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = div(Dest[i], Src[i]);
}
template <class E>
void AddScalar(E* Dest, std::size_t Count, E C) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = add(Dest[i], C);
}
template <class E>
void MulScalar(E* Dest, std::size_t Count, E C) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = mul(Dest[i], C);
}
template <class E>
void Fill(E* Dest, std::size_t Count, E C) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = C;
}
template <class E>
void Zero(E* Dest, std::size_t Count) {
  if (Count) std::memset(static_cast<void*>(Dest), 0, Count * sizeof(E));
}
template <class E>
void Copy(const E* Src, E* Dest, std::size_t Count) {
  if (Count) std::memmove(static_cast<void*>(Dest), static_cast<const void*>(Src), Count * sizeof(E));
}

// ---- quantisation ----
// Round half to even without relying on the caller's floating-point rounding mode.
inline double RoundHalfEven(double y) {
  double r = std::floor(y);
  const double d = y - r;
  if (d > 0.5 || (d == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}
inline double QuantiseValue(double x, double step, double limit) {
  double q = step * RoundHalfEven(x / step);
  if (q > limit) q = limit;
  if (q < -limit) q = -limit;
  return q;
}
// A zero or non-finite Step leaves the data as they are (it has no grid to round to).
template <class E>
void Quantise(E* Dest, std::size_t Count, int Bits, double Step) {
  if (Step == 0.0 || !std::isfinite(Step)) return;
  const double step = std::fabs(Step);
  const double limit = step * std::ldexp(1.0, Bits - 1);
  using T = Scalar<E>;
  for (std::size_t i = 0; i < Count; ++i) {
    if constexpr (kIsComplex<E>) {
      Dest[i].Re = static_cast<T>(QuantiseValue(Dest[i].Re, step, limit));
      Dest[i].Im = static_cast<T>(QuantiseValue(Dest[i].Im, step, limit));
    } else {
      Dest[i] = static_cast<T>(QuantiseValue(Dest[i], step, limit));
    }
  }
}

// ---- extremes: the first occurrence wins; Count = 0 gives 0 and index 0 ----
enum class TExtreme { MaxRe, MinRe, MaxIm, MinIm, MaxAbs, MinAbs };

template <class E>
Scalar<E> ExtremeValue(E e, TExtreme What) {
  if constexpr (kIsComplex<E>) {
    switch (What) {
      case TExtreme::MaxRe:
      case TExtreme::MinRe:
        return e.Re;
      case TExtreme::MaxIm:
      case TExtreme::MinIm:
        return e.Im;
      default:
        return absval(e);
    }
  } else {
    switch (What) {
      case TExtreme::MaxRe:
      case TExtreme::MinRe:
        return e;
      case TExtreme::MaxIm:
      case TExtreme::MinIm:
        return 0;
      default:
        return absval(e);
    }
  }
}

template <class E>
Scalar<E> Extreme(const E* Data, std::size_t Count, TExtreme What, std::size_t& Index) {
  Index = 0;
  if (Count == 0) return 0;
  const bool wantMax = What == TExtreme::MaxRe || What == TExtreme::MaxIm || What == TExtreme::MaxAbs;
  Scalar<E> best = ExtremeValue(Data[0], What);
  for (std::size_t i = 1; i < Count; ++i) {
    const Scalar<E> v = ExtremeValue(Data[i], What);
    if (wantMax ? v > best : v < best) {
      best = v;
      Index = i;
    }
  }
  return best;
}
template <class E>
Scalar<E> Extreme(const E* Data, std::size_t Count, TExtreme What) {
  std::size_t index;
  return Extreme(Data, Count, What, index);
}

// ---- sums and means over [First, Last); an empty range gives 0 (product: 1) ----
// Single kinds accumulate in single precision, as their elements do.
template <class E>
E Sum(const E* Data, std::size_t First, std::size_t Last) {
  E s{};
  for (std::size_t i = First; i < Last; ++i) s = add(s, Data[i]);
  return s;
}
template <class E>
Scalar<E> SumSquares(const E* Data, std::size_t First, std::size_t Last) {
  Scalar<E> s = 0;
  for (std::size_t i = First; i < Last; ++i) s += abssqr(Data[i]);
  return s;
}
template <class E>
double MeanSquare(const E* Data, std::size_t First, std::size_t Last) {
  if (Last <= First) return 0.0;
  return static_cast<double>(SumSquares(Data, First, Last)) / static_cast<double>(Last - First);
}
template <class E>
double ProductAbs(const E* Data, std::size_t First, std::size_t Last) {
  Scalar<E> p = 1;
  for (std::size_t i = First; i < Last; ++i) p *= absval(Data[i]);
  return p;
}

// ---- comparison masks ----
template <class T>
std::size_t CompareGE(std::size_t Count, const T* A, const T* B, T* Mask) {
  std::size_t ones = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const bool ge = A[i] >= B[i];
    Mask[i] = ge ? T(1) : T(0);
    ones += ge;
  }
  return ones;
}
template <class C>
void CompareGE(std::size_t Count, const C* A, const C* B, C* Mask, std::size_t& CountRe, std::size_t& CountIm) {
  using T = Scalar<C>;
  CountRe = CountIm = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const bool re = A[i].Re >= B[i].Re;
    const bool im = A[i].Im >= B[i].Im;
    Mask[i] = C{re ? T(1) : T(0), im ? T(1) : T(0)};
    CountRe += re;
    CountIm += im;
  }
}

// ---- real and complex parts ----
template <class C, class T>
void SetReFrom(C* Dest, std::size_t Count, const T* Src) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i].Re = static_cast<Scalar<C>>(Src[i]);
}
template <class C, class T>
void SetImFrom(C* Dest, std::size_t Count, const T* Src) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i].Im = static_cast<Scalar<C>>(Src[i]);
}
template <class C, class T>
void GetReTo(const C* Src, std::size_t Count, T* Dest) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = static_cast<T>(Src[i].Re);
}
template <class C, class T>
void GetImTo(const C* Src, std::size_t Count, T* Dest) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = static_cast<T>(Src[i].Im);
}
template <class C, class T>
void GetAbsTo(const C* Src, std::size_t Count, T* Dest) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = static_cast<T>(absval(Src[i]));
}
template <class C, class T>
void GetAbsSqrTo(const C* Src, std::size_t Count, T* Dest) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = static_cast<T>(abssqr(Src[i]));
}
template <class C>
void ToPolar(std::size_t Count, C* Dest) {
  for (std::size_t i = 0; i < Count; ++i) {
    const C z = Dest[i];
    if constexpr (std::is_same_v<C, TComplex_s>)
      Dest[i] = C{absval(z), ComplexPhase_s(z.Re, z.Im)};
    else
      Dest[i] = C{absval(z), ComplexPhase_d(z.Re, z.Im)};
  }
}
template <class C>
void FromPolar(std::size_t Count, C* Dest) {
  for (std::size_t i = 0; i < Count; ++i) {
    const auto m = Dest[i].Re;
    const auto phi = Dest[i].Im;
    Dest[i] = C{m * std::cos(phi), m * std::sin(phi)};
  }
}

// ---- noise ----
template <class E>
void AddNoise(E* Dest, std::size_t Count, double Rms) {
  const double power = Rms * Rms;
  for (std::size_t i = 0; i < Count; ++i) {
    if constexpr (std::is_same_v<E, float>) {
      Dest[i] += ComplexNoise_s(static_cast<float>(power)).Re;
    } else if constexpr (std::is_same_v<E, double>) {
      Dest[i] += ComplexNoise_d(power).Re;
    } else if constexpr (std::is_same_v<E, TComplex_s>) {
      Dest[i] = add(Dest[i], ComplexNoise_s(static_cast<float>(power)));
    } else {
      Dest[i] = add(Dest[i], ComplexNoise_d(power));
    }
  }
}

// ---- shift and rotation ----
template <class E>
void Shift(std::size_t Count, std::int64_t N, E* Dest) {
  if (N == 0 || Count == 0) return;
  // Magnitude in unsigned arithmetic: -INT64_MIN does not fit in int64.
  const std::uint64_t mag = N < 0 ? 0 - static_cast<std::uint64_t>(N) : static_cast<std::uint64_t>(N);
  if (mag >= Count) {
    Zero(Dest, Count);
    return;
  }
  const std::size_t m = static_cast<std::size_t>(mag);
  if (N > 0) {
    Copy(Dest, Dest + m, Count - m);
    Zero(Dest, m);
  } else {
    Copy(Dest + m, Dest, Count - m);
    Zero(Dest + (Count - m), m);
  }
}
template <class E>
void Rotate(std::size_t Count, std::int64_t N, E* Dest) {
  if (Count == 0) return;
  const std::int64_t c = static_cast<std::int64_t>(Count);
  std::int64_t r = N % c;  // sign follows N
  if (r == 0) return;
  if (r < 0) r += c;  // a left rotation by |r| is a right one by Count - |r|
  const std::size_t k = static_cast<std::size_t>(r);
  std::vector<E> tail(Dest + (Count - k), Dest + Count);
  Shift(Count, static_cast<std::int64_t>(k), Dest);
  Copy(tail.data(), Dest, k);
}

// ---- statistics ----
// Mean and standard deviation with divisor Count - 1. Count 0 gives (0, 0), Count 1 a
// deviation of 0.
template <class T>
void MeanDeviation(const T* Data, std::size_t Count, double& Mean, double& Deviation) {
  Mean = 0.0;
  Deviation = 0.0;
  if (Count == 0) return;
  T s = 0;
  for (std::size_t i = 0; i < Count; ++i) s += Data[i];
  const T mean = s / static_cast<T>(Count);
  Mean = mean;
  if (Count < 2) return;
  T q = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const T d = Data[i] - mean;
    q += d * d;
  }
  Deviation = std::sqrt(static_cast<double>(q) / static_cast<double>(Count - 1));
}

struct TComplexStatistics {
  double MeanRe = 0, MeanIm = 0, MeanAbs = 0;
  double DevRe = 0, DevIm = 0, DevAbs = 0;
};
template <class C>
TComplexStatistics Statistics(const C* Data, std::size_t Count) {
  using T = Scalar<C>;
  TComplexStatistics st;
  if (Count == 0) return st;
  T sr = 0, si = 0, sa = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    sr += Data[i].Re;
    si += Data[i].Im;
    sa += absval(Data[i]);
  }
  const T n = static_cast<T>(Count);
  const T mr = sr / n, mi = si / n, ma = sa / n;
  st.MeanRe = mr;
  st.MeanIm = mi;
  st.MeanAbs = ma;
  if (Count < 2) return st;
  T qr = 0, qi = 0, qa = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const T dr = Data[i].Re - mr, di = Data[i].Im - mi, da = absval(Data[i]) - ma;
    qr += dr * dr;
    qi += di * di;
    qa += da * da;
  }
  const double d = static_cast<double>(Count - 1);
  st.DevRe = std::sqrt(qr / d);
  st.DevIm = std::sqrt(qi / d);
  st.DevAbs = std::sqrt(qa / d);
  return st;
}

// ---- histograms ----
// Bin b counts Lo_b <= v < Lo_{b+1} with edges accumulated by repeated addition of the
// width; the last bin is closed at Max so that the largest value is counted. Counts are
// divided by Count. AutoRange takes the range from the values (NaN values are ignored
// throughout). A range of zero width is widened by 1 on both sides.
void HistogramOfValues(const double* Values, std::size_t Count, double* Bins, std::size_t BinCount, double& Min,
                       double& Max, bool AutoRange);

template <class E, class T>
void Histogram(const E* Values, std::size_t Count, T* Bins, std::size_t BinCount, double& Min, double& Max,
               bool AutoRange) {
  std::vector<double> v(Values, Values + Count);
  std::vector<double> b(BinCount);
  HistogramOfValues(v.data(), Count, b.data(), BinCount, Min, Max, AutoRange);
  for (std::size_t i = 0; i < BinCount; ++i) Bins[i] = static_cast<T>(b[i]);
}

}  // namespace num
}  // namespace core
