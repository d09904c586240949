#pragma once
// The seven representations of an array in a graph, their values and labels, and the
// range functions every graph window uses to choose its Y ranges.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/arr_classes.h"

namespace graphs {

enum TGraphicsStyles : uint8_t { gsReal = 0, gsImag, gsAbs, gsAbsSqr, gsAbsDB, gsFaze, gsRe_Im, gsCount };
// A set of representations, bit s for representation s.
using TGraphStyle = uint8_t;
constexpr TGraphStyle StyleBit(int s) { return static_cast<TGraphStyle>(1u << s); }

constexpr double kRadToDeg = 57.295779513082320877;
constexpr double kMinPositive = 5e-324;
constexpr double kEmptyRange = 1.7e308;

// The value of sample i in a representation (0 for an unknown one).
double StyleValue(const core::TArray& a, int style, size_t i, double reference);

// "RE:", "IM:", "|Z|:", "Z•Z:", "20•lg|Z|:", the phase label, "RE/IM:"; empty otherwise.
QString StyleLabel(int style);
bool StylesCompatible(int a, int b);

struct TRangeStats {
    double minRe = 0, maxRe = 0, minIm = 0, maxIm = 0, minAbs = 0, maxAbs = 0;
    bool empty = false;  // data, but no sample in the range
};
// Over [max(first, 0), min(last, count)), first and last swapped when last < first;
// non-finite samples are left out. Without data (-1, 1), (-1, 1), (0, 1).
TRangeStats RangeStats(const core::TArray* data, int64_t first, int64_t last);

// The range of a representation over [first, last). False, min and max untouched, when the
// range holds no finite sample: the caller then keeps its axis as it is.
bool StyleRange(const core::TArray* data, int style, int64_t first, int64_t last, double reference, double& min,
                double& max);
void InitialStyleRange(const core::TArray* data, int style, double reference, double& min, double& max);

// The Y range of a graph switched from one representation to another. dataRange gives the
// range the data take in the new representation over the visible X range (false: none);
// ratio the |largest real part / smallest imaginary part| of the array (false: the
// division fails).
struct TStyleSwitchEnv {
    std::function<bool(int style, double& min, double& max)> dataRange;
    std::function<bool(double& ratio)> ratio;
};
void SwitchStyleRange(int oldStyle, int newStyle, double reference, double& lo, double& hi,
                      const TStyleSwitchEnv& env);
// |largest real part / smallest imaginary part| of the whole array; false when not finite.
bool ReImRatioRange(const core::TArray* data, double& ratio);

}  // namespace graphs
