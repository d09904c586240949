#include "core/arr_classes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/num_fft.h"

namespace core {

using num::Scalar;
using num::TExtreme;

// ---- TArray ----

namespace {
std::size_t CheckedBytes(std::size_t Count, std::size_t ElemSize) {
  if (ElemSize != 0 && Count > std::numeric_limits<std::size_t>::max() / ElemSize)
    throw std::length_error("array element count too large");
  return Count * ElemSize;
}
}  // namespace

TArray::TArray(std::size_t Count, std::size_t ElemSize) : buffer_(CheckedBytes(Count, ElemSize), 0) {}

std::size_t TArray::GetCount() const {
  const std::size_t es = ElementSize();
  return es == 0 ? 0 : buffer_.size() / es;
}

void TArray::SetCount(std::size_t Count) {
  const std::size_t bytes = CheckedBytes(Count, ElementSize());
  if (bytes != buffer_.size()) buffer_.resize(bytes, 0);
}

void TArray::CloneTo(TArrayPtr& Dest) const {
  if (!Dest || Dest->Kind() != Kind())
    Dest = Create(GetCount());
  else
    Dest->SetCount(GetCount());
  if (!buffer_.empty()) std::memcpy(Dest->buffer_.data(), buffer_.data(), buffer_.size());
}

namespace {

// ---- shared bodies, one instantiation per element type ----

template <class E>
E* El(TArray& a) {
  return reinterpret_cast<E*>(a.Data());
}
template <class E>
const E* El(const TArray& a) {
  return reinterpret_cast<const E*>(a.Data());
}

template <class E>
double ReOf(const E& e) {
  if constexpr (num::kIsComplex<E>)
    return e.Re;
  else
    return e;
}
template <class E>
double ImOf(const E& e) {
  if constexpr (num::kIsComplex<E>)
    return e.Im;
  else
    return 0.0;
}

template <class E>
TArrayPtr MakeArray(std::size_t Count) {
  if constexpr (std::is_same_v<E, float>)
    return std::make_unique<TArr_r_s>(Count);
  else if constexpr (std::is_same_v<E, double>)
    return std::make_unique<TArr_r_d>(Count);
  else if constexpr (std::is_same_v<E, TComplex_s>)
    return std::make_unique<TArr_c_s>(Count);
  else
    return std::make_unique<TArr_c_d>(Count);
}

// Dest as an array of element E with Count elements: kept when it already is one,
// otherwise replaced by MakeE(Count) (the caller's choice of class).
template <class E, class Make>
void Prepare(TArrayPtr& Dest, std::size_t Count, Make MakeE) {
  if (!Dest || Dest->Kind() != detail::KindOf<E>())
    Dest = MakeE(Count);
  else
    Dest->SetCount(Count);
}

std::size_t ClipLast(std::size_t Last, std::size_t Count) { return std::min(Last, Count); }

template <class E>
double AbsDB(const E& e) {
  return 20.0 * std::log10(std::max(static_cast<double>(num::absval(e)), 1e-40));
}

template <class E>
double ExtremeOf(const TArray& a, TExtreme What, std::size_t& Index) {
  return num::Extreme(El<E>(a), a.GetCount(), What, Index);
}

template <class E>
double SumSquaresOf(const TArray& a, std::size_t First, std::size_t Last) {
  Last = ClipLast(Last, a.GetCount());
  if (Last <= First) return 0.0;
  return num::SumSquares(El<E>(a), First, Last);
}
template <class E>
double MeanSquareOf(const TArray& a, std::size_t First, std::size_t Last) {
  Last = ClipLast(Last, a.GetCount());
  return num::MeanSquare(El<E>(a), First, Last);
}

// P = 2^K >= Count (at least 2): the padded length of a spectrum.
inline std::size_t PaddedLength(std::size_t Count, int& K) {
  std::uint64_t p = 2;
  K = 1;
  if (!NextPowerOfTwo(Count, p, K)) throw std::length_error("spectrum length too large");
  return static_cast<std::size_t>(p);
}

// Bins 0 .. P/2 - 1 of the transform of n real values zero-padded to P = 2^K, into out.
// One transform of half the length on z[m] = x[2m] + i x[2m+1], then
// X[k] = E[k] + w^k O[k] with E[k] = (Z[k] + conj Z[M-k]) / 2 and
// O[k] = (Z[k] - conj Z[M-k]) / 2i, the transforms of the even and odd samples.
template <class C>
void RealHalfTransform(const Scalar<C>* x, std::size_t n, std::size_t P, int K, int Direction, C* out) {
  using T = Scalar<C>;
  const std::size_t M = P / 2;
  // Kept per thread: spectra of record blocks come one after another, and fresh large
  // buffers would be paged in anew on every call.
  thread_local std::vector<C> z;
  z.assign(M, C{});
  for (std::size_t i = 0; i + 1 < n; i += 2) z[i / 2] = C{x[i], x[i + 1]};
  if (n % 2) z[n / 2].Re = x[n - 1];
  num::FFT(z.data(), M, K - 1, Direction);
  // w^j = e^(+-2 pi i j / P) as the product of two short tables of direct values
  // (j = hi B + lo, B about sqrt(M)), so no bin pays for its own cosine and sine.
  const double sign = Direction < 0 ? -1.0 : 1.0;
  const int bk = std::max(1, (K - 1 + 1) / 2);
  const std::size_t B = std::size_t{1} << bk;
  auto unit = [&](std::size_t j) {
    const double ang = 2.0 * kPi * static_cast<double>(j) / static_cast<double>(P);
    return TComplex_d{std::cos(ang), sign * std::sin(ang)};
  };
  std::vector<TComplex_d> lo(B), hi(M / B + 1);
  for (std::size_t j = 0; j < lo.size(); ++j) lo[j] = unit(j);
  for (std::size_t j = 0; j < hi.size(); ++j) hi[j] = unit(j * B);
  for (std::size_t j = 0; j < M; ++j) {
    const C a1 = z[j], b1 = z[j == 0 ? 0 : M - j];
    const T er = (a1.Re + b1.Re) / 2, ei = (a1.Im - b1.Im) / 2;   // E[j]
    const T orr = (a1.Im + b1.Im) / 2, oi = (b1.Re - a1.Re) / 2;  // O[j]
    const TComplex_d w = num::mul(hi[j >> bk], lo[j & (B - 1)]);
    const T wr = static_cast<T>(w.Re), wi = static_cast<T>(w.Im);
    out[j] = C{er + (wr * orr - wi * oi), ei + (wr * oi + wi * orr)};
  }
}

// All P bins of the transform of the array's values zero-padded to P = 2^K, into out.
template <class C, class E>
void FullTransform(const E* src, std::size_t n, std::size_t P, int K, int Direction, C* out) {
  for (std::size_t i = 0; i < n; ++i) {
    if constexpr (num::kIsComplex<E>)
      out[i] = src[i];
    else
      out[i] = C{src[i], 0};
  }
  for (std::size_t i = n; i < P; ++i) out[i] = C{};
  num::FFT(out, P, K, Direction);
}

// The bins a spectrum keeps (all P of a complex array, the first P/2 of a real one).
template <class C, class E>
void KeptBins(const TArray& a, std::size_t P, int K, int Direction, C* out) {
  if constexpr (!num::kIsComplex<E>) {
    if (Direction != 0) {
      RealHalfTransform<C>(El<E>(a), a.GetCount(), P, K, Direction, out);
      return;
    }
    std::vector<C> full(P);
    FullTransform(El<E>(a), a.GetCount(), P, K, Direction, full.data());
    std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(P / 2), out);
  } else {
    FullTransform(El<E>(a), a.GetCount(), P, K, Direction, out);
  }
}

template <class E>
void SpectrumOf(const TArray& a, TArrayPtr& Dest, int Direction) {
  using T = Scalar<E>;
  using C = typename num::ComplexOf<T>::type;
  int K = 1;
  const std::size_t P = PaddedLength(a.GetCount(), K);
  const std::size_t keep = num::kIsComplex<E> ? P : P / 2;
  // Computed aside first: Dest may be this very array.
  thread_local std::vector<C> bins;
  bins.resize(keep);
  KeptBins<C, E>(a, P, K, Direction, bins.data());
  if constexpr (num::kIsComplex<E>)
    Prepare<C>(Dest, keep, [&a](std::size_t n) { return a.Create(n); });
  else
    Prepare<C>(Dest, keep, [](std::size_t n) { return MakeArray<C>(n); });
  std::memcpy(Dest->Data(), bins.data(), keep * sizeof(C));
}

template <class E>
void AmplitudeSpectrumOf(const TArray& a, TArrayPtr& Dest, int Direction) {
  using T = Scalar<E>;
  using C = typename num::ComplexOf<T>::type;
  int K = 1;
  const std::size_t P = PaddedLength(a.GetCount(), K);
  const std::size_t keep = num::kIsComplex<E> ? P : P / 2;
  thread_local std::vector<C> bins;
  bins.resize(keep);
  KeptBins<C, E>(a, P, K, Direction, bins.data());
  if constexpr (num::kIsComplex<E>)
    Prepare<T>(Dest, keep, [](std::size_t n) { return MakeArray<T>(n); });
  else
    Prepare<T>(Dest, keep, [&a](std::size_t n) { return a.Create(n); });
  num::GetAbsTo(bins.data(), keep, El<T>(*Dest));
}

template <class E>
bool ApplyWindowOf(TArray& a, std::uint8_t Code, std::int64_t Start, std::int64_t Length, const TWindowParams& P) {
  if (Length < 0) return false;
  return num::ApplyWindow(El<E>(a), a.GetCount(), Code, Start, static_cast<std::size_t>(Length), P);
}

template <class E>
void WindowGainOf(const TArray& a, std::int64_t Start, std::int64_t Length, double& Enbw, double& Inv, double& Cg) {
  const auto f = Length < 0 ? num::TWindowFigures{}
                            : num::WindowGain(El<E>(a), Start, static_cast<std::size_t>(Length), a.GetCount());
  Enbw = f.EquivalentNoiseBandwidth;
  Inv = f.InverseENBW;
  Cg = f.CoherentGain;
}

template <class E>
bool IIRFilterOf(TArray& a, int Type, int Kind, int Order, const TArrayDouble& F, double Ripple) {
  using T = Scalar<E>;
  std::vector<T> b, A;
  bool ok;
  if (Type == iirButterworth)
    ok = num::DesignButterworth(Order, F, Kind, b, A);
  else if (Type == iirChebyshev)
    ok = num::DesignChebyshev(Order, F, Kind, Ripple, b, A);
  else
    ok = false;  // no design: the samples stay as they are
  if (!ok) return false;
  num::IIRApply(b.data(), A.data(), El<E>(a), b.size(), a.GetCount());
  return true;
}

template <class E>
bool ApplyFIROf(TArray& a, const TArray* Taps) {
  using T = Scalar<E>;
  if (!Taps || Taps->Kind() != detail::KindOf<T>()) return false;
  num::FIRApply(El<T>(*Taps), El<E>(a), a.GetCount(), Taps->GetCount());
  return true;
}

// ---- real two-array operations ----

enum class TOp { Add, Sub, Mul, Div, Assign };

double Combine(TOp op, double v, double w) {
  switch (op) {
    case TOp::Add:
      return v + w;
    case TOp::Sub:
      return v - w;
    case TOp::Mul:
      return v * w;
    case TOp::Div:
      return v / w;
    default:
      return w;
  }
}

// The same-class fast path of the element-wise operations, for any element type.
template <class T>
void SameKindBinary(TOp op, const T* src, T* dst, std::size_t n) {
  switch (op) {
    case TOp::Add:
      num::Add(src, dst, n);
      break;
    case TOp::Sub:
      num::Sub(src, dst, n);
      break;
    case TOp::Mul:
      num::Mul(src, dst, n);
      break;
    case TOp::Div:
      num::Divide(src, dst, n);
      break;
    case TOp::Assign:
      num::Copy(src, dst, n);
      break;
  }
}

template <class E>
void RealBinary(TArray& self, const TArray* Other, TOp op) {
  if (!Other) return;
  const std::size_t n = std::min(self.GetCount(), Other->GetCount());
  if (Other->Kind() == self.Kind()) {
    const E* src = El<E>(*Other);
    E* dst = El<E>(self);
    SameKindBinary(op, src, dst, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) self.SetRe(i, Combine(op, self.GetRe(i), Other->GetRe(i)));
}

template <class T>
double RealSum(const TArray& a, std::size_t First, std::size_t Last) {
  Last = ClipLast(Last, a.GetCount());
  if (Last <= First) return 0.0;
  return num::Sum(El<T>(a), First, Last);
}
template <class T>
double RealMean(const TArray& a, std::size_t First, std::size_t Last) {
  Last = ClipLast(Last, a.GetCount());
  if (Last <= First) return 0.0;
  return static_cast<double>(num::Sum(El<T>(a), First, Last)) / static_cast<double>(Last - First);
}

template <class T>
bool DesignFIROf(TArray& a, const TFIRParams& P) {
  std::vector<T> taps;
  if (!num::DesignFIR(P, taps)) return false;
  a.SetCount(taps.size());
  num::Copy(taps.data(), El<T>(a), taps.size());
  return true;
}

template <class T>
std::size_t RealCompareGE(const TArray& a, const TArray* Other, TArrayPtr& Mask) {
  Prepare<T>(Mask, a.GetCount(), [&a](std::size_t n) { return a.Create(n); });
  num::Zero(El<T>(*Mask), Mask->GetCount());
  if (!Other || Other->Kind() != a.Kind()) return 0;
  const std::size_t n = std::min(a.GetCount(), Other->GetCount());
  return num::CompareGE(n, El<T>(a), El<T>(*Other), El<T>(*Mask));
}

template <class T>
void RealHistogram(const TArray& a, std::size_t BinCount, TArrayPtr& Bins, double& Min, double& Max, bool Auto) {
  Prepare<T>(Bins, BinCount, [&a](std::size_t n) { return a.Create(n); });
  num::Histogram(El<T>(a), a.GetCount(), El<T>(*Bins), BinCount, Min, Max, Auto);
}

// ---- complex two-array operations ----

template <class C>
C Narrow(TComplex_d z) {
  return C{static_cast<Scalar<C>>(z.Re), static_cast<Scalar<C>>(z.Im)};
}

template <class C>
void ComplexBinary(TArr_c_s& self, const TArray* OtherArr, TOp op) {
  const auto* Other = dynamic_cast<const TArr_c_s*>(OtherArr);
  if (!Other) return;
  const std::size_t n = std::min(self.GetCount(), Other->GetCount());
  if (Other->Kind() == self.Kind()) {
    const C* src = El<C>(*Other);
    C* dst = El<C>(self);
    SameKindBinary(op, src, dst, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    TComplex_d v, w;
    self.GetValue(i, v);
    Other->GetValue(i, w);
    switch (op) {
      case TOp::Add:
        v = ComplexAdd_d(v, w);
        break;
      case TOp::Sub:
        v = ComplexSub_d(v, w);
        break;
      case TOp::Mul:
        v = ComplexMul_d(v, w);
        break;
      case TOp::Div:
        v = ComplexDiv_d(v, w);
        break;
      case TOp::Assign:
        v = w;
        break;
    }
    self.SetValue(i, v);
  }
}

template <class C>
void SetPartFrom(TArray& self, const TArray* Real, bool re) {
  if (!Real) return;
  using T = Scalar<C>;
  const std::size_t n = std::min(self.GetCount(), Real->GetCount());
  C* dst = El<C>(self);
  if (Real->Kind() == detail::KindOf<T>()) {
    if (re)
      num::SetReFrom(dst, n, El<T>(*Real));
    else
      num::SetImFrom(dst, n, El<T>(*Real));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) (re ? dst[i].Re : dst[i].Im) = static_cast<T>(Real->GetRe(i));
}

enum class TPart { Re, Im, Abs, AbsSqr };

template <class C>
void PartTo(const TArray& self, TArrayPtr& Dest, TPart part) {
  using T = Scalar<C>;
  Prepare<T>(Dest, self.GetCount(), [](std::size_t n) { return MakeArray<T>(n); });
  const std::size_t n = self.GetCount();
  switch (part) {
    case TPart::Re:
      num::GetReTo(El<C>(self), n, El<T>(*Dest));
      break;
    case TPart::Im:
      num::GetImTo(El<C>(self), n, El<T>(*Dest));
      break;
    case TPart::Abs:
      num::GetAbsTo(El<C>(self), n, El<T>(*Dest));
      break;
    case TPart::AbsSqr:
      num::GetAbsSqrTo(El<C>(self), n, El<T>(*Dest));
      break;
  }
}

template <class C>
TComplex_d ComplexSum(const TArray& a, std::size_t First, std::size_t Last) {
  Last = ClipLast(Last, a.GetCount());
  if (Last <= First) return {};
  const C s = num::Sum(El<C>(a), First, Last);
  return {s.Re, s.Im};
}

template <class C>
void ComplexCompareGE(const TArray& a, const TArray* Other, TArrayPtr& Mask, std::size_t& CRe, std::size_t& CIm) {
  CRe = CIm = 0;
  Prepare<C>(Mask, a.GetCount(), [&a](std::size_t n) { return a.Create(n); });
  num::Zero(El<C>(*Mask), Mask->GetCount());
  if (!Other || Other->Kind() != a.Kind()) return;
  const std::size_t n = std::min(a.GetCount(), Other->GetCount());
  num::CompareGE(n, El<C>(a), El<C>(*Other), El<C>(*Mask), CRe, CIm);
}

template <class C>
void ComplexHistogram(const TArray& a, std::size_t BinCount, TArrayPtr& ReBins, TArrayPtr& ImBins, TArrayPtr& AbsBins,
                      TComplexHistogramRange& R, bool Auto) {
  using T = Scalar<C>;
  const auto make = [](std::size_t n) { return MakeArray<T>(n); };
  Prepare<T>(ReBins, BinCount, make);
  Prepare<T>(ImBins, BinCount, make);
  Prepare<T>(AbsBins, BinCount, make);
  const std::size_t n = a.GetCount();
  std::vector<T> part(n);
  num::GetReTo(El<C>(a), n, part.data());
  num::Histogram(part.data(), n, El<T>(*ReBins), BinCount, R.MinRe, R.MaxRe, Auto);
  num::GetImTo(El<C>(a), n, part.data());
  num::Histogram(part.data(), n, El<T>(*ImBins), BinCount, R.MinIm, R.MaxIm, Auto);
  num::GetAbsTo(El<C>(a), n, part.data());
  num::Histogram(part.data(), n, El<T>(*AbsBins), BinCount, R.MinAbs, R.MaxAbs, Auto);
}

}  // namespace

// ---- the overrides every class shares, written once per element type ----

#define ZNUM_DEFINE_ARRAY(Class, E, KindValue)                                                                \
  TElementKind Class::Kind() const { return KindValue; }                                                      \
  TArrayPtr Class::Create(std::size_t Count) const { return std::make_unique<Class>(Count); }                 \
  std::size_t Class::ElementSize() const { return sizeof(E); }                                                \
  double Class::GetRe(std::size_t I) const { return ReOf(El<E>(*this)[I]); }                                  \
  double Class::GetIm(std::size_t I) const { return ImOf(El<E>(*this)[I]); }                                  \
  double Class::GetAbs(std::size_t I) const { return num::absval(El<E>(*this)[I]); }                          \
  double Class::GetAbsSqr(std::size_t I) const { return num::abssqr(El<E>(*this)[I]); }                       \
  double Class::GetAbsDB(std::size_t I) const { return AbsDB(El<E>(*this)[I]); }                              \
  double Class::MaxRe() const {                                                                               \
    std::size_t i;                                                                                            \
    return ExtremeOf<E>(*this, TExtreme::MaxRe, i);                                                           \
  }                                                                                                           \
  double Class::MinRe() const {                                                                               \
    std::size_t i;                                                                                            \
    return ExtremeOf<E>(*this, TExtreme::MinRe, i);                                                           \
  }                                                                                                           \
  double Class::MaxIm() const {                                                                               \
    std::size_t i;                                                                                            \
    return ExtremeOf<E>(*this, TExtreme::MaxIm, i);                                                           \
  }                                                                                                           \
  double Class::MinIm() const {                                                                               \
    std::size_t i;                                                                                            \
    return ExtremeOf<E>(*this, TExtreme::MinIm, i);                                                           \
  }                                                                                                           \
  double Class::MaxAbs() const {                                                                              \
    std::size_t i;                                                                                            \
    return ExtremeOf<E>(*this, TExtreme::MaxAbs, i);                                                          \
  }                                                                                                           \
  double Class::MinAbs() const {                                                                              \
    std::size_t i;                                                                                            \
    return ExtremeOf<E>(*this, TExtreme::MinAbs, i);                                                          \
  }                                                                                                           \
  double Class::MaxReIndex(std::size_t& I) const { return ExtremeOf<E>(*this, TExtreme::MaxRe, I); }          \
  double Class::MinReIndex(std::size_t& I) const { return ExtremeOf<E>(*this, TExtreme::MinRe, I); }          \
  double Class::MaxImIndex(std::size_t& I) const { return ExtremeOf<E>(*this, TExtreme::MaxIm, I); }          \
  double Class::MinImIndex(std::size_t& I) const { return ExtremeOf<E>(*this, TExtreme::MinIm, I); }          \
  double Class::MaxAbsIndex(std::size_t& I) const { return ExtremeOf<E>(*this, TExtreme::MaxAbs, I); }        \
  double Class::MinAbsIndex(std::size_t& I) const { return ExtremeOf<E>(*this, TExtreme::MinAbs, I); }        \
  void Class::Quantise(int Bits, double Step) { num::Quantise(El<E>(*this), GetCount(), Bits, Step); }        \
  double Class::SumSquares(std::size_t F, std::size_t L) const { return SumSquaresOf<E>(*this, F, L); }       \
  double Class::MeanSquare(std::size_t F, std::size_t L) const { return MeanSquareOf<E>(*this, F, L); }       \
  void Class::Spectrum(TArrayPtr& Dest, int Dir) const { SpectrumOf<E>(*this, Dest, Dir); }                   \
  void Class::AmplitudeSpectrum(TArrayPtr& Dest, int Dir) const { AmplitudeSpectrumOf<E>(*this, Dest, Dir); } \
  bool Class::ApplyWindow(std::uint8_t Code, std::int64_t S, std::int64_t L, const TWindowParams& P) {        \
    return ApplyWindowOf<E>(*this, Code, S, L, P);                                                            \
  }                                                                                                           \
  void Class::WindowGain(std::int64_t S, std::int64_t L, double& Enbw, double& Inv, double& Cg) const {       \
    WindowGainOf<E>(*this, S, L, Enbw, Inv, Cg);                                                              \
  }                                                                                                           \
  bool Class::IIRFilter(int Type, int K, int Order, const TArrayDouble& F, double Ripple) {                   \
    return IIRFilterOf<E>(*this, Type, K, Order, F, Ripple);                                                  \
  }                                                                                                           \
  bool Class::ApplyFIR(const TArray* Taps) { return ApplyFIROf<E>(*this, Taps); }                             \
  void Class::AddNoise(double Rms) { num::AddNoise(El<E>(*this), GetCount(), Rms); }                          \
  void Class::Shift(std::int64_t N) { num::Shift(GetCount(), N, El<E>(*this)); }                              \
  void Class::Rotate(std::int64_t N) { num::Rotate(GetCount(), N, El<E>(*this)); }

ZNUM_DEFINE_ARRAY(TArr_r_s, float, TElementKind::RealSingle)
ZNUM_DEFINE_ARRAY(TArr_r_d, double, TElementKind::RealDouble)
ZNUM_DEFINE_ARRAY(TArr_c_s, TComplex_s, TElementKind::ComplexSingle)
ZNUM_DEFINE_ARRAY(TArr_c_d, TComplex_d, TElementKind::ComplexDouble)

// ---- real classes ----

TArr_r_s::TArr_r_s(std::size_t Count) : TArray(Count, sizeof(float)) {}
TArr_r_d::TArr_r_d(std::size_t Count) : TArr_r_s(Count, sizeof(double)) {}

#define ZNUM_DEFINE_REAL(Class, T)                                                                                  \
  void Class::SetRe(std::size_t I, double V) { El<T>(*this)[I] = static_cast<T>(V); }                               \
  void Class::SetIm(std::size_t, double) {}                                                                         \
  double Class::GetPhase(std::size_t) const { return 0.0; }                                                         \
  double Class::GetReImRatio(std::size_t) const { return 3.4e38; }                                                  \
  void Class::Add(const TArray* O) { RealBinary<T>(*this, O, TOp::Add); }                                           \
  void Class::Sub(const TArray* O) { RealBinary<T>(*this, O, TOp::Sub); }                                           \
  void Class::Mul(const TArray* O) { RealBinary<T>(*this, O, TOp::Mul); }                                           \
  void Class::Divide(const TArray* O) { RealBinary<T>(*this, O, TOp::Div); }                                        \
  void Class::Assign(const TArray* O) { RealBinary<T>(*this, O, TOp::Assign); }                                     \
  void Class::AddScalar(double V) { num::AddScalar(El<T>(*this), GetCount(), static_cast<T>(V)); }                  \
  void Class::MulScalar(double V) { num::MulScalar(El<T>(*this), GetCount(), static_cast<T>(V)); }                  \
  void Class::Fill(double V) { num::Fill(El<T>(*this), GetCount(), static_cast<T>(V)); }                            \
  double Class::Sum(std::size_t F, std::size_t L) const { return RealSum<T>(*this, F, L); }                         \
  double Class::Mean(std::size_t F, std::size_t L) const { return RealMean<T>(*this, F, L); }                       \
  bool Class::DesignFIR(const TFIRParams& P) { return DesignFIROf<T>(*this, P); }                                   \
  void Class::MeanDeviation(double& M, double& D) const { num::MeanDeviation(El<T>(*this), GetCount(), M, D); }     \
  std::size_t Class::CompareGE(const TArray* O, TArrayPtr& Mask) const { return RealCompareGE<T>(*this, O, Mask); } \
  void Class::Histogram(std::size_t B, TArrayPtr& Bins, double& Min, double& Max, bool A) const {                   \
    RealHistogram<T>(*this, B, Bins, Min, Max, A);                                                                  \
  }

ZNUM_DEFINE_REAL(TArr_r_s, float)
ZNUM_DEFINE_REAL(TArr_r_d, double)

// ---- complex classes ----

TArr_c_s::TArr_c_s(std::size_t Count) : TArray(Count, sizeof(TComplex_s)) {}
TArr_c_d::TArr_c_d(std::size_t Count) : TArr_c_s(Count, sizeof(TComplex_d)) {}

#define ZNUM_DEFINE_COMPLEX(Class, C)                                                                                  \
  void Class::SetRe(std::size_t I, double V) { El<C>(*this)[I].Re = static_cast<Scalar<C>>(V); }                       \
  void Class::SetIm(std::size_t I, double V) { El<C>(*this)[I].Im = static_cast<Scalar<C>>(V); }                       \
  double Class::GetPhase(std::size_t I) const {                                                                        \
    const C z = El<C>(*this)[I];                                                                                       \
    return ComplexPhase_d(z.Re, z.Im);                                                                                 \
  }                                                                                                                    \
  double Class::GetReImRatio(std::size_t I) const {                                                                    \
    const C z = El<C>(*this)[I];                                                                                       \
    if (z.Im == 0) return z.Re < 0 ? -3.4e38 : 3.4e38;                                                                 \
    return static_cast<double>(z.Re) / static_cast<double>(z.Im);                                                      \
  }                                                                                                                    \
  void Class::GetValue(std::size_t I, TComplex_d& Z) const {                                                           \
    const C z = El<C>(*this)[I];                                                                                       \
    Z = {z.Re, z.Im};                                                                                                  \
  }                                                                                                                    \
  void Class::SetValue(std::size_t I, TComplex_d Z) { El<C>(*this)[I] = Narrow<C>(Z); }                                \
  void Class::Add(const TArray* O) { ComplexBinary<C>(*this, O, TOp::Add); }                                           \
  void Class::Sub(const TArray* O) { ComplexBinary<C>(*this, O, TOp::Sub); }                                           \
  void Class::Mul(const TArray* O) { ComplexBinary<C>(*this, O, TOp::Mul); }                                           \
  void Class::Divide(const TArray* O) { ComplexBinary<C>(*this, O, TOp::Div); }                                        \
  void Class::Assign(const TArray* O) { ComplexBinary<C>(*this, O, TOp::Assign); }                                     \
  void Class::AddScalar(TComplex_d Z) { num::AddScalar(El<C>(*this), GetCount(), Narrow<C>(Z)); }                      \
  void Class::MulScalar(TComplex_d Z) { num::MulScalar(El<C>(*this), GetCount(), Narrow<C>(Z)); }                      \
  void Class::Fill(TComplex_d Z) { num::Fill(El<C>(*this), GetCount(), Narrow<C>(Z)); }                                \
  void Class::SetReFrom(const TArray* R) { SetPartFrom<C>(*this, R, true); }                                           \
  void Class::SetImFrom(const TArray* R) { SetPartFrom<C>(*this, R, false); }                                          \
  void Class::GetReTo(TArrayPtr& D) const { PartTo<C>(*this, D, TPart::Re); }                                          \
  void Class::GetImTo(TArrayPtr& D) const { PartTo<C>(*this, D, TPart::Im); }                                          \
  void Class::GetAbsTo(TArrayPtr& D) const { PartTo<C>(*this, D, TPart::Abs); }                                        \
  void Class::GetAbsSqrTo(TArrayPtr& D) const { PartTo<C>(*this, D, TPart::AbsSqr); }                                  \
  void Class::MakeRealArray(TArrayPtr& D) const {                                                                      \
    Prepare<Scalar<C>>(D, GetCount(), [](std::size_t n) { return MakeArray<Scalar<C>>(n); });                          \
  }                                                                                                                    \
  void Class::Sum(std::size_t F, std::size_t L, TComplex_d& Z) const { Z = ComplexSum<C>(*this, F, L); }               \
  void Class::Mean(std::size_t F, std::size_t L, TComplex_d& Z) const {                                                \
    const std::size_t last = ClipLast(L, GetCount());                                                                  \
    Z = ComplexSum<C>(*this, F, L);                                                                                    \
    if (last > F) Z = ComplexScale_d(1.0 / static_cast<double>(last - F), Z);                                          \
  }                                                                                                                    \
  void Class::Statistics(double& MR, double& MI, double& MA, double& DR, double& DI, double& DA) const {               \
    const auto st = num::Statistics(El<C>(*this), GetCount());                                                         \
    MR = st.MeanRe, MI = st.MeanIm, MA = st.MeanAbs, DR = st.DevRe, DI = st.DevIm, DA = st.DevAbs;                     \
  }                                                                                                                    \
  void Class::CompareGE(const TArray* O, TArrayPtr& Mask, std::size_t& CR, std::size_t& CI) const {                    \
    ComplexCompareGE<C>(*this, O, Mask, CR, CI);                                                                       \
  }                                                                                                                    \
  void Class::Histogram(std::size_t B, TArrayPtr& RB, TArrayPtr& IB, TArrayPtr& AB, TComplexHistogramRange& R, bool A) \
      const {                                                                                                          \
    ComplexHistogram<C>(*this, B, RB, IB, AB, R, A);                                                                   \
  }                                                                                                                    \
  void Class::ToPolar() { num::ToPolar(GetCount(), El<C>(*this)); }                                                    \
  void Class::FromPolar() { num::FromPolar(GetCount(), El<C>(*this)); }

ZNUM_DEFINE_COMPLEX(TArr_c_s, TComplex_s)
ZNUM_DEFINE_COMPLEX(TArr_c_d, TComplex_d)

}  // namespace core
