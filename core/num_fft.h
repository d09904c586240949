// In-place complex FFT of power-of-two length, unscaled.
//
// Direction -1: X[k] = sum_n x[n] e^(-2 pi i n k / N); Direction +1: the same with
// e^(+2 pi i n k / N), without division by N, so a forward and an inverse transform
// return N times the input. Bins in natural order.
#pragma once

#include <cstddef>

#include "core/math_routines.h"

namespace core::num {

// Transforms Data[0..N) in place. Nothing happens unless N = 2^K (2^K computed in 64
// bits, K in 0..63) and Direction is nonzero (negative: forward, positive: inverse).
void FFT(TComplex_s* Data, std::size_t N, int K, int Direction);
void FFT(TComplex_d* Data, std::size_t N, int K, int Direction);

}  // namespace core::num
