#include "settings/settings_window.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace app {

namespace {
std::atomic<uint16_t> g_allowed{kInitialAllowedWindows};
std::mutex g_routineMutex;
TWindowRoutine g_routine;

// Until the array library installs its routine: the rectangle, the triangle and the
// cosine-sum family, whose weights follow from the parameters alone.
bool BuiltinWindow(float* data, size_t count, uint8_t code, const TWindowParams& p) {
    const double L = static_cast<double>(count);
    const size_t H = count / 2;
    for (size_t n = 0; n < count; ++n) {
        double w;
        switch (code) {
            case 0: w = 1.0; break;
            case 1: w = n < H ? double(n) / double(H) : (L - double(n)) / double(H); break;
            case 2: case 7: case 8: case 9: case 10: case 14: case 15: {
                const double t = 2.0 * std::numbers::pi * double(n) / L;
                w = p[0] - p[1] * std::cos(t) + p[2] * std::cos(2 * t) - p[3] * std::cos(3 * t);
                break;
            }
            default: return false;
        }
        data[n] = static_cast<float>(data[n] * w);
    }
    return true;
}
}  // namespace

uint16_t AllowedWindowSet() { return g_allowed.load(); }
void SetAllowedWindowSet(uint16_t set) { g_allowed.store(set); }

bool WindowCoefficientSet(uint8_t code, TWindowParams& p) {
    switch (code) {
        case 2: p = {0.54, 0.46, 0, 0}; return true;
        case 7: p = {0.42323, 0.49755, 0.07922, 0}; return true;
        case 8: p = {0.44959, 0.49364, 0.05677, 0}; return true;
        case 9: p = {0.35875, 0.48829, 0.14128, 0.01168}; return true;
        case 10: p = {0.40217, 0.49703, 0.09392, 0.00183}; return true;
        case 11: p = {2.0, 2.0, 1.5, 0.13}; return true;
        case 12: p = {2.5, 2.0, 4.0, 0.19}; return true;
        case 14: p = {0.5, 0.5, 0, 0}; return true;
        case 15: p = {0.3635819, 0.4891775, 0.1365995, 0.0106411}; return true;
        default: return false;
    }
}

void FillWindowParamsByCode(uint8_t code, double field1, double field2, TWindowParams& p) {
    if (WindowCoefficientSet(code, p))
        return;
    switch (code) {
        case 3: case 4: case 5: case 13: p[0] = field1; break;
        case 6: p[0] = field1; p[1] = field2; break;
        default: break;
    }
}

void SetWindowRoutine(TWindowRoutine routine) {
    std::lock_guard lock(g_routineMutex);
    g_routine = std::move(routine);
}

double ComputeWindowGain(uint8_t code, const TWindowParams& p) {
    constexpr size_t kCount = 100;
    if (code >= 16)
        return 1.0;
    std::vector<float> data(kCount, 1.0f);
    TWindowRoutine routine;
    {
        std::lock_guard lock(g_routineMutex);
        routine = g_routine;
    }
    const bool applied = routine ? routine(data.data(), kCount, code, p) : BuiltinWindow(data.data(), kCount, code, p);
    if (!applied)
        return 1.0;
    double sum = 0;
    for (float v : data)
        sum += std::fabs(double(v));
    const double gain = sum / double(kCount);
    return std::isfinite(gain) ? gain : 1.0;
}

}  // namespace app
