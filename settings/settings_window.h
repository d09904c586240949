#pragma once
// The pieces of the graph windows that the settings keep: the scale record's style fields,
// the stored filter record, the allowed window set, the window-parameter fill by code and
// the coherent gain of the spectrum window.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace app {

using TWindowParams = std::array<double, 4>;

// The style fields of the graph windows' scale record; the graph windows own the rest
// (axis limits, reverse flags).
struct TScaleParams {
    uint8_t LineStyle = 0;
    uint8_t GraphType = 0;
    bool Fill = false;
    uint32_t FillColor = 0;
    int32_t AfterColor = 0;  // the field after the colour; the settings set it to 1
};

struct TFilterBand {
    double HiFreq = 2.0;
    double LoFreq = 1.0;
    double Amp = 1.0;
};

constexpr int kMaxFilterBands = 100;
constexpr int kMaxStoredFilters = 10;

struct TFilterParams {
    QString Name;
    double SampleRate = 100.0;
    int32_t Length = 64;
    int32_t BandCount = 1;
    uint8_t WindType = 0;
    TWindowParams WindParams{};
    std::array<TFilterBand, kMaxFilterBands> Bands{};
};

using TFilterArray = std::array<TFilterParams, kMaxStoredFilters>;

// Window codes offered to the user: all of 0..15 but 6, 11 and 12.
constexpr uint16_t kInitialAllowedWindows = 0xE7BF;
uint16_t AllowedWindowSet();
void SetAllowedWindowSet(uint16_t set);

// The constant coefficient set of a code (2, 7..12, 14, 15); false for other codes.
bool WindowCoefficientSet(uint8_t code, TWindowParams& p);

// The window dialog's fill before a window is applied: constant sets are copied, codes 3, 4,
// 5 and 13 take field1 as their first parameter, code 6 both fields; 0 and 1 take nothing.
void FillWindowParamsByCode(uint8_t code, double field1, double field2, TWindowParams& p);

// A routine that weights data[0..count) by the window of a code over the whole stretch;
// false when it does not know the code. The array library installs its own at start.
using TWindowRoutine = std::function<bool(float* data, size_t count, uint8_t code, const TWindowParams& p)>;
void SetWindowRoutine(TWindowRoutine routine);

// Coherent gain of the window over 100 samples of 1.0: sum |w| / 100. 1.0 for a code that
// is not known and on any math failure.
double ComputeWindowGain(uint8_t code, const TWindowParams& p);

}  // namespace app
