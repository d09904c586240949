#include "core/num_filters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <utility>

#include "core/arr_routines.h"
#include "core/num_fft.h"

namespace core::num {

namespace {

template <class T>
using Cx = std::complex<T>;

template <class C>
Cx<Scalar<C>> ToStd(C z) {
  return {z.Re, z.Im};
}
template <class C>
C FromStd(Cx<Scalar<C>> z) {
  return C{z.real(), z.imag()};
}

template <class T>
std::vector<Cx<T>> Poly(const std::vector<Cx<T>>& roots) {
  std::vector<Cx<T>> c(roots.size() + 1);
  c[0] = 1;
  for (std::size_t k = 0; k < roots.size(); ++k) {
    for (std::size_t j = k + 1; j >= 1; --j) c[j] -= roots[k] * c[j - 1];
  }
  return c;
}

template <class T>
std::vector<Cx<T>> ButterPoles(std::size_t N) {
  std::vector<Cx<T>> p(N);
  for (std::size_t i = 0; i < N; ++i) {
    const T th =
        static_cast<T>((2.0 * static_cast<double>(i) + 1.0) * kPi / (2.0 * static_cast<double>(N)) + kPi / 2.0);
    p[i] = {std::cos(th), std::sin(th)};
  }
  return p;
}

template <class T>
std::vector<Cx<T>> ChebPoles(std::size_t N, double RippleDb) {
  auto p = ButterPoles<T>(N);
  const T eps = std::sqrt(std::pow(T(10), static_cast<T>(RippleDb) / T(10)) - T(1));
  const T c = std::pow((std::sqrt(eps * eps + T(1)) + T(1)) / eps, T(1) / static_cast<T>(N));
  const T s = (c - T(1) / c) / T(2);
  const T h = (c + T(1) / c) / T(2);
  for (auto& z : p) z = {s * z.real(), h * z.imag()};
  return p;
}

template <class T>
bool Design(bool chebyshev, int N, const std::vector<double>& Freq, int Kind, double RippleDb, std::vector<T>& B,
            std::vector<T>& A) {
  if (N < 1 || N > kMaxIIROrder) return false;
  if (Freq.empty() || Freq.size() > 2) return false;
  if (Kind < iirLowPass || Kind > iirBandStop) return false;
  if (Kind == iirBandPass || Kind == iirBandStop) {
    // Two frequencies would ask for a real band filter, which this design cannot make.
    if (Freq.size() == 2) return false;
    Kind = Kind == iirBandPass ? iirLowPass : iirHighPass;
  }
  const double w = Freq[0];
  if (!(w > 0.0 && w < kPi)) return false;
  if (chebyshev && !(RippleDb > 0.0 && std::isfinite(RippleDb))) return false;

  const std::size_t n = static_cast<std::size_t>(N);
  const T omega = std::tan(static_cast<T>(w) / T(2));
  auto p = chebyshev ? ChebPoles<T>(n, RippleDb) : ButterPoles<T>(n);
  for (auto& z : p) {
    if (Kind == iirHighPass) z = T(1) / z;
    z *= omega;
  }
  std::vector<Cx<T>> zp(n);
  T prodOneMinusP = 1, prodOneMinusZ = 1;
  for (std::size_t i = 0; i < n; ++i) {
    zp[i] = (T(1) + p[i]) / (T(1) - p[i]);
    prodOneMinusP *= std::abs(T(1) - p[i]);
    prodOneMinusZ *= std::abs(T(1) - zp[i]);
  }
  T gain;
  if (Kind == iirLowPass)
    gain = chebyshev ? prodOneMinusZ / std::pow(T(2), static_cast<T>(N))
                     : std::pow(omega, static_cast<T>(N)) / prodOneMinusP;
  else
    gain = T(1) / prodOneMinusP;
  const std::vector<Cx<T>> zeros(n, Cx<T>(Kind == iirLowPass ? T(-1) : T(1), 0));
  const auto b = Poly(zeros);
  const auto a = Poly(zp);
  B.resize(n + 1);
  A.resize(n + 1);
  for (std::size_t k = 0; k <= n; ++k) {
    B[k] = gain * b[k].real();
    A[k] = a[k].real();
  }
  return true;
}

// Direct form II with the coefficient count known at compile time: state and
// coefficients stay in registers and the state shift is only a renaming.
template <std::size_t M, class T>
void IIRFixed(const T* Bp, const T* Ap, T* x, std::size_t Count, std::size_t Stride) {
  T B[M], A[M], w[M];
  for (std::size_t k = 0; k < M; ++k) B[k] = Bp[k], A[k] = Ap[k], w[k] = 0;
  for (std::size_t s = 0; s < Count; ++s) {
    // Shift first: w[k] := w[k-1]; w[0] is the new state.
    for (std::size_t k = M - 1; k >= 1; --k) w[k] = w[k - 1];
    // Only the A[1] term depends on the previous sample's result; summing the older
    // terms first keeps them off that chain, so successive samples overlap.
    T older = 0;
    for (std::size_t k = M - 1; k >= 2; --k) older += A[k] * w[k];
    T acc = x[s * Stride] - older;
    if constexpr (M > 1) acc -= A[1] * w[1];
    w[0] = acc;
    T y = 0;
    for (std::size_t k = 0; k < M; ++k) y += B[k] * w[k];
    x[s * Stride] = y;
  }
}

template <class T, std::size_t... I>
bool IIRDispatch(std::size_t M, const T* B, const T* A, T* x, std::size_t Count, std::size_t Stride,
                 std::index_sequence<I...>) {
  return ((M == I + 1 ? (IIRFixed<I + 1>(B, A, x, Count, Stride), true) : false) || ...);
}

// Direct form II over Count samples spaced Stride scalars apart.
template <class T>
void IIRRun(const T* B, const T* A, T* x, std::size_t M, std::size_t Count, std::size_t Stride) {
  if (M == 0 || Count == 0) return;
  if (IIRDispatch(M, B, A, x, Count, Stride, std::make_index_sequence<16>{})) return;
  // The state W[0..M) is ring[pos .. pos+M); every slot i < M is mirrored at i + M, so
  // the state stays contiguous as pos steps down.
  std::vector<T> ring(2 * M, T(0));
  std::size_t pos = 0;
  for (std::size_t s = 0; s < Count; ++s) {
    T* w = ring.data() + pos;  // w[1..M) = previous state, w[0] about to be written
    // Only the A[1] term depends on the previous sample's result; summing the older
    // terms first keeps them off that chain, so successive samples overlap.
    T older = 0;
    for (std::size_t k = M - 1; k >= 2; --k) older += A[k] * w[k];
    T acc = x[s * Stride] - older;
    if (M > 1) acc -= A[1] * w[1];
    w[0] = acc;
    ring[pos + M] = acc;
    T y = 0;
    for (std::size_t k = 0; k < M; ++k) y += B[k] * w[k];
    x[s * Stride] = y;
    // Shift: the next sample's W[k] is this one's W[k-1], one slot further down.
    pos = pos == 0 ? M - 1 : pos - 1;
  }
}

template <class T>
bool DesignFIRT(const TFIRParams& P, std::vector<T>& Taps) {
  if (P.HalfLength < 0 || P.HalfLength > kMaxFIRHalfLength) return false;
  if (!(P.SampleRate > 0.0 && std::isfinite(P.SampleRate))) return false;
  const int bands = std::clamp<std::int32_t>(P.BandCount, 0, kMaxFIRBands);
  const std::int64_t M = P.HalfLength;
  std::vector<T> taps(static_cast<std::size_t>(2 * M + 1), T(0));
  const T pi = static_cast<T>(kPi);
  for (int b = 0; b < bands; ++b) {
    const auto& band = P.Bands[static_cast<std::size_t>(b)];
    const T wh = static_cast<T>(2.0 * kPi * band.HighCut / P.SampleRate);
    const T wl = static_cast<T>(2.0 * kPi * band.LowCut / P.SampleRate);
    const T g = static_cast<T>(band.Gain);
    for (std::int64_t j = -M; j <= M; ++j) {
      T v;
      if (j == 0) {
        v = g * (wh - wl) / pi;
      } else {
        const T jj = static_cast<T>(j);
        v = g * (std::sin(jj * wh) - std::sin(jj * wl)) / (jj * pi);
      }
      taps[static_cast<std::size_t>(j + M)] += v;
    }
  }
  if (P.WindowCode < kWindowCodeCount)
    ApplyWindow(taps.data(), taps.size(), P.WindowCode, 0, taps.size(), P.WindowParams);
  Taps = std::move(taps);
  return true;
}

// ---- FIR ----

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZNUM_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZNUM_CLONES
#endif

// acc[i] += t * src[i], on the scalars of the elements (complex parts alike); compiled
// for the default target and for AVX2, picked at load time.
template <class T>
inline void AxpyImpl(T* __restrict acc, const T* __restrict src, T t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += t * src[i];
}
ZNUM_CLONES void AxpyS(float* acc, const float* src, float t, std::size_t n) { AxpyImpl(acc, src, t, n); }
ZNUM_CLONES void AxpyD(double* acc, const double* src, double t, std::size_t n) { AxpyImpl(acc, src, t, n); }
inline void AxpyScalars(float* acc, const float* src, float t, std::size_t n) { AxpyS(acc, src, t, n); }
inline void AxpyScalars(double* acc, const double* src, double t, std::size_t n) { AxpyD(acc, src, t, n); }

template <class E>
void Axpy(E* acc, const E* src, Scalar<E> t, std::size_t n) {
  constexpr std::size_t parts = kIsComplex<E> ? 2 : 1;
  AxpyScalars(reinterpret_cast<Scalar<E>*>(acc), reinterpret_cast<const Scalar<E>*>(src), t, n * parts);
}

template <class E>
void Direct(const Scalar<E>* Taps, E* Data, std::size_t Count, std::size_t T) {
  if (Count == 0 || T == 0) {
    if (T == 0) Zero(Data, Count);
    return;
  }
  const std::size_t C = T / 2;
  // x padded with T zeros on both sides: Data[n] = sum_j Taps[j] * xp[n + j + C + 1].
  std::vector<E> xp(Count + 2 * T);
  Copy(Data, xp.data() + T, Count);
  // Chunks of outputs stay in L1 while every tap sweeps over them; per output the
  // products are summed in tap order, in the data's precision.
  constexpr std::size_t chunk = 1024;
  std::vector<E> acc(chunk);
  for (std::size_t n0 = 0; n0 < Count; n0 += chunk) {
    const std::size_t len = std::min(chunk, Count - n0);
    Zero(acc.data(), len);
    for (std::size_t j = 0; j < T; ++j) Axpy(acc.data(), xp.data() + n0 + j + C + 1, Taps[j], len);
    Copy(acc.data(), Data + n0, len);
  }
}

// Overlap-add with complex double transforms. Real data pack two blocks per transform
// (one in the real, one in the imaginary part): the taps are real, so the two results
// do not mix.
template <class E>
void ViaFFT(const Scalar<E>* Taps, E* Data, std::size_t Count, std::size_t T) {
  if (Count == 0 || T == 0) {
    if (T == 0) Zero(Data, Count);
    return;
  }
  const std::size_t C = T / 2;
  std::size_t nf = std::bit_ceil(8 * T);
  nf = std::max<std::size_t>(nf, 256);
  nf = std::min(nf, std::bit_ceil(Count + T));
  nf = std::max(nf, std::bit_ceil(2 * T));
  const int K = std::countr_zero(nf);
  const std::size_t lb = nf - T + 1;  // input samples per block
  const double scale = 1.0 / static_cast<double>(nf);

  // The correlation of the stored tap order is a convolution with the reversed taps.
  std::vector<TComplex_d> h(nf);
  for (std::size_t k = 0; k < T; ++k) h[k].Re = static_cast<double>(Taps[T - 1 - k]) * scale;
  FFT(h.data(), nf, K, -1);

  const std::size_t full = Count + T - 1;  // length of the full convolution
  std::vector<TComplex_d> buf(nf);
  constexpr bool cplx = kIsComplex<E>;
  std::vector<double> accRe(full, 0.0), accIm(cplx ? full : 0, 0.0);
  const std::size_t step = cplx ? lb : 2 * lb;
  for (std::size_t a0 = 0; a0 < Count; a0 += step) {
    std::fill(buf.begin(), buf.end(), TComplex_d{});
    const std::size_t la = std::min(lb, Count - a0);
    std::size_t b0 = 0, lbb = 0;
    if constexpr (cplx) {
      for (std::size_t i = 0; i < la; ++i)
        buf[i] = {static_cast<double>(Data[a0 + i].Re), static_cast<double>(Data[a0 + i].Im)};
    } else {
      for (std::size_t i = 0; i < la; ++i) buf[i].Re = static_cast<double>(Data[a0 + i]);
      b0 = a0 + lb;
      lbb = b0 < Count ? std::min(lb, Count - b0) : 0;
      for (std::size_t i = 0; i < lbb; ++i) buf[i].Im = static_cast<double>(Data[b0 + i]);
    }
    FFT(buf.data(), nf, K, -1);
    for (std::size_t i = 0; i < nf; ++i) {
      const TComplex_d x = buf[i], y = h[i];
      buf[i] = {x.Re * y.Re - x.Im * y.Im, x.Re * y.Im + x.Im * y.Re};
    }
    FFT(buf.data(), nf, K, +1);
    const std::size_t na = std::min(la + T - 1, full - a0);
    if constexpr (cplx) {
      for (std::size_t i = 0; i < na; ++i) {
        accRe[a0 + i] += buf[i].Re;
        accIm[a0 + i] += buf[i].Im;
      }
    } else {
      for (std::size_t i = 0; i < na; ++i) accRe[a0 + i] += buf[i].Re;
      if (lbb) {
        const std::size_t nb = std::min(lbb + T - 1, full - b0);
        for (std::size_t i = 0; i < nb; ++i) accRe[b0 + i] += buf[i].Im;
      }
    }
  }
  using S = Scalar<E>;
  for (std::size_t n = 0; n < Count; ++n) {
    if constexpr (cplx)
      Data[n] = E{static_cast<S>(accRe[n + C]), static_cast<S>(accIm[n + C])};
    else
      Data[n] = static_cast<S>(accRe[n + C]);
  }
}

// Direct costs about T multiply-adds per sample, overlap-add a few dozen operations per
// sample almost independent of T. Measured on 10^6 samples (AVX2) the two meet near 64
// taps for double data and near 110 for single data, whose direct form runs twice as
// many lanes per instruction.
template <class E>
constexpr std::size_t FFTTapThreshold() {
  return sizeof(Scalar<E>) == 4 ? 112 : 64;
}

template <class E>
void Apply(const Scalar<E>* Taps, E* Data, std::size_t Count, std::size_t T) {
  if (T >= FFTTapThreshold<E>() && Count >= T)
    ViaFFT(Taps, Data, Count, T);
  else
    Direct(Taps, Data, Count, T);
}

}  // namespace

void PolyFromRoots(const TComplex_s* Roots, TComplex_s* Coef, std::size_t N) {
  std::vector<Cx<float>> r(N);
  for (std::size_t i = 0; i < N; ++i) r[i] = ToStd(Roots[i]);
  const auto c = Poly(r);
  for (std::size_t i = 0; i <= N; ++i) Coef[i] = FromStd<TComplex_s>(c[i]);
}
void PolyFromRoots(const TComplex_d* Roots, TComplex_d* Coef, std::size_t N) {
  std::vector<Cx<double>> r(N);
  for (std::size_t i = 0; i < N; ++i) r[i] = ToStd(Roots[i]);
  const auto c = Poly(r);
  for (std::size_t i = 0; i <= N; ++i) Coef[i] = FromStd<TComplex_d>(c[i]);
}

void ButterworthPoles(TComplex_s* Poles, std::size_t N) {
  const auto p = ButterPoles<float>(N);
  for (std::size_t i = 0; i < N; ++i) Poles[i] = FromStd<TComplex_s>(p[i]);
}
void ButterworthPoles(TComplex_d* Poles, std::size_t N) {
  const auto p = ButterPoles<double>(N);
  for (std::size_t i = 0; i < N; ++i) Poles[i] = FromStd<TComplex_d>(p[i]);
}
void ChebyshevPoles(TComplex_s* Poles, std::size_t N, double RippleDb) {
  const auto p = ChebPoles<float>(N, RippleDb);
  for (std::size_t i = 0; i < N; ++i) Poles[i] = FromStd<TComplex_s>(p[i]);
}
void ChebyshevPoles(TComplex_d* Poles, std::size_t N, double RippleDb) {
  const auto p = ChebPoles<double>(N, RippleDb);
  for (std::size_t i = 0; i < N; ++i) Poles[i] = FromStd<TComplex_d>(p[i]);
}

bool DesignButterworth(int N, const std::vector<double>& F, int Kind, std::vector<float>& B, std::vector<float>& A) {
  return Design<float>(false, N, F, Kind, 0.0, B, A);
}
bool DesignButterworth(int N, const std::vector<double>& F, int Kind, std::vector<double>& B, std::vector<double>& A) {
  return Design<double>(false, N, F, Kind, 0.0, B, A);
}
bool DesignChebyshev(int N, const std::vector<double>& F, int Kind, double R, std::vector<float>& B,
                     std::vector<float>& A) {
  return Design<float>(true, N, F, Kind, R, B, A);
}
bool DesignChebyshev(int N, const std::vector<double>& F, int Kind, double R, std::vector<double>& B,
                     std::vector<double>& A) {
  return Design<double>(true, N, F, Kind, R, B, A);
}

void IIRApply(const float* B, const float* A, float* Data, std::size_t M, std::size_t Count) {
  IIRRun(B, A, Data, M, Count, 1);
}
void IIRApply(const double* B, const double* A, double* Data, std::size_t M, std::size_t Count) {
  IIRRun(B, A, Data, M, Count, 1);
}
// Real coefficients scale both parts alike, so the complex rule is the two parts filtered
// on their own, with the same roundings.
void IIRApply(const float* B, const float* A, TComplex_s* Data, std::size_t M, std::size_t Count) {
  IIRRun(B, A, &Data->Re, M, Count, 2);
  IIRRun(B, A, &Data->Im, M, Count, 2);
}
void IIRApply(const double* B, const double* A, TComplex_d* Data, std::size_t M, std::size_t Count) {
  IIRRun(B, A, &Data->Re, M, Count, 2);
  IIRRun(B, A, &Data->Im, M, Count, 2);
}

bool DesignFIR(const TFIRParams& P, std::vector<float>& Taps) { return DesignFIRT(P, Taps); }
bool DesignFIR(const TFIRParams& P, std::vector<double>& Taps) { return DesignFIRT(P, Taps); }

void FIRApply(const float* T, float* D, std::size_t C, std::size_t N) { Apply(T, D, C, N); }
void FIRApply(const double* T, double* D, std::size_t C, std::size_t N) { Apply(T, D, C, N); }
void FIRApply(const float* T, TComplex_s* D, std::size_t C, std::size_t N) { Apply(T, D, C, N); }
void FIRApply(const double* T, TComplex_d* D, std::size_t C, std::size_t N) { Apply(T, D, C, N); }
void FIRApplyDirect(const float* T, float* D, std::size_t C, std::size_t N) { Direct(T, D, C, N); }
void FIRApplyDirect(const double* T, double* D, std::size_t C, std::size_t N) { Direct(T, D, C, N); }
void FIRApplyDirect(const float* T, TComplex_s* D, std::size_t C, std::size_t N) { Direct(T, D, C, N); }
void FIRApplyDirect(const double* T, TComplex_d* D, std::size_t C, std::size_t N) { Direct(T, D, C, N); }
void FIRApplyFFT(const float* T, float* D, std::size_t C, std::size_t N) { ViaFFT(T, D, C, N); }
void FIRApplyFFT(const double* T, double* D, std::size_t C, std::size_t N) { ViaFFT(T, D, C, N); }
void FIRApplyFFT(const float* T, TComplex_s* D, std::size_t C, std::size_t N) { ViaFFT(T, D, C, N); }
void FIRApplyFFT(const double* T, TComplex_d* D, std::size_t C, std::size_t N) { ViaFFT(T, D, C, N); }

}  // namespace core::num
