// The numeric array classes. Every sample block, spectrum, window and filter lives in
// one of four classes, real or complex, single or double:
//
//   TArray (abstract; owns the storage)
//     TArr_r_s   real, 32-bit floats
//       TArr_r_d real, 64-bit floats
//     TArr_c_s   complex, TComplex_s
//       TArr_c_d complex, TComplex_d
//
// The elements lie back to back in one contiguous buffer (little-endian IEEE values,
// complex ones Re then Im); record readers set the count and fill Data() directly. New
// elements are 0. Code that knows only TArray reads and writes any array through real
// and imaginary parts as doubles.
//
// Operations on two arrays take the fast buffer routines when both hold the same element
// kind and go element by element (through double) otherwise. Destinations passed as
// TArrayPtr& are created when empty and recreated when they hold the wrong kind of
// array, so no operation walks one kind's buffer with another's element size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/arr_routines.h"
#include "core/math_routines.h"
#include "core/num_filters.h"
#include "core/num_windows.h"

namespace core {

enum class TElementKind : std::uint8_t { RealSingle, RealDouble, ComplexSingle, ComplexDouble };

class TArray;
using TArrayPtr = std::unique_ptr<TArray>;

class TArray {
 public:
  virtual ~TArray() = default;
  TArray(const TArray&) = delete;
  TArray& operator=(const TArray&) = delete;

  // ---- storage ----
  std::size_t GetCount() const;
  // Resizes to Count elements: kept elements keep their values, new ones are 0. Throws
  // std::length_error when Count elements do not fit in memory's address range.
  void SetCount(std::size_t Count);
  void* Data() { return buffer_.data(); }
  const void* Data() const { return buffer_.data(); }
  std::size_t ByteSize() const { return buffer_.size(); }
  TArrayByte& Buffer() { return buffer_; }
  const TArrayByte& Buffer() const { return buffer_; }
  // The elements as E, or nullptr unless this array holds exactly that element type.
  template <class E>
  E* ElementsAs();
  template <class E>
  const E* ElementsAs() const;

  TComplex_d GetComplex(std::size_t I) const { return {GetRe(I), GetIm(I)}; }
  // Dest becomes an array of this class with the same elements (created when empty or
  // of another kind, resized otherwise).
  void CloneTo(TArrayPtr& Dest) const;

  // ---- identity ----
  virtual TElementKind Kind() const = 0;
  // A new array of this array's class with Count zero elements.
  virtual TArrayPtr Create(std::size_t Count) const = 0;
  virtual std::size_t ElementSize() const { return 0; }

  // ---- elements (I must lie inside the array) ----
  virtual double GetRe(std::size_t I) const = 0;
  virtual void SetRe(std::size_t I, double V) = 0;
  virtual double GetIm(std::size_t I) const = 0;    // 0 for real arrays
  virtual void SetIm(std::size_t I, double V) = 0;  // nothing for real arrays
  virtual double GetAbs(std::size_t I) const = 0;
  virtual double GetAbsSqr(std::size_t I) const = 0;
  // 20 lg(max(|element|, 1e-40)): never below -800.
  virtual double GetAbsDB(std::size_t I) const = 0;
  virtual double GetPhase(std::size_t I) const = 0;  // 0 for real arrays
  // Re / Im; 3.4e38 for real arrays, and with the sign of Re when Im is 0.
  virtual double GetReImRatio(std::size_t I) const = 0;

  // ---- extremes over the whole array (0 and index 0 when it is empty) ----
  virtual double MaxRe() const = 0;
  virtual double MinRe() const = 0;
  virtual double MaxIm() const = 0;
  virtual double MinIm() const = 0;
  virtual double MaxAbs() const = 0;
  virtual double MinAbs() const = 0;
  virtual double MaxReIndex(std::size_t& Index) const = 0;
  virtual double MinReIndex(std::size_t& Index) const = 0;
  virtual double MaxImIndex(std::size_t& Index) const = 0;
  virtual double MinImIndex(std::size_t& Index) const = 0;
  virtual double MaxAbsIndex(std::size_t& Index) const = 0;
  virtual double MinAbsIndex(std::size_t& Index) const = 0;

  // Every value to Step x round-half-even(x / Step), clipped to +-Step x 2^(Bits-1).
  virtual void Quantise(int Bits, double Step) = 0;
  // Over [First, min(Last, Count)); an empty range gives 0.
  virtual double SumSquares(std::size_t First, std::size_t Last) const = 0;
  virtual double MeanSquare(std::size_t First, std::size_t Last) const = 0;

  // Unscaled FFT of the array zero-padded to the next power of two P >= Count (P >= 2)
  // into the complex array Dest of this precision; real arrays keep bins 0 .. P/2 - 1.
  // Direction -1 forward, +1 inverse.
  virtual void Spectrum(TArrayPtr& Dest, int Direction) const = 0;
  // The magnitudes of Spectrum into a real array of this precision.
  virtual void AmplitudeSpectrum(TArrayPtr& Dest, int Direction) const = 0;

  // Weights [Start, Start + Length) with window Code and zeroes everything else. False,
  // data untouched, for codes 16 and above or a negative Length.
  virtual bool ApplyWindow(std::uint8_t Code, std::int64_t Start, std::int64_t Length, const TWindowParams& Params) = 0;
  virtual void WindowGain(std::int64_t Start, std::int64_t Length, double& EquivalentNoiseBandwidth,
                          double& InverseENBW, double& CoherentGain) const = 0;

  // Designs an IIR filter in this array's precision (Type 0 Butterworth, 1 Chebyshev) and
  // filters the whole array in place. False, data untouched, when the design is refused.
  virtual bool IIRFilter(int Type, int Kind, int Order, const TArrayDouble& Frequencies, double Ripple) = 0;
  // Centred FIR convolution with taps of this precision (TArr_r_s taps for the single
  // classes, TArr_r_d for the double ones); any other taps: false, data untouched.
  virtual bool ApplyFIR(const TArray* Taps) = 0;

  virtual void AddNoise(double Rms) = 0;
  virtual void Shift(std::int64_t N) = 0;
  virtual void Rotate(std::int64_t N) = 0;

 protected:
  TArray() = default;
  TArray(std::size_t Count, std::size_t ElemSize);

 private:
  TArrayByte buffer_;
};

// The element-access and whole-array overrides that every concrete class provides.
#define ZNUM_ARRAY_OVERRIDES                                                                                          \
  TElementKind Kind() const override;                                                                                 \
  TArrayPtr Create(std::size_t Count) const override;                                                                 \
  std::size_t ElementSize() const override;                                                                           \
  double GetRe(std::size_t I) const override;                                                                         \
  void SetRe(std::size_t I, double V) override;                                                                       \
  double GetIm(std::size_t I) const override;                                                                         \
  void SetIm(std::size_t I, double V) override;                                                                       \
  double GetAbs(std::size_t I) const override;                                                                        \
  double GetAbsSqr(std::size_t I) const override;                                                                     \
  double GetAbsDB(std::size_t I) const override;                                                                      \
  double GetPhase(std::size_t I) const override;                                                                      \
  double GetReImRatio(std::size_t I) const override;                                                                  \
  double MaxRe() const override;                                                                                      \
  double MinRe() const override;                                                                                      \
  double MaxIm() const override;                                                                                      \
  double MinIm() const override;                                                                                      \
  double MaxAbs() const override;                                                                                     \
  double MinAbs() const override;                                                                                     \
  double MaxReIndex(std::size_t& Index) const override;                                                               \
  double MinReIndex(std::size_t& Index) const override;                                                               \
  double MaxImIndex(std::size_t& Index) const override;                                                               \
  double MinImIndex(std::size_t& Index) const override;                                                               \
  double MaxAbsIndex(std::size_t& Index) const override;                                                              \
  double MinAbsIndex(std::size_t& Index) const override;                                                              \
  void Quantise(int Bits, double Step) override;                                                                      \
  double SumSquares(std::size_t First, std::size_t Last) const override;                                              \
  double MeanSquare(std::size_t First, std::size_t Last) const override;                                              \
  void Spectrum(TArrayPtr& Dest, int Direction) const override;                                                       \
  void AmplitudeSpectrum(TArrayPtr& Dest, int Direction) const override;                                              \
  bool ApplyWindow(std::uint8_t Code, std::int64_t Start, std::int64_t Length, const TWindowParams& Params) override; \
  void WindowGain(std::int64_t Start, std::int64_t Length, double& EquivalentNoiseBandwidth, double& InverseENBW,     \
                  double& CoherentGain) const override;                                                               \
  bool IIRFilter(int Type, int Kind, int Order, const TArrayDouble& Frequencies, double Ripple) override;             \
  bool ApplyFIR(const TArray* Taps) override;                                                                         \
  void AddNoise(double Rms) override;                                                                                 \
  void Shift(std::int64_t N) override;                                                                                \
  void Rotate(std::int64_t N) override;

#define ZNUM_REAL_OVERRIDES                                                   \
  void Add(const TArray* Other) override;                                     \
  void AddScalar(double Value) override;                                      \
  void Sub(const TArray* Other) override;                                     \
  void Mul(const TArray* Other) override;                                     \
  void MulScalar(double Value) override;                                      \
  void Divide(const TArray* Other) override;                                  \
  void Fill(double Value) override;                                           \
  void Assign(const TArray* Other) override;                                  \
  double Sum(std::size_t First, std::size_t Last) const override;             \
  double Mean(std::size_t First, std::size_t Last) const override;            \
  bool DesignFIR(const TFIRParams& Params) override;                          \
  void MeanDeviation(double& Mean, double& Deviation) const override;         \
  std::size_t CompareGE(const TArray* Other, TArrayPtr& Mask) const override; \
  void Histogram(std::size_t BinCount, TArrayPtr& Bins, double& Min, double& Max, bool AutoRange) const override;

class TArr_r_s : public TArray {
 public:
  explicit TArr_r_s(std::size_t Count = 0);
  ZNUM_ARRAY_OVERRIDES

  // Two-array operations run over min(Count, Other.Count) elements and do nothing when
  // Other is null. Other may be of any class (its real parts are used).
  virtual void Add(const TArray* Other);
  virtual void AddScalar(double Value);
  virtual void Sub(const TArray* Other);
  virtual void Mul(const TArray* Other);
  virtual void MulScalar(double Value);
  virtual void Divide(const TArray* Other);
  virtual void Fill(double Value);
  // Copies min(Count, Other.Count) elements; Count never changes.
  virtual void Assign(const TArray* Other);
  virtual double Sum(std::size_t First, std::size_t Last) const;
  virtual double Mean(std::size_t First, std::size_t Last) const;  // 0 for an empty range
  // Becomes the 2 x HalfLength + 1 taps of the design, in this precision. False, array
  // untouched, when the design is refused.
  virtual bool DesignFIR(const TFIRParams& Params);
  virtual void MeanDeviation(double& Mean, double& Deviation) const;
  // Mask (of this class, Count elements, zeroed) gets 1 where this >= Other over the
  // common count, when this, Other and Mask share the precision; returns the ones.
  virtual std::size_t CompareGE(const TArray* Other, TArrayPtr& Mask) const;
  // BinCount bins of this class; each holds its share of the Count values.
  virtual void Histogram(std::size_t BinCount, TArrayPtr& Bins, double& Min, double& Max, bool AutoRange) const;

 protected:
  TArr_r_s(std::size_t Count, std::size_t ElemSize) : TArray(Count, ElemSize) {}
};

class TArr_r_d : public TArr_r_s {
 public:
  explicit TArr_r_d(std::size_t Count = 0);
  ZNUM_ARRAY_OVERRIDES
  ZNUM_REAL_OVERRIDES
};

struct TComplexHistogramRange {
  double MinRe = 0, MaxRe = 0, MinIm = 0, MaxIm = 0, MinAbs = 0, MaxAbs = 0;
};

#define ZNUM_COMPLEX_OVERRIDES                                                                                     \
  void GetValue(std::size_t I, TComplex_d& Z) const override;                                                      \
  void SetValue(std::size_t I, TComplex_d Z) override;                                                             \
  void Add(const TArray* Other) override;                                                                          \
  void AddScalar(TComplex_d Z) override;                                                                           \
  void Sub(const TArray* Other) override;                                                                          \
  void Mul(const TArray* Other) override;                                                                          \
  void MulScalar(TComplex_d Z) override;                                                                           \
  void Divide(const TArray* Other) override;                                                                       \
  void Fill(TComplex_d Z) override;                                                                                \
  void SetReFrom(const TArray* Real) override;                                                                     \
  void SetImFrom(const TArray* Real) override;                                                                     \
  void Assign(const TArray* Other) override;                                                                       \
  void GetReTo(TArrayPtr& Dest) const override;                                                                    \
  void GetImTo(TArrayPtr& Dest) const override;                                                                    \
  void GetAbsTo(TArrayPtr& Dest) const override;                                                                   \
  void GetAbsSqrTo(TArrayPtr& Dest) const override;                                                                \
  void MakeRealArray(TArrayPtr& Dest) const override;                                                              \
  void Sum(std::size_t First, std::size_t Last, TComplex_d& Z) const override;                                     \
  void Mean(std::size_t First, std::size_t Last, TComplex_d& Z) const override;                                    \
  void Statistics(double& MeanRe, double& MeanIm, double& MeanAbs, double& DevRe, double& DevIm, double& DevAbs)   \
      const override;                                                                                              \
  void CompareGE(const TArray* Other, TArrayPtr& Mask, std::size_t& CountRe, std::size_t& CountIm) const override; \
  void Histogram(std::size_t BinCount, TArrayPtr& ReBins, TArrayPtr& ImBins, TArrayPtr& AbsBins,                   \
                 TComplexHistogramRange& Range, bool AutoRange) const override;                                    \
  void ToPolar() override;                                                                                         \
  void FromPolar() override;

class TArr_c_s : public TArray {
 public:
  explicit TArr_c_s(std::size_t Count = 0);
  ZNUM_ARRAY_OVERRIDES

  virtual void GetValue(std::size_t I, TComplex_d& Z) const;
  virtual void SetValue(std::size_t I, TComplex_d Z);
  // Two-array operations need a complex Other (otherwise they do nothing) and run over
  // min(Count, Other.Count) elements.
  virtual void Add(const TArray* Other);
  virtual void AddScalar(TComplex_d Z);
  virtual void Sub(const TArray* Other);
  virtual void Mul(const TArray* Other);
  virtual void MulScalar(TComplex_d Z);
  void MulScalar(double Re, double Im) { MulScalar(TComplex_d{Re, Im}); }
  virtual void Divide(const TArray* Other);
  virtual void Fill(TComplex_d Z);
  // Re (Im) of the first min(Count, Real.Count) elements from Real's real parts.
  virtual void SetReFrom(const TArray* Real);
  virtual void SetImFrom(const TArray* Real);
  virtual void Assign(const TArray* Other);
  // Dest becomes the real array of this precision (MakeRealArray) holding the parts.
  virtual void GetReTo(TArrayPtr& Dest) const;
  virtual void GetImTo(TArrayPtr& Dest) const;
  virtual void GetAbsTo(TArrayPtr& Dest) const;
  virtual void GetAbsSqrTo(TArrayPtr& Dest) const;
  // Dest resized to Count, or created: TArr_r_s for TArr_c_s, TArr_r_d for TArr_c_d.
  virtual void MakeRealArray(TArrayPtr& Dest) const;
  virtual void Sum(std::size_t First, std::size_t Last, TComplex_d& Z) const;
  virtual void Mean(std::size_t First, std::size_t Last, TComplex_d& Z) const;
  virtual void Statistics(double& MeanRe, double& MeanIm, double& MeanAbs, double& DevRe, double& DevIm,
                          double& DevAbs) const;
  virtual void CompareGE(const TArray* Other, TArrayPtr& Mask, std::size_t& CountRe, std::size_t& CountIm) const;
  // Histograms of Re, Im and |z| into real arrays of this precision.
  virtual void Histogram(std::size_t BinCount, TArrayPtr& ReBins, TArrayPtr& ImBins, TArrayPtr& AbsBins,
                         TComplexHistogramRange& Range, bool AutoRange) const;
  virtual void ToPolar();
  virtual void FromPolar();

 protected:
  TArr_c_s(std::size_t Count, std::size_t ElemSize) : TArray(Count, ElemSize) {}
};

class TArr_c_d : public TArr_c_s {
 public:
  explicit TArr_c_d(std::size_t Count = 0);
  using TArr_c_s::MulScalar;
  ZNUM_ARRAY_OVERRIDES
  ZNUM_COMPLEX_OVERRIDES
};

// ---- inline template members ----
namespace detail {
template <class E>
constexpr TElementKind KindOf() {
  if constexpr (std::is_same_v<E, float>)
    return TElementKind::RealSingle;
  else if constexpr (std::is_same_v<E, double>)
    return TElementKind::RealDouble;
  else if constexpr (std::is_same_v<E, TComplex_s>)
    return TElementKind::ComplexSingle;
  else
    return TElementKind::ComplexDouble;
}
}  // namespace detail

template <class E>
E* TArray::ElementsAs() {
  return Kind() == detail::KindOf<E>() ? reinterpret_cast<E*>(buffer_.data()) : nullptr;
}
template <class E>
const E* TArray::ElementsAs() const {
  return Kind() == detail::KindOf<E>() ? reinterpret_cast<const E*>(buffer_.data()) : nullptr;
}

}  // namespace core
