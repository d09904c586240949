// Weighting windows. A window weights the stretch [Start, Start + Length) of an array and
// zeroes everything outside it, so one call both cuts a block out and weights it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/math_routines.h"

namespace core {

// Four window parameters; each window code reads the ones it needs.
using TWindowParams = std::array<double, 4>;

inline constexpr std::uint8_t kWindowCodeCount = 16;  // codes 0..15; 16 and above: none

enum TWindowCode : std::uint8_t {
  wcDirichlet = 0,
  wcTriangle = 1,
  wcHamming = 2,
  wcCosinus = 3,
  wcTukey = 4,
  wcGauss = 5,
  wcErrorFunction = 6,
  wcBlackman67 = 7,
  wcBlackman61 = 8,
  wcBlackman92 = 9,
  wcBlackman74 = 10,
  wcPower1 = 11,
  wcPower2 = 12,
  wcKaizer = 13,
  wcHann = 14,
  wcNattol = 15,
};

// The selector's name of a window code ("Dirichlet", ..., "Nattol"); empty for 16 and up.
const char* WindowName(std::uint8_t Code);

// The constant coefficient set that callers copy into the parameters for the codes that
// have one (2, 7 to 12, 14, 15). Returns false for the other codes.
bool WindowCoefficients(std::uint8_t Code, TWindowParams& Params);

// The weight of sample n of a window of length L (n counted from the window's start).
// L of 0 or 1 gives 1.
double WindowWeight(std::uint8_t Code, std::size_t n, std::size_t L, const TWindowParams& P);

namespace num {

using TWindowRoutine_s = void (*)(float*, std::int64_t, std::size_t, const TWindowParams&, std::size_t);
using TWindowRoutine_d = void (*)(double*, std::int64_t, std::size_t, const TWindowParams&, std::size_t);
using TWindowRoutine_cs = void (*)(TComplex_s*, std::int64_t, std::size_t, const TWindowParams&, std::size_t);
using TWindowRoutine_cd = void (*)(TComplex_d*, std::int64_t, std::size_t, const TWindowParams&, std::size_t);

// Window routine of a code, or nullptr for 16 and above.
TWindowRoutine_s SelectWindow_s(std::uint8_t Code);
TWindowRoutine_d SelectWindow_d(std::uint8_t Code);
TWindowRoutine_cs SelectWindow_cs(std::uint8_t Code);
TWindowRoutine_cd SelectWindow_cd(std::uint8_t Code);

// Applies window Code to Data[0..Count): returns false (nothing touched) for an unknown
// code.
bool ApplyWindow(float* Data, std::size_t Count, std::uint8_t Code, std::int64_t Start, std::size_t Length,
                 const TWindowParams& Params);
bool ApplyWindow(double* Data, std::size_t Count, std::uint8_t Code, std::int64_t Start, std::size_t Length,
                 const TWindowParams& Params);
bool ApplyWindow(TComplex_s* Data, std::size_t Count, std::uint8_t Code, std::int64_t Start, std::size_t Length,
                 const TWindowParams& Params);
bool ApplyWindow(TComplex_d* Data, std::size_t Count, std::uint8_t Code, std::int64_t Start, std::size_t Length,
                 const TWindowParams& Params);

struct TWindowFigures {
  double EquivalentNoiseBandwidth = 0;  // in bins
  double InverseENBW = 0;
  double CoherentGain = 0;
};
// Figures of merit over the part of [Start, Start + Length) inside the array. A zero
// length or an all-zero stretch gives all three figures 0.
TWindowFigures WindowGain(const float* Data, std::int64_t Start, std::size_t Length, std::size_t Count);
TWindowFigures WindowGain(const double* Data, std::int64_t Start, std::size_t Length, std::size_t Count);
TWindowFigures WindowGain(const TComplex_s* Data, std::int64_t Start, std::size_t Length, std::size_t Count);
TWindowFigures WindowGain(const TComplex_d* Data, std::int64_t Start, std::size_t Length, std::size_t Count);

}  // namespace num
}  // namespace core
