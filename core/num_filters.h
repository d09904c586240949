// IIR filters (Butterworth, Chebyshev type I; bilinear transform, direct form II) and
// FIR filters (windowed-sinc sum of bands; centred convolution with zero padding).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/math_routines.h"
#include "core/num_windows.h"

namespace core {

inline constexpr std::int32_t kMaxFIRBands = 100;
// Far above the 1024 the filter dialog allows; a larger half length is taken as a
// corrupted parameter block rather than allocated.
inline constexpr std::int32_t kMaxFIRHalfLength = 1 << 20;
inline constexpr int kMaxIIROrder = 64;

struct TFIRBand {
  double HighCut = 0;  // Hz
  double LowCut = 0;   // Hz
  double Gain = 0;
};

// The filter parameter block: the settings keep one after the name of each stored
// filter, and the filter dialog edits it.
struct TFIRParams {
  double SampleRate = 0;         // Fs in Hz
  std::int32_t HalfLength = 0;   // M; the filter has 2M + 1 taps
  std::int32_t BandCount = 0;    // bands in use (clamped to 0..100 when designing)
  std::uint8_t WindowCode = 0;   // window code; 16 and above: no window
  TWindowParams WindowParams{};  // P[0..3] of the window
  std::array<TFIRBand, kMaxFIRBands> Bands{};
};

enum TIIRType : int { iirButterworth = 0, iirChebyshev = 1 };
enum TIIRKind : int { iirLowPass = 0, iirHighPass = 1, iirBandPass = 2, iirBandStop = 3 };

namespace num {

// Coef[0..N] := coefficients of prod_{k<N} (1 - Roots[k] z^-1).
void PolyFromRoots(const TComplex_s* Roots, TComplex_s* Coef, std::size_t N);
void PolyFromRoots(const TComplex_d* Roots, TComplex_d* Coef, std::size_t N);

// Analogue prototype poles (N of them) on the left half plane.
void ButterworthPoles(TComplex_s* Poles, std::size_t N);
void ButterworthPoles(TComplex_d* Poles, std::size_t N);
void ChebyshevPoles(TComplex_s* Poles, std::size_t N, double RippleDb);
void ChebyshevPoles(TComplex_d* Poles, std::size_t N, double RippleDb);

// Designs of order N from angular frequencies in radians per sample (pi = Nyquist); only
// the first frequency shapes the filter. B and A get N + 1 coefficients of z^-k, A[0] = 1,
// scaled for a gain of exactly 1 at zero frequency (low-pass) or Nyquist (high-pass).
// Kind 2 (3) with one frequency designs the low-pass (high-pass). Returns false, B and A
// untouched, for an order outside 1..64, an empty frequency list or one of more than two
// entries, a frequency outside (0, pi), a ripple that is not positive, an unknown kind,
// and band-pass or band-stop with two frequencies, which these designs cannot make.
bool DesignButterworth(int N, const std::vector<double>& Frequencies, int Kind, std::vector<float>& B,
                       std::vector<float>& A);
bool DesignButterworth(int N, const std::vector<double>& Frequencies, int Kind, std::vector<double>& B,
                       std::vector<double>& A);
bool DesignChebyshev(int N, const std::vector<double>& Frequencies, int Kind, double RippleDb, std::vector<float>& B,
                     std::vector<float>& A);
bool DesignChebyshev(int N, const std::vector<double>& Frequencies, int Kind, double RippleDb, std::vector<double>& B,
                     std::vector<double>& A);

// Direct form II over Count samples in place, M coefficients each, from a zero state.
// State and sums have the data's precision; complex data use real coefficients.
void IIRApply(const float* B, const float* A, float* Data, std::size_t M, std::size_t Count);
void IIRApply(const double* B, const double* A, double* Data, std::size_t M, std::size_t Count);
void IIRApply(const float* B, const float* A, TComplex_s* Data, std::size_t M, std::size_t Count);
void IIRApply(const double* B, const double* A, TComplex_d* Data, std::size_t M, std::size_t Count);

// 2M + 1 windowed-sinc taps summed over the bands. Returns false (Taps untouched) for a
// half length outside 0..kMaxFIRHalfLength or a sample rate that is not positive.
bool DesignFIR(const TFIRParams& Params, std::vector<float>& Taps);
bool DesignFIR(const TFIRParams& Params, std::vector<double>& Taps);

// Centred convolution in place: Data[n] := sum_j Taps[j] x[n + j + C - T + 1] with
// C = T div 2 and x = 0 outside the data, so the output stays aligned with the input.
// Long filters go through FFT convolution (computed in double precision); the direct
// form is kept below the length where that pays.
void FIRApply(const float* Taps, float* Data, std::size_t Count, std::size_t TapCount);
void FIRApply(const double* Taps, double* Data, std::size_t Count, std::size_t TapCount);
void FIRApply(const float* Taps, TComplex_s* Data, std::size_t Count, std::size_t TapCount);
void FIRApply(const double* Taps, TComplex_d* Data, std::size_t Count, std::size_t TapCount);

// The two forms explicitly (the choice above is FIRApply's own).
void FIRApplyDirect(const float* Taps, float* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyDirect(const double* Taps, double* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyDirect(const float* Taps, TComplex_s* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyDirect(const double* Taps, TComplex_d* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyFFT(const float* Taps, float* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyFFT(const double* Taps, double* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyFFT(const float* Taps, TComplex_s* Data, std::size_t Count, std::size_t TapCount);
void FIRApplyFFT(const double* Taps, TComplex_d* Data, std::size_t Count, std::size_t TapCount);

}  // namespace num
}  // namespace core
